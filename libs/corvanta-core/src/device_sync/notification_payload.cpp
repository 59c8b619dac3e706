#include "device_sync/notification_payload.hpp"

#include <array>

namespace corvanta_core::device_sync {

namespace {

constexpr std::array<Member<NotificationPayload>, 5> kMembers = {{
    {"notification_type", &NotificationPayload::notification_type, true},
    {"data_id", &NotificationPayload::data_id, true},
    {"connection_id", &NotificationPayload::connection_id, true},
    {"capability", &NotificationPayload::capability, true},
    {"change_type", &NotificationPayload::change_type, true},
}};

}  // namespace

const RecordForm<NotificationPayload>& notification_payload_form() {
    static const RecordForm<NotificationPayload> form{"struct NotificationPayload", kMembers};
    return form;
}

}  // namespace corvanta_core::device_sync
