// The executions of a claimed entry: a channel sync batch and one provider write-back.

#include "provider_sync/orchestrator/execution.hpp"

#include "base/logging.hpp"
#include "base/text.hpp"
#include "provider_config/strategy.hpp"
#include "provider_sync/channel/channel_sync.hpp"
#include "provider_sync/channel/entity_mapping.hpp"
#include "provider_sync/channel/strategy_executor.hpp"
#include "provider_sync/orchestrator/receipt.hpp"
#include "store/common/query.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace corvanta_core::provider_sync::orchestrator {
namespace {

namespace json = corvanta_base::json;
namespace log = corvanta_base::log;
namespace pc = provider_config;
using store::FailureClass;

constexpr std::string_view kExecutionLogTarget = "corvanta_core::sync::orchestrator";

bool channel_live(const Channel& channel, std::string_view connection_id) {
    return channel.enabled && channel.status != "deleted" && channel.connection_id == connection_id;
}

// The channel can be loaded and is enabled, not deleted, still of `connection_id`, whose
// connection is live (connection_liveness). Any failure counts as not live.
bool channel_still_live(const Repositories& repos, std::string_view channel_id,
                        std::string_view connection_id) {
    auto channel = repos.channels.get(channel_id);
    if (!channel || !channel_live(*channel, connection_id)) {
        return false;
    }
    auto live = connection_liveness(repos, connection_id, channel_id);
    return live && *live == Liveness::Live;
}

std::optional<std::string> background_color(const Channel& channel) {
    if (!channel.metadata.has_value()) {
        return std::nullopt;
    }
    auto metadata = json::parse(*channel.metadata);
    if (!metadata || !metadata->is_object()) {
        return std::nullopt;
    }
    const json::Value* color = metadata->if_object()->find("background_color");
    if (color == nullptr || color->if_string() == nullptr || color->if_string()->empty()) {
        return std::nullopt;
    }
    return *color->if_string();
}

// "tick" becomes "connect" while an initial strategy has not completed, else "schedule".
std::string effective_trigger(std::string_view trigger, const pc::CapabilityConfig& config,
                              const pc::ChannelState& state) {
    if (trigger != "tick") {
        return std::string(trigger);
    }
    if (config.sync) {
        for (const pc::StrategyConfig& strategy : config.sync->strategies) {
            if (strategy.type == "initial" && !state.is_strategy_completed(strategy.name)) {
                return "connect";
            }
        }
    }
    return "schedule";
}

// A connection that cannot be loaded because it was destroyed: its work is over for good.
bool connection_destroyed(const Repositories& repos, std::string_view connection_id,
                          const db::DatabaseError& load_error) {
    if (load_error.kind != db::DatabaseErrorKind::NotFound) {
        return false;
    }
    auto tombstone = repos.database->with_read_conn(
        [&](sqlite::Connection& conn) -> db::DatabaseResult<std::int64_t> {
            auto row = conn.query_one<std::int64_t>(
                "SELECT EXISTS (SELECT 1 FROM provider_destroyed_connection WHERE connection_id "
                "= ?1)",
                connection_id);
            if (!row) {
                return std::unexpected(db::DatabaseError::from_sqlite(std::move(row.error())));
            }
            return *row;
        });
    return tombstone && *tombstone != 0;
}

// The account's own address of a mailbox: its name (the address its discovery named it with),
// else its provider id, whichever is a bare address; none for other channels.
std::optional<std::string> mailbox_address(const Channel& channel) {
    if (channel.capability != "email") {
        return std::nullopt;
    }
    for (const std::string* candidate : {&channel.name, &channel.external_id}) {
        const std::string_view trimmed = corvanta_base::text::trim_unicode_whitespace(*candidate);
        if (trimmed.find('@') != std::string_view::npos &&
            trimmed.find(' ') == std::string_view::npos) {
            return std::string(trimmed);
        }
    }
    return std::nullopt;
}

std::shared_ptr<ProviderRequests> build_client(DrainContext& ctx, const pc::ApiConfig& api,
                                               ProviderCredentials credentials) {
    return ctx.inputs.http_clients(api.base_url, api.headers, std::move(credentials));
}

}  // namespace

bool usable_status(const std::optional<std::string>& status) {
    return !status.has_value() || *status == "active";
}

