#pragma once

// The maintenance lanes of an account's search data (the parts the core fills only when asked),
// the round-robin over the lanes still pending, and when each lane may run: the body index
// whenever the machine is not saving power (a first sync leaves a whole mailbox to index, and
// search must find its words within a minute), the other lanes only while the user is away.

#include <QString>
#include <array>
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

// None outside 0 to 5.
[[nodiscard]] std::optional<SearchMaintenanceLane> searchMaintenanceLaneFromRaw(int raw);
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
};

[[nodiscard]] bool isIdleForSearchMaintenance(const SearchIdleFacts& facts);
// Whether the lane waits for the user to be away (all but the body index).
[[nodiscard]] bool searchLaneWaitsForAway(SearchMaintenanceLane lane);
[[nodiscard]] bool searchLaneMayRun(SearchMaintenanceLane lane, const SearchIdleFacts& facts);

}  // namespace corvanta::desktop
