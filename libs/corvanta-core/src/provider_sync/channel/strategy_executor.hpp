#pragma once

// Which sync strategy runs for a channel on a trigger, and one run of it: the strategy's
// sequence of steps (one page of each listing, the details of the listed items four at a time,
// conversion into entities), with the bookkeeping in the channel's sync state that lets the
// next run resume a pagination, advance a backfill window or start over after the provider
// refused the sync cursor.
//
// A run never writes to the database: it changes the channel state it is given and returns the
// entities to save and delete with its counters, errors and flags. The caller persists both.

#include <functional>

#include "base/rfc3339.hpp"
#include "provider_config/capability_config.hpp"
#include "provider_config/channel_state.hpp"
#include "provider_sync/channel/run_records.hpp"
#include "provider_sync/http/provider_requests.hpp"

namespace corvanta_core::provider_sync::channel {

using StrategyPredicate = std::function<bool(const provider_config::StrategyConfig&)>;

// The strategy `trigger` selects among those `accept` takes, in priority order (absent = 99,
// ties in configuration order), or nullptr. A strategy whose prerequisite is not completed
// yields that prerequisite.
[[nodiscard]] const provider_config::StrategyConfig* select_strategy(
    const provider_config::ChannelState& state, std::string_view trigger,
    const provider_config::CapabilityConfig& config, corvanta_base::rfc3339::UnixTime now,
    const StrategyPredicate& accept);

// After the backfill strategy `name` ran: whether a backfill strategy of lower priority is still
// due.
[[nodiscard]] bool has_pending_backfill_after(const provider_config::ChannelState& state,
                                              std::string_view trigger,
                                              const provider_config::CapabilityConfig& config,
                                              corvanta_base::rfc3339::UnixTime now,
                                              std::string_view name);

// A step of the strategy's sequence names an endpoint whose templates read the cursor (only
// when the capability keeps a cursor).
[[nodiscard]] bool strategy_uses_cursor(const provider_config::CapabilityConfig& config,
                                        const provider_config::StrategyConfig& strategy);

// Runs `strategy` once for the channel. Never fails: every problem is an entry of `errors`,
// entities converted before it stay in the outcome.
[[nodiscard]] StrategyOutcome execute_strategy(const ChannelContext& channel,
                                               provider_config::ChannelState& state,
                                               const provider_config::CapabilityConfig& config,
                                               const provider_config::StrategyConfig& strategy,
                                               const provider_http::ProviderRequests& client,
                                               corvanta_base::rfc3339::UnixTime now,
                                               SettledLookup* settled = nullptr);

}  // namespace corvanta_core::provider_sync::channel