db::DatabaseResult<Liveness> connection_liveness(const Repositories& repos,
                                                 std::string_view connection_id,
                                                 std::optional<std::string_view> channel_id) {
    auto connection = repos.connections.get(connection_id);
    if (!connection) {
        if (connection.error().kind == db::DatabaseErrorKind::NotFound) {
            return Liveness::Gone;
        }
        return std::unexpected(std::move(connection.error()));
    }
    if (!usable_status(connection->status)) {
        return Liveness::Gone;
    }
    auto retired = repos.database->with_read_conn(
        [&](sqlite::Connection& conn) -> db::DatabaseResult<std::int64_t> {
            auto row = conn.query_one<std::int64_t>(
                "SELECT EXISTS (SELECT 1 FROM provider_destroyed_connection WHERE connection_id "
                "= ?1) OR EXISTS (SELECT 1 FROM provider_connection_lifecycle_intent WHERE "
                "connection_id = ?1) OR EXISTS (SELECT 1 FROM provider_destroyed_channel WHERE "
                "channel_id = ?2)",
                connection_id, channel_id);
            if (!row) {
                return std::unexpected(db::DatabaseError::from_sqlite(std::move(row.error())));
            }
            return *row;
        });
    if (!retired) {
        return std::unexpected(std::move(retired.error()));
    }
    return *retired != 0 ? Liveness::Gone : Liveness::Live;
}

FailureClass classify(const provider_action::ActionError& error) {
    using Kind = provider_action::ActionErrorKind;
    switch (error.kind) {
        case Kind::Provider:
            if (error.provider_kind == pc::ProviderErrorKind::RequestFailed &&
                error.status >= 400 && error.status <= 499 && error.status != 408 &&
                error.status != 429) {
                return FailureClass::Permanent;
            }
            return FailureClass::Transient;
        case Kind::NoAction:
        case Kind::NoEndpoint:
        case Kind::NoTransformation:
        case Kind::NoApiBlock:
        case Kind::Unsupported:
            return FailureClass::Permanent;
        case Kind::Transform:
        case Kind::InvalidPayload:
            return FailureClass::Corrupt;
    }
    return FailureClass::Transient;
}

namespace {

// A local event the provider has just created takes the key its synced copy will carry (the
// channel, ":" and the provider's event id): the next sync updates it in place instead of adding
// the provider's copy beside it, and later edits and deletions name the provider's event. An
// answer without an id, or an event that has a key already, is left alone.
void link_created_event(const Repositories& repos, const ActionQueueEntry& entry,
                        const json::Value& response) {
    if (!entry.entity_id || !entry.channel_id || !response.is_object()) {
        return;
    }
    const json::Value* id = response.if_object()->find("id");
    if (id == nullptr || id->if_string() == nullptr || id->if_string()->empty()) {
        return;
    }
    auto activity = repos.activities.get(*entry.entity_id);
    if (!activity) {
        log::warn(kExecutionLogTarget, "created event not linked: its activity is not readable",
                  {{"action_id", entry.id}, {"error", activity.error().display()}});
        return;
    }
    if (activity->key && !activity->key->empty()) {
        return;
    }
    std::string key = corvanta_base::text::to_lower(*entry.channel_id);
    key.push_back(':');
    key.append(*id->if_string());
    activity->key = std::move(key);
    if (auto written = repos.activities.upsert(*activity); !written) {
        log::warn(kExecutionLogTarget, "created event not linked to the provider's event",
                  {{"action_id", entry.id}, {"error", written.error().display()}});
    }
}

// A local contact the provider has just created is linked to the provider's person (the answer's
// resource name, and its etag when it has one): the next sync updates the contact in place instead
// of adding the person beside it, and later edits name the provider's person. An answer without a
// resource name, a contact gone meanwhile, or one linked on the channel already is left alone.
void link_created_contact(const Repositories& repos, const ActionQueueEntry& entry,
                          const json::Value& response, double now) {
    if (!entry.entity_id || !entry.channel_id || !response.is_object()) {
        return;
    }
    const json::Object& answer = *response.if_object();
    const json::Value* resource = answer.find("resourceName");
    if (resource == nullptr || resource->if_string() == nullptr || resource->if_string()->empty()) {
        return;
    }
    auto contact = repos.contacts.get(*entry.entity_id);
    if (!contact || contact->status == "deleted") {
        return;
    }
    ContactChannelFilter filter;
    filter.contact_id = *entry.entity_id;
    filter.exclude_deleted = true;
    auto links = repos.contact_channels.list(filter);
    if (!links) {
        log::warn(kExecutionLogTarget, "created contact not linked: its links are not readable",
                  {{"action_id", entry.id}, {"error", links.error().display()}});
        return;
    }
    if (std::ranges::any_of(
            *links, [&](const ContactChannel& l) { return l.channel_id == *entry.channel_id; })) {
        return;
    }
    ContactChannel link;
    channel::FreshIds ids;
    link.id = ids.next(*entry.channel_id + ":" + *resource->if_string(), "contact_channel");
    link.contact_id = *entry.entity_id;
    link.channel_id = *entry.channel_id;
    link.external_id = *resource->if_string();
    if (const json::Value* etag = answer.find("etag");
        etag != nullptr && etag->if_string() != nullptr && !etag->if_string()->empty()) {
        link.external_etag = *etag->if_string();
    }
    link.is_primary = links->empty();
    link.last_synced_at = now;
    link.created_at = now;
    link.updated_at = now;
    if (auto written = repos.contact_channels.upsert(link); !written) {
        log::warn(kExecutionLogTarget, "created contact not linked to the provider's person",
                  {{"action_id", entry.id}, {"error", written.error().display()}});
    }
}

bool is_send(const ActionQueueEntry& entry) {
    return entry.action_type == "send" || entry.action_type == "send_email";
}

// A send keeps one Message-ID over all its attempts: before its first one goes out, a fresh id is
// written into the stored payload (and into `entry`, which the drain settles).
struct KeptMessageId {
    std::optional<Outcome> ended;  // the id could not be stored, or the entry is gone
    // The id was there already: an earlier attempt went out, and may have reached the provider
    // with its answer lost (a time-out, a dropped connection, a restart while it was out).
    std::optional<std::string> earlier;
};

KeptMessageId keep_message_id(const Repositories& repos, ActionQueueEntry& entry,
                              const pc::CapabilityConfig& config) {
    auto parsed = json::parse(entry.payload);
    json::Object* payload = parsed ? parsed->if_object() : nullptr;
    if (payload == nullptr) {
        return {};  // the execution reports the payload
    }
    const json::Value* present = payload->find(provider_action::kMessageIdMember);
    if (present != nullptr && present->if_string() != nullptr && !present->if_string()->empty()) {
        return {.earlier = *present->if_string()};
    }
    payload->set(std::string(provider_action::kMessageIdMember),
                 provider_action::new_send_message_id(config));
    auto written = json::write_sorted(*parsed);
    if (!written) {
        return {.ended =
                    Outcome::failed("store the send's Message-ID: " + written.error().display(),
                                    FailureClass::Transient)};
    }
    ActionQueueEntry updated = entry;
    updated.payload = std::move(*written);
    auto stored = repos.action_queue.settle_processing(updated);
    if (!stored) {
        return {.ended = Outcome::failed("store the send's Message-ID: " + stored.error().display(),
                                         FailureClass::Transient)};
    }
    if (!*stored) {
        return {.ended = Outcome::dropped()};  // removed or taken back meanwhile
    }
    entry = std::move(updated);
    return {};
}

}  // namespace

