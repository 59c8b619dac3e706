#pragma once

// Tracking over the running application: the data manager's message groups, activities,
// resources and queries, and the data model's detail pane and toast.

#include <functional>
#include <memory>

#include "ai/enrichment/activity_tracking.hpp"

namespace corvanta::desktop {

class DataManager;
class AppDataModel;

struct TrackingHostParts {
    DataManager* data = nullptr;
    AppDataModel* model = nullptr;
    // Logs the "track" gesture for the conversation; may be unset.
    std::function<void(const MessageThread&, TrackingOrigin)> recordTrackEvent;
};

// GUI thread. A published activity whose row the store did not take is withdrawn with its
// message group and the origin links written for it.
[[nodiscard]] std::shared_ptr<TrackingHost> trackingHostOver(TrackingHostParts parts);

}  // namespace corvanta::desktop
