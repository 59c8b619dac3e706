#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

#include "models/instant.hpp"
#include "models/json_fields.hpp"

namespace corvanta::desktop {

// Something an activity points at: a message, a conversation, a contact, a document or a link.
struct ActivityResource {
    enum class ResourceType { message, thread, contact, document, link };

    QUuid id;
    QUuid activityId;
    ResourceType resourceType = ResourceType::link;
    // The referenced message, conversation or contact.
    std::optional<QUuid> resourceId;
    QString title;
    std::optional<QString> url;
    // Text as the writer gave it (JSON by convention).
    std::optional<QString> metadata;
    Instant createdAt;
    Instant updatedAt;

    friend bool operator==(const ActivityResource&, const ActivityResource&) = default;
};

QString toText(ActivityResource::ResourceType v);
// Exact raw text ("message", "thread", "contact", "document", "link"); any other is no value.
std::optional<ActivityResource::ResourceType> resourceTypeFromText(const QString& text);

// The JSON form: "resourceId", "url" and "metadata" optional (missing or null is absent, absent
// is not written); every other key required; the kind strict.
JsonResult<ActivityResource> readActivityResource(const QJsonValue& v, const JsonCoder& coder = {});
QJsonObject writeActivityResource(const ActivityResource& r, const JsonCoder& coder = {});

}  // namespace corvanta::desktop
