#pragma once

// The maintenance lanes of an account's search data (the parts the core fills only when asked),
// the round-robin over the lanes still pending, and when each lane may run: the body index
// whenever the machine is not saving power (a first sync leaves a whole mailbox to index, and
// search must find its words within a minute), the embeddings too but at a pace that depends on
// whether the user is away (a whole mailbox is embedded within half an hour of the user going
// away, on all cores but one at the lowest priority; while the user is there, one such thread
// with pauses), the other lanes only while the user is away.

#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>

#include "store/search_maintenance_lane.hpp"

namespace corvanta::desktop {

using SearchMaintenanceLanes = std::set<SearchMaintenanceLane>;

inline constexpr std::array<SearchMaintenanceLane, 6> kAllSearchMaintenanceLanes{
    SearchMaintenanceLane::messageBodies,      SearchMaintenanceLane::embeddings,
    SearchMaintenanceLane::embeddingSketches,  SearchMaintenanceLane::staleEmbeddings,
    SearchMaintenanceLane::legacyContentScrub, SearchMaintenanceLane::dataBackfills,
};
[[nodiscard]] SearchMaintenanceLanes allSearchMaintenanceLanes();
// "message bodies", "embeddings", ...
[[nodiscard]] QString searchMaintenanceLaneLabel(SearchMaintenanceLane lane);
// The most rows one turn of the lane works.
[[nodiscard]] std::uint32_t searchMaintenanceBatchSize(SearchMaintenanceLane lane);

struct SearchMaintenanceSchedule {
    int nextLaneIndex = 0;
    SearchMaintenanceLanes pendingLanes = allSearchMaintenanceLanes();

    // The first pending lane at or after `nextLaneIndex` (wrapping) that `allowed` lets run (any
    // without it), which then moves past it.
    std::optional<SearchMaintenanceLane> nextLane(
        const std::function<bool(SearchMaintenanceLane)>& allowed = {});
};

// What decides whether the user is away from the computer.
struct SearchIdleFacts {
    bool applicationActive = true;
    bool lowPowerMode = false;
    bool thermalSeriousOrCritical = false;
    // The least time since the last key press, click, mouse movement or scroll; none when the
    // platform cannot tell (counts as not idle).
    std::optional<double> secondsSinceLastInput;
    // The session's screen is locked (or its screen saver on).
    bool screenLocked = false;
    // One of the application's windows is on screen: shown and not minimised.
    bool windowShown = true;
};

// Away: the screen locked, or no window of the application on screen, or the application not
// in front and no input for 30 seconds; never while saving power or hot.
[[nodiscard]] bool isIdleForSearchMaintenance(const SearchIdleFacts& facts);
// Whether the lane waits for the user to be away (all but the body index and the embeddings).
[[nodiscard]] bool searchLaneWaitsForAway(SearchMaintenanceLane lane);

// How the embeddings lane runs: the most chunks of one turn, the low-priority threads that embed
// them, and the pause before the next turn while a backlog is left: at least `pause`, and at
// least `restPerBusy` times as long as the turn itself took.
struct SearchEmbeddingPace {
    std::uint32_t batch = 0;
    unsigned threads = 0;
    std::chrono::milliseconds pause{0};
    unsigned restPerBusy = 0;
    friend bool operator==(const SearchEmbeddingPace&, const SearchEmbeddingPace&) = default;
};
// While the user is present a turn is followed by seven times its own length of rest: the
// embedding then takes at most an eighth of one core, whatever a chunk costs on this computer.
inline constexpr unsigned kPresentEmbeddingRestPerBusy = 7;
// Away: all cores but one (at least one), 16 chunks a thread a turn, no pause. Present: one
// thread, 8 chunks a turn, then `presentPause` or kPresentEmbeddingRestPerBusy times the turn,
// whichever is longer.
[[nodiscard]] SearchEmbeddingPace searchEmbeddingPace(bool away, unsigned cores,
                                                      std::chrono::milliseconds presentPause);
// The pause after a turn of `pace` that took `took`.
[[nodiscard]] std::chrono::milliseconds searchEmbeddingRest(const SearchEmbeddingPace& pace,
                                                            std::chrono::nanoseconds took);
[[nodiscard]] bool searchLaneMayRun(SearchMaintenanceLane lane, const SearchIdleFacts& facts);

}  // namespace corvanta::desktop
