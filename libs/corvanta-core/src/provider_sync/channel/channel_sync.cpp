/*
 * Runs one sync pass for a channel: picks a strategy, executes it, stores its items and settles
 * which cursor the next pass starts from. Execution may advance the caller's state before the
 * items are written, so a copy taken beforehand serves to take that progress back when writing or
 * fetching fails.
 */
#include "provider_sync/channel/channel_sync.hpp"

#include <utility>

#include "base/logging.hpp"
#include "provider_config/strategy.hpp"
#include "provider_sync/channel/log_target.hpp"
#include "provider_sync/channel/strategy_executor.hpp"

namespace corvanta_core::provider_sync::channel {

namespace pc = provider_config;

ChannelSyncReport sync_channel(const ChannelContext& channel, const pc::CapabilityConfig& config,
                               pc::ChannelState& state,
                               const provider_http::ProviderRequests& client,
                               const SyncRepositories& repos, corvanta_base::rfc3339::UnixTime now,
                               std::string_view trigger, const std::function<bool()>& still_live) {
    if (!config.sync) {
        ChannelSyncReport report;
        report.errors.emplace_back("capability has no sync config");
        return report;
    }
    // A strategy in progress resumes first; otherwise the trigger chooses.
    const pc::StrategyConfig* strategy =
        pc::find_next_strategy_at(state, trigger, config, now.seconds);
    // Nothing is due, which is an empty report and not an error.
    if (strategy == nullptr) {
        return {};
    }

    const pc::ChannelState before = state;
    MessageStoreSettledLookup settled(repos.messages);
    const StrategyOutcome outcome =
        execute_strategy(channel, state, config, *strategy, client, now, &settled);
    ChannelSyncReport report = report_from_outcome(strategy->name, outcome);
    // Marks where the run's own errors end, because persist_pass appends to the same list: 2
    // before and 3 after mean one failed write.
    const std::size_t run_errors = report.errors.size();

    persist_pass(channel.id, outcome, repos, report, static_cast<double>(now.seconds), still_live);
    // A discarded pass reports nothing more to fetch, whatever its outcome said.
    if (report.discarded) {
        report.has_more = false;
        return report;
    }

    if (report.errors.size() > run_errors) {
        // Restores the whole state, not just the cursor, so the repeated pass meets the unwritten
        // items again.
        state = before;
        corvanta_base::log::warn(kLogTarget,
                                 "sync: items not all written; the pass will be repeated",
                                 {{"channel", channel.id},
                                  {"strategy", strategy->name},
                                  {"errors", report.errors.size() - run_errors}});
    } else if (!report.errors.empty() && !outcome.cursor_invalidated && state.sync) {
        // The cursor a failed run moved to may lie past items it could not fetch: the next pass
        // asks from where this one started. A cursor the provider refused stays removed.
        state.sync->provider = before.sync ? before.sync->provider : std::nullopt;
    }
    return report;
}

}  // namespace corvanta_core::provider_sync::channel
