/*
 * Decides which maintenance lane runs next, whether it may run now, and how much it does per turn.
 * The service gathers the idle facts, derives the embedding pace from them, and passes the
 * permission test to the schedule as its filter. Only the schedule keeps state; the other
 * functions compute their answer from their arguments.
 */
#include "ai/search/search_maintenance.hpp"

#include <algorithm>

namespace corvanta::desktop {

namespace {

constexpr double kSearchIdleSeconds = 30.0;

}  // namespace

SearchMaintenanceLanes allSearchMaintenanceLanes() {
    return {kAllSearchMaintenanceLanes.begin(), kAllSearchMaintenanceLanes.end()};
}

QString searchMaintenanceLaneLabel(SearchMaintenanceLane lane) {
    switch (lane) {
        case SearchMaintenanceLane::messageBodies:
            return QStringLiteral("message bodies");
        case SearchMaintenanceLane::embeddings:
            return QStringLiteral("embeddings");
        case SearchMaintenanceLane::embeddingSketches:
            return QStringLiteral("embedding sketches");
        case SearchMaintenanceLane::staleEmbeddings:
            return QStringLiteral("stale embeddings");
        case SearchMaintenanceLane::legacyContentScrub:
            return QStringLiteral("legacy content scrub");
        case SearchMaintenanceLane::dataBackfills:
            return QStringLiteral("data backfills");
    }
    return {};
}

// The service reads a count below the batch it asked for as the lane having caught up. For the
// embeddings it replaces this size with that of the pace.
std::uint32_t searchMaintenanceBatchSize(SearchMaintenanceLane lane) {
    switch (lane) {
        case SearchMaintenanceLane::messageBodies:
            // Tens of milliseconds of the write connection a turn.
            return 200;
        case SearchMaintenanceLane::embeddings:
            // A turn while the user is there; see searchEmbeddingPace.
            return 8;
        case SearchMaintenanceLane::embeddingSketches:
        case SearchMaintenanceLane::dataBackfills:
            return 64;
        case SearchMaintenanceLane::staleEmbeddings:
            return 512;
        case SearchMaintenanceLane::legacyContentScrub:
            return 128;
    }
    return 1;
}

std::optional<SearchMaintenanceLane> SearchMaintenanceSchedule::nextLane(
    const std::function<bool(SearchMaintenanceLane)>& allowed) {
    if (pendingLanes.empty()) {
        return std::nullopt;
    }
    const int count = static_cast<int>(kAllSearchMaintenanceLanes.size());
    for (int step = 0; step < count; ++step) {
        // The second modulo keeps a negative start in range: with six lanes, -1 gives -1, then (-1
        // + 6) % 6 = 5. The cast needs the lanes to be numbered from 0 to count - 1.
        const int value = (((nextLaneIndex + step) % count) + count) % count;
        const auto lane = static_cast<SearchMaintenanceLane>(value);
        if (pendingLanes.contains(lane) && (!allowed || allowed(lane))) {
            // Starting past the chosen lane next time keeps one with a long backlog from starving
            // the rest. When no lane is allowed, the index stays put.
            nextLaneIndex = (value + 1) % count;
            return lane;
        }
    }
    return std::nullopt;
}

bool isIdleForSearchMaintenance(const SearchIdleFacts& facts) {
    // Tested first, so that even a locked screen does not count as idle while saving power or hot.
    if (facts.lowPowerMode || facts.thermalSeriousOrCritical) {
        return false;
    }
    if (facts.screenLocked || !facts.windowShown) {
        return true;
    }
    // The has_value test guards the dereference after it. Exactly 30 seconds already counts as
    // idle.
    return !facts.applicationActive && facts.secondsSinceLastInput.has_value() &&
           *facts.secondsSinceLastInput >= kSearchIdleSeconds;
}

bool searchLaneWaitsForAway(SearchMaintenanceLane lane) {
    return lane != SearchMaintenanceLane::messageBodies &&
           lane != SearchMaintenanceLane::embeddings;
}

SearchEmbeddingPace searchEmbeddingPace(bool away, unsigned cores,
                                        std::chrono::milliseconds presentPause) {
    if (!away) {
        return {8, 1, presentPause, kPresentEmbeddingRestPerBusy};
    }
    // The test keeps 0 cores from wrapping around in the unsigned subtraction. Eight cores give 7
    // threads and a batch of 112.
    const unsigned threads = cores > 1 ? cores - 1 : 1;
    return {16 * threads, threads, std::chrono::milliseconds(0), 0};
}

std::chrono::milliseconds searchEmbeddingRest(const SearchEmbeddingPace& pace,
                                              std::chrono::nanoseconds took) {
    // A negative duration counts as zero and a fraction rounds up: 1.2 ms becomes 2 ms, which at a
    // factor of 7 asks for 14 ms of rest, or the pause if that is longer.
    const auto busy = std::chrono::ceil<std::chrono::milliseconds>(
        std::max(took, std::chrono::nanoseconds::zero()));
    return std::max(pace.pause,
                    busy * static_cast<std::chrono::milliseconds::rep>(pace.restPerBusy));
}

bool searchLaneMayRun(SearchMaintenanceLane lane, const SearchIdleFacts& facts) {
    if (searchLaneWaitsForAway(lane)) {
        return isIdleForSearchMaintenance(facts);
    }
    return !facts.lowPowerMode && !facts.thermalSeriousOrCritical;
}

}  // namespace corvanta::desktop
