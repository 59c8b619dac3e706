#pragma once

// Message groups: a user's own ordered collections of messages, which other records refer to as
// one item (an activity's `message_group_id`). Membership is one row per (group, message) with
// an explicit position. Times are seconds since the Unix epoch.
//
// Group observers receive the complete current list for their filter after every write to the
// groups, on the writer's thread with no lock of the core held. Membership changes do not
// notify them: a group's record does not change when its members do.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_core {

struct MessageGroup {
    std::string id;
    std::string source_id;
    std::string title;
    double created_at = 0;
    // "active", or "deleted" for a tombstone.
    std::string status = "active";
    double updated_at = 0;

    friend bool operator==(const MessageGroup&, const MessageGroup&) = default;
};

// Listed newest `created_at` first, then by id.
struct MessageGroupFilter {
    // Absent: every group, tombstones included.
    std::optional<std::string> status;
};

class MessageGroupObserver {
  public:
    virtual ~MessageGroupObserver() = default;
    virtual void on_change(std::vector<MessageGroup> snapshot) = 0;
};

// One message of a group; members are listed by position, then message id.
struct MessageGroupMember {
    std::string message_group_id;
    std::string message_id;
    std::int64_t position = 0;

    friend bool operator==(const MessageGroupMember&, const MessageGroupMember&) = default;
};

}  // namespace corvanta_core
