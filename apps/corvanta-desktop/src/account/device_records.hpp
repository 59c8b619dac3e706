#pragma once

// The cloud's records of the account's devices: a device's capabilities, one entry of the
// device list and the list answer.

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "models/instant.hpp"
#include "models/json_fields.hpp"
#include "records/device_capabilities.hpp"

namespace corvanta::desktop {

// Reads the keys writeDeviceCapabilities writes; the camel-case names are read too.
[[nodiscard]] JsonResult<DeviceCapabilities> readDeviceCapabilities(const QJsonValue& v);

struct DeviceListItem {
    QUuid id;
    QString name;
    QString deviceType;
    QString status;
    std::optional<Instant> lastSyncAt;
    Instant createdAt;
    std::optional<QString> pushPlatform;
    // Only a JSON true is true.
    bool current = false;
    // From "attributes"; none when absent or unreadable.
    std::optional<DeviceCapabilities> capabilities;

    friend bool operator==(const DeviceListItem&, const DeviceListItem&) = default;
};
[[nodiscard]] JsonResult<DeviceListItem> readDeviceListItem(const QJsonValue& v);
// The list under "items", or under "data" when there is no "items".
[[nodiscard]] JsonResult<QList<DeviceListItem>> readDeviceList(const QJsonValue& v);

}  // namespace corvanta::desktop
