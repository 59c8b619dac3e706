#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "models/instant.hpp"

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

}  // namespace corvanta::desktop
