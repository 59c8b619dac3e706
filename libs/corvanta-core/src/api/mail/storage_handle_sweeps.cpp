// Bulk sweeps of the storage handle: the provider context a sweep and its undo need (which
// channels take provider write-backs, under which connection, and which batch actions their
// source declares), the builder that turns swept rows into queued provider actions, the thread
// refresh of swept conversations and the repair of refreshes left pending. The transaction, the
// journal and the undo are the message store's (store/mail/message_sweep.hpp).
//
// The capability map is read before the store takes the writer, so the builder, which runs
// inside the sweep's transaction, touches no database and takes no lock.

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "automation/sender_stats.hpp"
#include "base/json.hpp"
#include "base/uuid.hpp"
#include "corvanta/storage_handle.hpp"
#include "provider_config/capability_config.hpp"
#include "store/accounts/channel.hpp"
#include "store/accounts/connection.hpp"
#include "store/mail/message_sweep.hpp"
#include "store/mail/thread_refresh.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta_core {

namespace {

namespace json = corvanta_base::json;
using db::DatabaseError;
using db::DatabaseResult;

// Most external ids one batch action carries.
constexpr std::size_t kBatchChunk = 1000;
constexpr std::string_view kEmailCapability = "email";
constexpr std::string_view kBatchPrefix = "batch_";

// A channel that takes provider write-backs.
struct ProviderChannel {
    std::string connection_id;
    // The "batch_..." action names the channel's source declares.
    std::set<std::string, std::less<>> batch_actions;
};

using CapabilityMap = std::map<std::string, ProviderChannel, std::less<>>;

// The handle's parts a sweep uses.
struct SweepParts {
    std::shared_ptr<db::Database> database;
    const store::CapabilityRepository& capabilities;
    const store::SourceCapabilityRepository& source_capabilities;
    const store::MessageRepository& messages;
    const store::ThreadRepository& threads;
    const store::ActionQueueRepository& action_queue;
};

// Deduced, so the handle's private state is never named here.
template <class HandleState>
SweepParts parts_of(const HandleState& state) {
    return SweepParts{state.database, state.capabilities, state.source_capabilities,
                      state.messages, state.threads,      state.action_queue};
}

// The "batch_..." action names of a capability configuration; none when it does not read.
std::set<std::string, std::less<>> batch_action_names(std::string_view configuration) {
    std::set<std::string, std::less<>> out;
    auto config = provider_config::CapabilityConfig::deserialize(configuration);
    if (!config) {
        return out;
    }
    for (const auto& [name, action] : config->actions) {
        if (name.starts_with(kBatchPrefix)) {
            out.insert(name);
        }
    }
    return out;
}

// The batch action names of the source's e-mail capability configuration; none when the
// configuration is missing or unreadable (the channel then gets per-message actions).
std::set<std::string, std::less<>> batch_actions_of(const SweepParts& impl,
                                                    const std::string& capability_id,
                                                    const std::string& source_id) {
    SourceCapabilityFilter filter;
    filter.source_id = source_id;
    filter.capability_id = capability_id;
    auto listed = impl.source_capabilities.list(filter);
    if (!listed || listed->empty() || !listed->front().configuration_json) {
        return {};
    }
    return batch_action_names(*listed->front().configuration_json);
}

// Every live e-mail channel whose connection exists, with that connection and the batch
// actions of its source. Listing failures count as no rows: those channels get no actions.
CapabilityMap build_capability_map(const SweepParts& impl) {
    CapabilityMap map;
    store::ConnectionRepository connections(impl.database);
    store::ChannelRepository channels(impl.database);
    auto connection_list = connections.list({});
    auto channel_list = channels.list({});
    if (!connection_list || !channel_list) {
        return map;
    }
    std::map<std::string, std::string, std::less<>> source_of;
    for (const auto& connection : *connection_list) {
        source_of.emplace(connection.id, connection.source_id);
    }
    std::optional<std::string> capability_id;
    CapabilityFilter by_slug;
    by_slug.slug = std::string(kEmailCapability);
    if (auto capabilities = impl.capabilities.list(by_slug);
        capabilities && !capabilities->empty()) {
        capability_id = capabilities->front().id;
    }
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> batch_by_source;
    for (const auto& channel : *channel_list) {
        if (channel.capability != kEmailCapability || channel.status == "deleted") {
            continue;
        }
        auto source = source_of.find(channel.connection_id);
        if (source == source_of.end()) {
            continue;
        }
        auto batch = batch_by_source.find(source->second);
        if (batch == batch_by_source.end()) {
            batch =
                batch_by_source
                    .emplace(source->second,
                             capability_id ? batch_actions_of(impl, *capability_id, source->second)
                                           : std::set<std::string, std::less<>>{})
                    .first;
        }
        map.emplace(channel.id, ProviderChannel{channel.connection_id, batch->second});
    }
    return map;
}

// The provider's id of the message: the key must be the channel id, ":" and at least one more
// character.
std::optional<std::string_view> external_id_of(const SweptRow& row, std::string_view channel) {
    if (!row.key) {
        return std::nullopt;
    }
    const std::string_view key = *row.key;
    const std::size_t colon = key.find(':');
    if (colon != channel.size() || key.substr(0, colon) != channel || key.size() == colon + 1) {
        return std::nullopt;
    }
    return key.substr(colon + 1);
}

DatabaseResult<std::string> json_text(const json::Value& value) {
    auto text = json::write_sorted(value);
    if (!text) {
        return std::unexpected(DatabaseError::from_json(text.error()));
    }
    return std::move(*text);
}

// Turns swept rows into provider actions from the capability map read before the sweep.
class ProviderActionBuilder final : public store::SweepActionBuilder {
  public:
    explicit ProviderActionBuilder(const CapabilityMap& channels) : channels_(channels) {}

