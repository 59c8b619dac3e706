#pragma once

// One channel sync pass: the channel's strategy is chosen and run against the provider, then
// what it produced is written (items, deletions, label pruning) under the database's lifecycle
// gate, and the report names what changed.
//
// The channel state is changed in place (strategy progress, page token, cursor); the caller
// stores it after the pass, whether the pass succeeded or not. When writing the run's items
// failed, the state is put back as it was before the pass, so that the next pass fetches the
// same items again instead of moving past them (rows already committed stay; writing them again
// changes nothing). When the run itself failed, its strategy progress stands but the cursor
// stays where it was, since items before the new position may not have been fetched; a cursor
// the provider refused is removed all the same, so that the next pass starts over.

#include <functional>
#include <string_view>

#include "base/rfc3339.hpp"
#include "provider_config/capability_config.hpp"
#include "provider_config/channel_state.hpp"
#include "provider_sync/channel/persistence.hpp"
#include "provider_sync/channel/run_records.hpp"
#include "provider_sync/http/provider_requests.hpp"

namespace corvanta_core::provider_sync::channel {

// Never fails as a whole: every problem is an entry of the report's `errors`. `trigger` is what
// started the pass ("connect", "schedule", "push", ...). `still_live`, when given, is asked under
// the lifecycle gate before anything is written: false discards what the run fetched
// (`discarded`, no further pages).
[[nodiscard]] ChannelSyncReport sync_channel(
    const ChannelContext& channel, const provider_config::CapabilityConfig& config,
    provider_config::ChannelState& state, const provider_http::ProviderRequests& client,
    const SyncRepositories& repos, corvanta_base::rfc3339::UnixTime now, std::string_view trigger,
    const std::function<bool()>& still_live = {});

}  // namespace corvanta_core::provider_sync::channel
