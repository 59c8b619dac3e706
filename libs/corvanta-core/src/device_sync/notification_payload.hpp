#pragma once

// The plain (not sealed) payload of an Upsert frame whose entity type is "notification": what
// the relay tells the device happened, as a JSON object of five text members, or an array of the
// five values in member order.

#include "device_sync/record_json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::device_sync {

struct NotificationPayload {
    // "webhook", "connection_disconnect", "connection_destroy", or a kind that only asks the
    // device to pull again ("changeset", "dataset", "delete").
    std::string notification_type;
    // The channel of a webhook, the connection of a connection change.
    std::optional<std::string> data_id;
    std::optional<std::string> connection_id;
    std::optional<std::string> capability;
    std::optional<std::string> change_type;

    friend bool operator==(const NotificationPayload&, const NotificationPayload&) = default;
};

inline constexpr std::string_view kNotificationEntity = "notification";

// `notification_type` is required; every other member may be absent or null. The array form
// holds all five values.
[[nodiscard]] const RecordForm<NotificationPayload>& notification_payload_form();

}  // namespace corvanta_core::device_sync