    DatabaseResult<store::BuiltSweepActions> build(const std::vector<SweptRow>& rows,
                                                   std::string_view action_name, double created_at,
                                                   std::optional<double> scheduled_for) override {
        std::map<std::string_view, std::vector<const SweptRow*>> groups;
        for (const auto& row : rows) {
            if (row.channel_id) {
                groups[*row.channel_id].push_back(&row);
            }
        }
        const std::string batch_name = std::string(kBatchPrefix) + std::string(action_name);
        store::BuiltSweepActions out;
        for (const auto& [channel_id, members] : groups) {
            auto channel = channels_.find(channel_id);
            const bool coalesced =
                channel != channels_.end() && channel->second.batch_actions.contains(batch_name);
            out.per_channel.push_back(ChannelSweepSummary{
                std::string(channel_id), static_cast<std::uint32_t>(members.size()), coalesced});
            if (channel == channels_.end()) {
                continue;
            }
            auto add = [&](std::string_view type, std::optional<std::string> entity_id,
                           const json::Value& payload) -> DatabaseResult<> {
                auto id = corvanta_base::uuid::new_v4_string();
                if (!id) {
                    return std::unexpected(DatabaseError::invalid_data(id.error().display()));
                }
                auto payload_text = json_text(payload);
                if (!payload_text) {
                    return std::unexpected(std::move(payload_text.error()));
                }
                ActionQueueEntry entry;
                entry.id = std::move(*id);
                entry.action_type = std::string(type);
                entry.entity_type = "message";
                entry.entity_id = std::move(entity_id);
                entry.channel_id = std::string(channel_id);
                entry.connection_id = channel->second.connection_id;
                entry.payload = std::move(*payload_text);
                entry.status = "queued";
                entry.retries = 0;
                entry.max_retries = 3;
                entry.scheduled_for = scheduled_for;
                entry.created_at = created_at;
                entry.updated_at = created_at;
                entry.queue = "provider";
                out.entries.push_back(std::move(entry));
                return {};
            };
            if (coalesced) {
                json::Value chunk = json::Value::array();
                std::size_t in_chunk = 0;
                auto flush = [&]() -> DatabaseResult<> {
                    if (in_chunk == 0) {
                        return {};
                    }
                    auto added =
                        add(batch_name, std::nullopt, json::Value::object({{"ids", chunk}}));
                    chunk = json::Value::array();
                    in_chunk = 0;
                    return added;
                };
                for (const SweptRow* row : members) {
                    auto external = external_id_of(*row, channel_id);
                    if (!external) {
                        continue;
                    }
                    chunk.push(json::Value(std::string(*external)));
                    if (++in_chunk == kBatchChunk) {
                        if (auto added = flush(); !added) {
                            return std::unexpected(std::move(added.error()));
                        }
                    }
                }
                if (auto added = flush(); !added) {
                    return std::unexpected(std::move(added.error()));
                }
                continue;
            }
            for (const SweptRow* row : members) {
                auto external = external_id_of(*row, channel_id);
                if (!external) {
                    continue;
                }
                auto added =
                    add(action_name, row->id,
                        json::Value::object({{"externalId", json::Value(std::string(*external))}}));
                if (!added) {
                    return std::unexpected(std::move(added.error()));
                }
            }
        }
        return out;
    }

  private:
    const CapabilityMap& channels_;
};

// Re-derives the thread row of each conversation the rows touch once, from the message as
// stored (never from the row), in one notification batch of the thread observers.
DatabaseResult<std::vector<ChannelSweepSummary>> refresh_swept(const SweepParts& impl,
                                                               const std::vector<SweptRow>& rows,
                                                               double now) {
    auto batch = impl.threads.begin_batch();
    std::map<std::string, std::uint32_t> per_channel;
    std::set<std::pair<std::optional<std::string>, std::string>> seen;
    for (const auto& row : rows) {
        if (row.channel_id) {
            ++per_channel[*row.channel_id];
        }
        if (!seen.emplace(row.channel_id, row.thread_id.value_or(row.id)).second) {
            continue;
        }
        auto message = impl.messages.get(row.id);
        if (!message) {
            return std::unexpected(std::move(message.error()));
        }
        if (auto refreshed = store::refresh_conversation_thread(
                impl.threads, impl.messages, store::conversation_of(*message), now);
            !refreshed) {
            return std::unexpected(std::move(refreshed.error()));
        }
    }
    std::vector<ChannelSweepSummary> out;
    out.reserve(per_channel.size());
    for (const auto& [channel_id, count] : per_channel) {
        out.push_back(ChannelSweepSummary{channel_id, count, false});
    }
    return out;
}

class SweptThreads final : public store::SweepThreadRefresher {
  public:
    explicit SweptThreads(const SweepParts& impl) : impl_(impl) {}
    DatabaseResult<> refresh(const std::vector<SweptRow>& rows, double now) override {
        auto refreshed = refresh_swept(impl_, rows, now);
        if (!refreshed) {
            return std::unexpected(std::move(refreshed.error()));
        }
        return {};
    }

