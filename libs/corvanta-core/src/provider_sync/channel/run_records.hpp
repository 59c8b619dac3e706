#pragma once

// The records one run of a sync strategy works on and hands back: the channel it runs for, the
// items it saves or deletes, its running context and its outcome, and the lookup through which
// the caller says which messages are already stored.
//
// A run holds references to what the caller owns (the channel, its sync state, the capability
// configuration, the running strategy, the provider client): they must outlive it.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/rfc3339.hpp"
#include "provider_config/capability_config.hpp"
#include "provider_config/channel_state.hpp"
#include "provider_config/strategy.hpp"
#include "provider_sync/http/provider_requests.hpp"

namespace corvanta_core::provider_sync::channel {

namespace json = corvanta_base::json;

// The channel a run is for: `id`, `external_id`, `name`, `capability` and optional `color`.
using ChannelContext = provider_config::ChannelInfo;

// One transformed provider item to store. `fields` is expected to be a JSON object.
struct SavedEntity {
    std::string entity_type;
    std::string external_id;
    std::string channel_id;
    json::Value fields;

    friend bool operator==(const SavedEntity&, const SavedEntity&) = default;
};

// One provider item to remove.
struct EntityDeletion {
    std::string entity_type;
    std::string external_id;
    std::string channel_id;

    friend bool operator==(const EntityDeletion&, const EntityDeletion&) = default;
};

// Tells a run which of its items the store already holds. A message key is the channel id, ":"
// and the provider's identifier.
class SettledLookup {
  public:
    virtual ~SettledLookup() = default;
    [[nodiscard]] virtual std::set<std::string> stored_keys(
        const std::vector<std::string>& keys) = 0;
};

// The context of one run, passed to every step.
struct StrategyRun {
    StrategyRun(const ChannelContext& channel_context, provider_config::ChannelState& channel_state,
                const provider_config::CapabilityConfig& capability,
                const provider_config::StrategyConfig& running_strategy,
                corvanta_base::rfc3339::UnixTime run_now, SettledLookup* settled_lookup = nullptr)
        : channel(channel_context),
          state(channel_state),
          config(capability),
          strategy(running_strategy),
          settled(settled_lookup),
          now(run_now) {}

    // The current backfill window, days relative to `now` (negative: the past).
    bool backfill_active = false;
    std::int64_t backfill_min_days = 0;
    std::int64_t backfill_max_days = 0;

    std::vector<SavedEntity> saved;
    std::vector<EntityDeletion> deleted;
    std::vector<std::string> errors;

    std::uint64_t listed = 0;
    std::uint64_t settled_skipped = 0;
    std::uint64_t details_fetched = 0;

    // The listing has further pages, or the backfill window advanced.
    bool has_more = false;
    bool cursor_invalidated = false;
    // The listing continued from a page token an earlier pass stored: it did not list from the
    // start, so it cannot tell which items the provider no longer has.
    bool resumed = false;

    // What the transform steps left out: at most five item identifiers, at most five distinct
    // transformation names, the first failure's text and the count.
    std::vector<std::string> dropped_samples;
    std::vector<std::string> dropped_transformations;
    std::optional<std::string> first_transform_error;
    std::uint64_t dropped_count = 0;

    // The entity type set by the last transform step.
    std::optional<std::string> entity_type;

    // The next cursor gathered from saved items, and the cursor every page of this run sends.
    std::optional<std::string> cursor_candidate;
    std::optional<std::string> request_cursor;

    // The whole body of the last page fetched.
    std::optional<json::Value> last_response;

    const ChannelContext& channel;
    provider_config::ChannelState& state;
    const provider_config::CapabilityConfig& config;
    const provider_config::StrategyConfig& strategy;
    SettledLookup* settled = nullptr;  // none: every item counts as not stored
    // The connection's provider client; a run without one fails every request step.
    const provider_http::ProviderRequests* client = nullptr;
    corvanta_base::rfc3339::UnixTime now;

    // Steps read their `input` from here and write their `output` here.
    std::map<std::string, json::Value> variables;
};

// What a run hands back.
struct StrategyOutcome {
    std::vector<SavedEntity> saved;
    std::vector<EntityDeletion> deleted;
    std::vector<std::string> errors;
    std::uint64_t listed = 0;
    std::uint64_t settled_skipped = 0;
    std::uint64_t details_fetched = 0;
    // Items a transformation could not convert (dropped_count of the run).
    std::uint64_t dropped = 0;
    bool has_more = false;
    bool cursor_invalidated = false;
    bool resumed = false;
};

// Moves the run's results into an outcome.
[[nodiscard]] StrategyOutcome take_outcome(StrategyRun& run);

}  // namespace corvanta_core::provider_sync::channel
