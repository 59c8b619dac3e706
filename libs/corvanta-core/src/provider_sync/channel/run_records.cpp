#include "provider_sync/channel/run_records.hpp"

#include <utility>

namespace corvanta_core::provider_sync::channel {

StrategyOutcome take_outcome(StrategyRun& run) {
    StrategyOutcome outcome;
    outcome.saved = std::move(run.saved);
    outcome.deleted = std::move(run.deleted);
    outcome.errors = std::move(run.errors);
    outcome.listed = run.listed;
    outcome.settled_skipped = run.settled_skipped;
    outcome.details_fetched = run.details_fetched;
    outcome.dropped = run.dropped_count;
    outcome.has_more = run.has_more;
    outcome.cursor_invalidated = run.cursor_invalidated;
    outcome.resumed = run.resumed;
    run.saved.clear();
    run.deleted.clear();
    run.errors.clear();
    return outcome;
}

}  // namespace corvanta_core::provider_sync::channel
