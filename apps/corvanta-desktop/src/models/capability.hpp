#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

#include "models/any_codable.hpp"
#include "models/capability_configuration.hpp"
#include "models/instant.hpp"
#include "models/json_fields.hpp"

namespace corvanta::desktop {

// One kind of data a source can sync (mail, calendar, contacts, ...), with that source's own
// configuration of it. The same capability id appears under several sources; `id` is its
// identity in lists, while equality compares every field.
struct Capability {
    QUuid id;
    QString name;
    QString slug;
    std::optional<QString> description;
    std::optional<Instant> createdAt;
    std::optional<SourceCapabilityConfiguration> configuration;
    // The values the source's link row keeps beside the configuration; the configuration may
    // carry its own, which are separate.
    std::optional<QString> topLevelSyncMethod;
    std::optional<qint64> topLevelRefreshIntervalSeconds;

    // The symbol shown for the capability, by its slug as stored (case-sensitive).
    [[nodiscard]] QString iconName() const;
    // Sort position of a slug compared lower-cased: mail, calendar, contacts, tasks, then every
    // other slug at the largest 64-bit value.
    static qint64 displayOrder(const QString& slug);

    friend bool operator==(const Capability&, const Capability&) = default;
};

// Keys "id", "name", "slug" (required), "description", "createdAt", "configuration",
// "syncMethod" and "refreshIntervalSeconds" (optional; null reads as absent). The configuration
// is read with the same coder, and a configuration that does not read fails the capability.
JsonResult<Capability> readCapability(const QJsonValue& v, const JsonCoder& coder);
QJsonObject writeCapability(const Capability& c, const JsonCoder& coder);

}  // namespace corvanta::desktop