  private:
    const SweepParts& impl_;
};

class QueueNotifier final : public store::SweepActionNotifier {
  public:
    explicit QueueNotifier(const SweepParts& impl) : impl_(impl) {}
    DatabaseResult<> action_queue_changed() override { return impl_.action_queue.refresh(); }

  private:
    const SweepParts& impl_;
};

// The store's sweeper over the handle's repositories; lives for one call.
store::MessageSweeper sweeper_of(const SweepParts& impl) {
    // Aliases the database's ownership: the repository lives in the handle, which outlives the
    // call.
    std::shared_ptr<const store::MessageRepository> messages(impl.database, &impl.messages);
    return store::MessageSweeper(
        impl.database, std::move(messages), std::make_shared<SweptThreads>(impl),
        std::make_shared<QueueNotifier>(impl), std::make_shared<store::SystemSweepClock>());
}

CoreStorageError to_core_error(const store::SweepError& error) {
    if (error.kind != store::SweepErrorKind::Storage) {
        return CoreStorageError::other(error.message);
    }
    switch (error.storage_kind) {
        case DatabaseError::Kind::Open:
            return CoreStorageError::open_failed(error.cause);
        case DatabaseError::Kind::NotFound: {
            constexpr std::string_view kPrefix = "not found: ";
            std::string_view text = error.cause;
            if (text.starts_with(kPrefix)) {
                text.remove_prefix(kPrefix.size());
            }
            return CoreStorageError::not_found(std::string(text));
        }
        default:
            return CoreStorageError::other(error.cause);
    }
}

}  // namespace

StorageResult<SweepReceipt> StorageHandle::sweep_messages_impl(
    const MessageFilter& filter, SweepOp op, std::optional<std::uint32_t> confirmed_count,
    bool confirmed_wide) const {
    // The scope guards come first in the store, before anything is read; the map is read
    // before the writer is taken.
    const SweepParts parts = parts_of(*impl_);
    const CapabilityMap channels = build_capability_map(parts);
    ProviderActionBuilder builder(channels);
    auto receipt = sweeper_of(parts).sweep(filter, op, confirmed_count, confirmed_wide, builder);
    if (!receipt) {
        return std::unexpected(to_core_error(receipt.error()));
    }
    if (receipt->affected > 0) {
        // Cached sender statistics are recomputed from the committed rows.
        automation::invalidate_sender_stats_cache();
    }
    return std::move(*receipt);
}

StorageResult<SweepReceipt> StorageHandle::sweep_messages(const MessageFilter& filter,
                                                          SweepOp op) const {
    return sweep_messages_impl(filter, op, std::nullopt, false);
}

StorageResult<SweepReceipt> StorageHandle::sweep_messages_confirmed(
    const MessageFilter& filter, SweepOp op, std::uint32_t expected_count) const {
    return sweep_messages_impl(filter, op, expected_count, false);
}

StorageResult<SweepReceipt> StorageHandle::sweep_messages_confirmed_wide(
    const MessageFilter& filter, SweepOp op, std::uint32_t expected_count) const {
    return sweep_messages_impl(filter, op, expected_count, true);
}

StorageResult<UndoReceipt> StorageHandle::undo_sweep(std::string_view sweep_id) const {
    const SweepParts parts = parts_of(*impl_);
    const CapabilityMap channels = build_capability_map(parts);
    ProviderActionBuilder builder(channels);
    auto receipt = sweeper_of(parts).undo(sweep_id, builder);
    if (!receipt) {
        return std::unexpected(to_core_error(receipt.error()));
    }
    if (receipt->success) {
        automation::invalidate_sender_stats_cache();
    }
    return *receipt;
}

StorageResult<std::vector<ChannelSweepSummary>> StorageHandle::refresh_threads_for_swept(
    const std::vector<SweptRow>& rows, double now) const {
    return api::lift(refresh_swept(parts_of(*impl_), rows, now));
}

StorageResult<> StorageHandle::repair_pending_sweep_threads() const {
    const SweepParts parts = parts_of(*impl_);
    return api::lift(sweeper_of(parts).repair_pending_threads());
}

}  // namespace corvanta_core
