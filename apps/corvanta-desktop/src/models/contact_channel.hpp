#pragma once

#include <QHash>
#include <QString>
#include <QUuid>
#include <optional>

#include "models/any_codable.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

// Ties a contact to one synced channel under the provider's identifier of the person.
// Identified, compared and hashed by `id` alone.
struct ContactChannel {
    QUuid id;
    QUuid contactId;
    QUuid channelId;
    QString externalId;
    std::optional<QString> externalEtag;
    bool isPrimary = false;
    std::optional<Instant> lastSyncedAt;
    // Carried to and from the core by the data layer.
    std::optional<AnyMap> metadata;
    Instant createdAt;
    Instant updatedAt;
    QString status = QStringLiteral("active");

    friend bool operator==(const ContactChannel& a, const ContactChannel& b) {
        return a.id == b.id;
    }
};

inline size_t qHash(const ContactChannel& link, size_t seed = 0) {
    return qHash(link.id, seed);
}

}  // namespace corvanta::desktop
