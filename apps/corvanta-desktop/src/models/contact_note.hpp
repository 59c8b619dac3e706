#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "models/instant.hpp"
#include "models/json_fields.hpp"

namespace corvanta::desktop {

// A note the user keeps on a contact. Identified by `id`; equal when every field is equal.
struct ContactNote {
    QUuid id;
    QUuid contactId;
    QUuid userId;
    std::optional<QString> title;
    QString content;
    std::optional<QString> noteType;
    QList<QString> tags;
    QList<QString> attachments;
    bool isPinned = false;
    std::optional<Instant> reminderDate;
    Instant createdAt;
    Instant updatedAt;
    QString status = QStringLiteral("active");

    friend bool operator==(const ContactNote&, const ContactNote&) = default;
};

size_t qHash(const ContactNote& n, size_t seed = 0);

// "id", "contactId", "userId" and "content" are required. Missing or null "tags" and
// "attachments" are empty, "isPinned" false, "status" "active", and "createdAt" and
// "updatedAt" `now`; a present value of the wrong kind still fails.
JsonResult<ContactNote> readContactNote(const QJsonValue& v, const JsonCoder& coder, Instant now);
QJsonObject writeContactNote(const ContactNote& n, const JsonCoder& coder);

}  // namespace corvanta::desktop
