#include "account/device_records.hpp"

#include <QJsonArray>

#include "cloud/cloud_json.hpp"

namespace corvanta::desktop {

namespace {

// The member under its snake-case key, else under its camel-case name.
QJsonValue deviceMember(const QJsonObject& o, const char* snake, const char* camel) {
    const QJsonValue v = o.value(QLatin1String(snake));
    if (!v.isUndefined() || camel == nullptr) {
        return v;
    }
    return o.value(QLatin1String(camel));
}

JsonError deviceKeyError(const char* key, const QString& why) {
    return JsonError{QLatin1Char('"') + QLatin1String(key) + QStringLiteral("\": ") + why};
}

template <class T, class Fn>
std::optional<JsonError> deviceRequired(const QJsonObject& o, const char* snake, const char* camel,
                                        Fn&& read, T& out) {
    const QJsonValue v = deviceMember(o, snake, camel);
    if (v.isUndefined() || v.isNull()) {
        return deviceKeyError(snake, QStringLiteral("required key missing"));
    }
    auto r = read(v);
    if (!r) {
        return deviceKeyError(snake, r.error().message);
    }
    out = std::move(*r);
    return std::nullopt;
}

template <class T, class Fn>
std::optional<JsonError> deviceOptional(const QJsonObject& o, const char* snake, const char* camel,
                                        Fn&& read, std::optional<T>& out) {
    const QJsonValue v = deviceMember(o, snake, camel);
    if (v.isUndefined() || v.isNull()) {
        out.reset();
        return std::nullopt;
    }
    auto r = read(v);
    if (!r) {
        return deviceKeyError(snake, r.error().message);
    }
    out = std::move(*r);
    return std::nullopt;
}

}  // namespace

JsonResult<DeviceCapabilities> readDeviceCapabilities(const QJsonValue& v) {
    if (!v.isObject()) {
        return std::unexpected(JsonError{QStringLiteral("not an object")});
    }
    const QJsonObject o = v.toObject();
    DeviceCapabilities c;
    std::optional<JsonError> e;
    if (!e) {
        e = deviceRequired(o, "os", nullptr, readText, c.os);
    }
    if (!e) {
        e = deviceRequired(o, "os_version", "osVersion", readText, c.osVersion);
    }
    if (!e) {
        e = deviceRequired(o, "chip", nullptr, readText, c.chip);
    }
    if (!e) {
        e = deviceRequired(o, "chip_generation", "chipGeneration", readText, c.chipGeneration);
    }
    if (!e) {
        e = deviceRequired(o, "gpu_cores", "gpuCores", readInteger, c.gpuCores);
    }
    if (!e) {
        e = deviceRequired(o, "neural_engine", "neuralEngine", readBool, c.neuralEngine);
    }
    if (!e) {
        e = deviceRequired(o, "total_memory_gb", "totalMemoryGb", readInteger, c.totalMemoryGb);
    }
    if (!e) {
        e = deviceRequired(o, "app_version", "appVersion", readText, c.appVersion);
    }
    if (e) {
        return std::unexpected(*e);
    }
    return c;
}

JsonResult<DeviceListItem> readDeviceListItem(const QJsonValue& v) {
    if (!v.isObject()) {
        return std::unexpected(JsonError{QStringLiteral("not an object")});
    }
    const QJsonObject o = v.toObject();
    DeviceListItem d;
    std::optional<JsonError> e;
    if (!e) {
        e = deviceRequired(o, "id", nullptr, readUuid, d.id);
    }
    if (!e) {
        e = deviceRequired(o, "name", nullptr, readText, d.name);
    }
    if (!e) {
        e = deviceRequired(o, "device_type", "deviceType", readText, d.deviceType);
    }
    if (!e) {
        e = deviceRequired(o, "status", nullptr, readText, d.status);
    }
    if (!e) {
        e = deviceOptional(o, "last_sync_at", "lastSyncAt", cloud::readCloudDate, d.lastSyncAt);
    }
    if (!e) {
        e = deviceRequired(o, "created_at", "createdAt", cloud::readCloudDate, d.createdAt);
    }
    if (!e) {
        e = deviceOptional(o, "push_platform", "pushPlatform", readText, d.pushPlatform);
    }
    if (e) {
        return std::unexpected(*e);
    }
    d.current = o.value(QStringLiteral("current")) == QJsonValue(true);
    if (auto c = readDeviceCapabilities(o.value(QStringLiteral("attributes")))) {
        d.capabilities = std::move(*c);
    }
    return d;
}

JsonResult<QList<DeviceListItem>> readDeviceList(const QJsonValue& v) {
    if (!v.isObject()) {
        return std::unexpected(JsonError{QStringLiteral("not an object")});
    }
    const QJsonObject o = v.toObject();
    const char* key = o.contains(QStringLiteral("items")) ? "items" : "data";
    const QJsonValue items = o.value(QLatin1String(key));
    if (!items.isArray()) {
        return std::unexpected(deviceKeyError(key, items.isUndefined()
                                                       ? QStringLiteral("required key missing")
                                                       : QStringLiteral("not an array")));
    }
    QList<DeviceListItem> out;
    const QJsonArray array = items.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        auto item = readDeviceListItem(array.at(i));
        if (!item) {
            return std::unexpected(JsonError{QLatin1Char('"') + QLatin1String(key) +
                                             QStringLiteral("[%1]\": ").arg(i) +
                                             item.error().message});
        }
        out.append(std::move(*item));
    }
    return out;
}

}  // namespace corvanta::desktop
