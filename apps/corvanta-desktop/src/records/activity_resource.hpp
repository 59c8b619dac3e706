#pragma once

#include <QString>
#include <QUuid>
#include <optional>

#include "models/instant.hpp"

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

}  // namespace corvanta::desktop
