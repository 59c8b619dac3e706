#pragma once

// Tracking over the running application: the message groups, the data manager's activities,
// resources and queries, the stored messages and conversations, and the data model's detail pane
// and toast.

#include <functional>
#include <memory>

#include "ai/enrichment/activity_tracking.hpp"

namespace corvanta::desktop {

class DataManager;
class MessageGroupRows;
class MessageRows;
class ThreadRows;
class AppDataModel;

struct TrackingHostParts {
    DataManager* data = nullptr;
    AppDataModel* model = nullptr;
    // Logs the "track" gesture for the conversation; may be unset.
    std::function<void(const MessageThread&, TrackingOrigin)> recordTrackEvent;
    // The stored messages the drops read.
    std::shared_ptr<MessageRows> messages;
    // The stored conversations the drops read.
    std::shared_ptr<ThreadRows> threads;
    // The message groups the drops make, fill and withdraw.
    std::shared_ptr<MessageGroupRows> messageGroups;
};

// GUI thread. A published activity whose row the store did not take is withdrawn with its
// message group and the origin links written for it.
[[nodiscard]] std::shared_ptr<TrackingHost> trackingHostOver(TrackingHostParts parts);

}  // namespace corvanta::desktop