Outcome execute_provider_action(DrainContext& ctx, ActionQueueEntry& entry) {
    const Repositories& repos = ctx.repos;
    if (!entry.connection_id.has_value()) {
        return Outcome::failed("action has no connection", FailureClass::Transient);
    }
    const std::string& connection_id = *entry.connection_id;
    auto connection = repos.connections.get(connection_id);
    if (!connection) {
        if (connection_destroyed(repos, connection_id, connection.error())) {
            return Outcome::dropped();
        }
        return Outcome::failed("load connection: " + connection.error().display(),
                               FailureClass::Transient);
    }
    if (!usable_status(connection->status)) {
        return Outcome::dropped();
    }

    std::string capability = "email";
    // The mail actions' sender: the connection's name, unless the entry's mailbox names the
    // account's own address.
    std::string sender = connection->name;
    if (entry.channel_id.has_value()) {
        auto channel = repos.channels.get(*entry.channel_id);
        if (channel) {
            capability = channel->capability;
            if (auto own = mailbox_address(*channel)) {
                sender = std::move(*own);
            }
        } else if (channel.error().kind == db::DatabaseErrorKind::NotFound &&
                   entry.action_type == "delete_calendar") {
            capability = "calendar";
        } else {
            return Outcome::failed("load channel: " + channel.error().display(),
                                   FailureClass::Transient);
        }
    }
    auto config =
        load_capability_config(repos, capability, connection->source_id, ctx.services.config_read);
    if (!config) {
        return Outcome::failed(std::move(config.error()), FailureClass::Transient);
    }
    std::optional<ProviderCredentials> credentials = ctx.inputs.credentials(*connection);
    if (!credentials.has_value()) {
        return Outcome::failed("failed to resolve tokens", FailureClass::Transient);
    }
    if (!config->api.has_value()) {
        return Outcome::failed("capability config has no api block", FailureClass::Transient);
    }
    KeptMessageId message_id;
    if (is_send(entry)) {
        message_id = keep_message_id(repos, entry, *config);
        if (message_id.ended) {
            return std::move(*message_id.ended);
        }
    }
    const std::shared_ptr<ProviderRequests> client =
        build_client(ctx, *config->api, std::move(*credentials));

    // Held until the outcome is applied: a teardown waits for the request, and a request never
    // starts after a teardown.
    std::shared_lock gate(repos.database->lifecycle_gate());
    std::optional<std::string_view> channel_id;
    if (entry.channel_id.has_value()) {
        channel_id = *entry.channel_id;
    }
    auto live = connection_liveness(repos, connection_id, channel_id);
    if (!live) {
        return Outcome::failed("final connection liveness check: " + live.error().display(),
                               FailureClass::Transient);
    }
    if (*live == Liveness::Gone) {
        return Outcome::dropped();
    }

    if (message_id.earlier) {
        // A copy in the sent mail is the answer the earlier attempt lost: not sent again. A
        // failed look-up fails the attempt, as sending without knowing could send it twice.
        auto copy =
            provider_action::find_sent_message(*config, *client, *message_id.earlier, sender);
        if (!copy || *copy) {
            std::expected<json::Value, provider_action::ActionError> found =
                copy ? std::expected<json::Value, provider_action::ActionError>(std::move(**copy))
                     : std::unexpected(std::move(copy.error()));
            if (found) {
                log::info(kExecutionLogTarget, "send found in the sent mail; not sent again",
                          {{"action_id", entry.id}});
            }
            Outcome out = outcome_of(entry, *config, found);
            out.gate = std::move(gate);
            return out;
        }
    }
    auto response = ctx.services.execute_action(entry, *config, sender, ctx.unix_now(), *client);
    if (response && entry.action_type == "create_event") {
        link_created_event(repos, entry, *response);
    }
    if (response && entry.action_type == "create_contact") {
        link_created_contact(repos, entry, *response, ctx.now());
    }
    Outcome out = outcome_of(entry, *config, response);
    out.gate = std::move(gate);
    return out;
}

