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

namespace corvanta::desktop {

struct DeviceCapabilities {
    QString os;
    QString osVersion;
    QString chip;
    QString chipGeneration;
    qint64 gpuCores = 0;
    bool neuralEngine = false;
    qint64 totalMemoryGb = 0;
    QString appVersion;

    // This computer: "linux", the distribution's version, the CPU architecture, no GPU cores
    // counted, no neural engine, the memory in whole GiB, and `appVersion`.
    [[nodiscard]] static DeviceCapabilities current(const QString& appVersion);

    friend bool operator==(const DeviceCapabilities&, const DeviceCapabilities&) = default;
};
// Keys "os", "os_version", "chip", "chip_generation", "gpu_cores", "neural_engine",
// "total_memory_gb", "app_version" (the camel-case names are read too).
[[nodiscard]] QJsonObject writeDeviceCapabilities(const DeviceCapabilities& c);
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
