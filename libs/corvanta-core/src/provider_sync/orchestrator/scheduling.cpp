// The capability configuration lookup, the tick scheduler and the processor's work object.

#include "provider_sync/orchestrator/orchestrator.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace corvanta_core::provider_sync::orchestrator {

Repositories::Repositories(const std::shared_ptr<db::Database>& db)
    : database(db),
      action_queue(db),
      channels(db),
      connections(db),
      capabilities(db),
      source_capabilities(db),
      messages(db),
      activities(db),
      contacts(db),
      contact_channels(db),
      threads(db),
      labels(db),
      sender_rules(db) {}

namespace {

// The refresh interval of a channel: its source capability's, when positive; 300 seconds on
// every failure and absence.
std::int64_t refresh_interval(const Repositories& repos, const Channel& channel) {
    auto connection = repos.connections.get(channel.connection_id);
    if (!connection) {
        return kDefaultRefreshIntervalSeconds;
    }
    CapabilityFilter by_slug;
    by_slug.slug = channel.capability;
    auto capabilities = repos.capabilities.list(by_slug);
    if (!capabilities || capabilities->empty()) {
        return kDefaultRefreshIntervalSeconds;
    }
    SourceCapabilityFilter pair;
    pair.source_id = connection->source_id;
    pair.capability_id = capabilities->front().id;
    auto configured = repos.source_capabilities.list(pair);
    if (!configured || configured->empty()) {
        return kDefaultRefreshIntervalSeconds;
    }
    const std::optional<std::int64_t> interval = configured->front().refresh_interval_seconds;
    return interval.has_value() && *interval > 0 ? *interval : kDefaultRefreshIntervalSeconds;
}

}  // namespace

std::expected<provider_config::CapabilityConfig, std::string> load_capability_config(
    const Repositories& repos, std::string_view slug, std::string_view source_id,
    const provider_config::ReadOptions& options) {
    CapabilityFilter by_slug;
    by_slug.slug = std::string(slug);
    auto capabilities = repos.capabilities.list(by_slug);
    if (!capabilities) {
        return std::unexpected("lookup capability: " + capabilities.error().display());
    }
    if (capabilities->empty()) {
        return std::unexpected("no capability '" + std::string(slug) + "'");
    }
    SourceCapabilityFilter pair;
    pair.source_id = std::string(source_id);
    pair.capability_id = capabilities->front().id;
    auto configured = repos.source_capabilities.list(pair);
    if (!configured) {
        return std::unexpected("lookup source_capability: " + configured.error().display());
    }
    if (configured->empty()) {
        return std::unexpected(std::string("no source_capability config"));
    }
    const std::optional<std::string>& text = configured->front().configuration_json;
    if (!text.has_value()) {
        return std::unexpected(std::string("source_capability has no configuration"));
    }
    auto config = provider_config::CapabilityConfig::deserialize(*text, options);
    if (!config) {
        return std::unexpected("parse config: " + config.error().display());
    }
    return std::move(*config);
}

std::expected<std::uint64_t, std::string> enqueue_due_channel_syncs(const Repositories& repos,
                                                                    double now,
                                                                    std::string* failed_channel) {
    auto pending = repos.action_queue.pending_sync_channel_ids();
    if (!pending) {
        return std::unexpected("list action queue: " + pending.error().display());
    }
    const std::set<std::string> live(pending->begin(), pending->end());
    // A failed pass is no sync, so it leaves last_sync_at alone; a channel whose sync was given
    // up is asked again an interval after it was given up, not at every tick.
    auto given_up = repos.action_queue.given_up_sync_channels();
    if (!given_up) {
        return std::unexpected("list action queue: " + given_up.error().display());
    }
    const std::map<std::string, double> given_up_at(given_up->begin(), given_up->end());
    ChannelFilter enabled;
    enabled.enabled_only = true;
    auto channels = repos.channels.list(enabled);
    if (!channels) {
        return std::unexpected("list channels: " + channels.error().display());
    }
    std::uint64_t requested = 0;
    for (const Channel& channel : *channels) {
        if (live.contains(channel.id)) {
            continue;
        }
        auto connection = repos.connections.get(channel.connection_id);
        if (!connection || (connection->status.has_value() && *connection->status != "active")) {
            continue;
        }
        const auto interval = static_cast<double>(refresh_interval(repos, channel));
        std::optional<double> last_try = channel.last_sync_at;
        if (const auto failed = given_up_at.find(channel.id); failed != given_up_at.end()) {
            last_try = std::max(last_try.value_or(failed->second), failed->second);
        }
        if (last_try.has_value() && now - *last_try < interval) {
            continue;
        }
        auto made =
            repos.action_queue.request_sync_channel(channel.id, channel.connection_id, "{}", now);
        if (!made) {
            if (failed_channel != nullptr) {
                *failed_channel = channel.id;
            }
            return std::unexpected("enqueue sync_channel: " + made.error().display());
        }
        ++requested;
    }
    return requested;
}

DrainReport drain_queue_with_unsubscribe(const Repositories& repos, DrainInputs inputs,
                                         const DrainServices& services) {
    inputs.coalescing_enabled = true;
    return drain_queue_with_unsubscribe_mode(repos, inputs, services);
}

DrainReport drain_queue(const Repositories& repos, DrainInputs inputs,
                        const DrainServices& services) {
    inputs.unsubscribe = refuse_unsubscribe;
    return drain_queue_with_unsubscribe(repos, std::move(inputs), services);
}

provider_http::UnsubscribeOutcome refuse_unsubscribe(
    const provider_http::UnsubscribeRequest& /*request*/) {
    return provider_http::UnsubscribeFailed{"unsubscribe HTTP transport is not configured"};
}

DrainReport tick(const Repositories& repos, DrainInputs inputs, double now,
                 const DrainServices& services) {
    auto scheduled = enqueue_due_channel_syncs(repos, now);
    inputs.stopped = nullptr;
    DrainReport report = drain_queue(repos, std::move(inputs), services);
    if (!scheduled) {
        report.errors.push_back("scheduler: " + scheduled.error());
    }
    return report;
}

std::expected<void, ScheduleFailure> QueueWork::schedule_due_channels(
    const std::shared_ptr<db::Database>& /*storage*/, double now) {
    std::string failed_channel;
    auto scheduled = enqueue_due_channel_syncs(repos_, now, &failed_channel);
    if (!scheduled) {
        return std::unexpected(
            ScheduleFailure{std::move(scheduled.error()), std::move(failed_channel)});
    }
    return {};
}

DrainReport QueueWork::drain(const DrainInputs& inputs) {
    return drain_queue_with_unsubscribe_mode(repos_, inputs, services_);
}

}  // namespace corvanta_core::provider_sync::orchestrator