Outcome outcome_of(const ActionQueueEntry& entry, const pc::CapabilityConfig& config,
                   const std::expected<json::Value, provider_action::ActionError>& response) {
    const bool send = is_send(entry);
    if (response) {
        if (send) {
            SendReceipt receipt = build_send_receipt(entry.payload, config, *response);
            Outcome out{Outcome::Kind::Receipt};
            out.receipt = std::move(receipt.payload);
            out.unconfirmed = receipt.unconfirmed;
            return out;
        }
        Outcome out = Outcome::done();
        out.destroy_channel = entry.action_type == "delete_calendar";
        return out;
    }
    const provider_action::ActionError& error = response.error();
    const bool gone_at_provider =
        error.kind == provider_action::ActionErrorKind::Provider &&
        error.provider_kind == pc::ProviderErrorKind::RequestFailed &&
        (error.status == 404 || error.status == 410) &&
        (entry.action_type == "delete_event" || entry.action_type == "delete_calendar");
    if (gone_at_provider) {
        Outcome out = Outcome::done();
        out.destroy_channel = entry.action_type == "delete_calendar";
        return out;
    }
    return Outcome::failed(error.display(), classify(error));
}

Outcome execute_sync_channel(DrainContext& ctx, const ActionQueueEntry& entry) {
    const Repositories& repos = ctx.repos;
    if (!entry.channel_id.has_value()) {
        return Outcome::failed("sync_channel action has no channel", FailureClass::Transient);
    }
    auto channel = repos.channels.get(*entry.channel_id);
    if (!channel) {
        return Outcome::failed("load channel: " + channel.error().display(),
                               FailureClass::Transient);
    }
    if (!channel->enabled || channel->status == "deleted") {
        return Outcome::done();
    }
    auto connection = repos.connections.get(channel->connection_id);
    if (!connection) {
        if (connection_destroyed(repos, channel->connection_id, connection.error())) {
            return Outcome::done();
        }
        return Outcome::failed("load connection: " + connection.error().display(),
                               FailureClass::Transient);
    }
    if (!usable_status(connection->status)) {
        return Outcome::done();
    }
    auto config = load_capability_config(repos, channel->capability, connection->source_id,
                                         ctx.services.config_read);
    if (!config) {
        return Outcome::failed(std::move(config.error()), FailureClass::Transient);
    }
    std::optional<ProviderCredentials> credentials = ctx.inputs.credentials(*connection);
    if (!credentials.has_value()) {
        return Outcome::failed("failed to resolve tokens", FailureClass::Transient);
    }
    if (!config->api.has_value()) {
        return Outcome::failed("capability config has no api block", FailureClass::Transient);
    }
    const std::shared_ptr<ProviderRequests> client =
        build_client(ctx, *config->api, std::move(*credentials));

    pc::ChannelState state;
    if (channel->state.has_value()) {
        state = pc::ChannelState::deserialize(*channel->state).value_or(pc::ChannelState{});
    }
    const std::string trigger = effective_trigger(ctx.inputs.origin, *config, state);
    if (!config->sync) {
        return Outcome::failed("capability has no sync config", FailureClass::Transient);
    }
    // The strategy the batch runs, for the log line and the backfill check.
    const pc::StrategyConfig* strategy =
        pc::find_next_strategy_at(state, trigger, *config, ctx.unix_now().seconds);
    const std::string strategy_name = strategy != nullptr ? strategy->name : "none";

    const channel::ChannelContext context{channel->id, channel->name, channel->capability,
                                          channel->external_id, background_color(*channel)};
    const channel::SyncRepositories sync_repos{
        repos.database,         repos.messages, repos.activities, repos.contacts,
        repos.contact_channels, repos.threads,  repos.labels,     ctx.inputs.coalescing_enabled};
    const std::string channel_id = channel->id;
    const std::string connection_id = channel->connection_id;
    const corvanta_base::rfc3339::UnixTime now = ctx.unix_now();
    channel::ChannelSyncReport batch =
        channel::sync_channel(context, *config, state, *client, sync_repos, now, trigger,
                              [&] { return channel_still_live(repos, channel_id, connection_id); });

    log::info(kExecutionLogTarget, "provider channel sync batch",
              {{"channel", channel_id},
               {"capability", channel->capability},
               {"trigger", trigger},
               {"strategy", strategy_name},
               {"entities", batch.records_written},
               {"dropped", batch.malformed_dropped},
               {"skipped_settled", batch.settled_skipped},
               {"has_more", batch.has_more}});

    if (batch.discarded) {
        // Fetched for a channel that is no longer live: nothing of it is kept.
        if (!batch.errors.empty()) {
            return Outcome::failed(batch.errors.front(), FailureClass::Transient);
        }
        return Outcome::done();
    }
    const bool failed = !batch.errors.empty();
    bool more = batch.has_more;
    if (!failed && !more && strategy != nullptr) {
        more = channel::has_pending_backfill_after(state, trigger, *config, now, strategy->name);
    }

    // The state is stored after a failed batch too: a cursor the provider refused must be gone
    // before the retry, or the retry asks with it again and the channel never recovers. Only a
    // batch that succeeded is the channel's last sync: a failed one keeps the time of the last
    // that did, so nothing reads a failure as synced.
    {
        auto channel_batch = repos.channels.begin_batch();
        auto queue_batch = repos.action_queue.begin_batch();
        if (channel_still_live(repos, channel_id, connection_id)) {
            if (!failed) {
                state.record_success(static_cast<double>(now.seconds));
            }
            const std::optional<double> last_sync =
                failed ? channel->last_sync_at : std::optional(static_cast<double>(now.seconds));
            auto written = repos.channels.update_sync_state(channel_id, state.serialize(),
                                                            last_sync, channel->next_sync_at);
            if (!written) {
                ctx.report.errors.push_back("persist channel " + channel_id + ": " +
                                            written.error().display());
            }
            if (!failed) {
                ++ctx.report.channels_synced;
                ctx.report.entities_written += batch.records_written;
                ctx.report.changed_channels.insert(channel_id);
                for (const std::string& type : batch.touched_types) {
                    ctx.report.changed_entity_types.insert(type);
                }
                for (const auto& [type, ids] : batch.touched_ids) {
                    ctx.report.changed_ids[type].insert(ids.begin(), ids.end());
                }
                if (written && *written) {
                    ctx.report.changed_entity_types.insert("channel");
                }
            }
        }
    }
    if (failed) {
        return Outcome::failed(batch.errors.front(), FailureClass::Transient);
    }

    {
        std::shared_lock gate(repos.database->lifecycle_gate());
        auto live = connection_liveness(repos, connection_id, channel_id);
        if (!live || *live == Liveness::Gone) {
            return Outcome::dropped();
        }
    }
    if (!more) {
        return Outcome::done();
    }
    Outcome out{Outcome::Kind::DoneWithMore};
    // An empty page that still points at another is paced, so a provider that keeps answering
    // so cannot spin the drain.
    out.next_ready = !batch.has_more || batch.listed > 0;
    return out;
}

}  // namespace corvanta_core::provider_sync::orchestrator
