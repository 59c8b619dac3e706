#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <optional>

#include "models/instant.hpp"

namespace corvanta::desktop {

// One person of the address book. Identified by `id`; equal when every field is equal.
struct Contact {
    QUuid id;
    std::optional<QUuid> userId;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> middleName;
    std::optional<QString> nickname;
    std::optional<QString> title;
    std::optional<QString> company;
    std::optional<QString> department;
    std::optional<QString> jobTitle;
    std::optional<QString> email;
    std::optional<QString> emailSecondary;
    std::optional<QString> phone;
    std::optional<QString> phoneMobile;
    std::optional<QString> phoneWork;
    std::optional<QString> phoneHome;
    std::optional<QString> fax;
    std::optional<QString> addressStreet;
    std::optional<QString> addressCity;
    std::optional<QString> addressState;
    std::optional<QString> addressZip;
    std::optional<QString> addressCountry;
    std::optional<QString> website;
    std::optional<QString> linkedIn;
    std::optional<QString> twitter;
    std::optional<QString> facebook;
    std::optional<QString> instagram;
    std::optional<Instant> birthday;
    std::optional<Instant> anniversary;
    std::optional<QString> relationship;
    QList<QString> tags;
    QList<QString> groups;
    bool isFavorite = false;
    bool isArchived = false;
    std::optional<Instant> lastContactedAt;
    std::optional<QString> contactFrequency;
    std::optional<Instant> nextFollowUp;
    std::optional<QString> source;
    std::optional<QString> referredBy;
    std::optional<QString> notes;
    std::optional<QString> avatarUrl;
    Instant createdAt;
    Instant updatedAt;
    QString status = QStringLiteral("active");
    std::optional<Instant> lastSyncedAt;

    // The non-empty first, middle and last names joined by one space (untrimmed); else the
    // email when present (even empty); else the phone when present; else "Unknown Contact".
    [[nodiscard]] QString displayName() const;
    // The first grapheme of the first and of the last name, upper-cased; "?" when neither.
    [[nodiscard]] QString initials() const;
    // The non-empty address parts joined by ", "; nothing when none.
    [[nodiscard]] std::optional<QString> formattedAddress() const;
    // The core's address keys of `email` and `emailSecondary`, unusable ones and repeats
    // dropped.
    [[nodiscard]] QList<QString> canonicalEmails() const;
    // The fields under the provider's write-back keys: texts trimmed, and a field that is
    // absent or trims to nothing written as "" only with `includeCleared`; "birthday" as
    // double seconds since 1970 when present. Values are QString or double.
    [[nodiscard]] QMap<QString, QVariant> providerPayload(bool includeCleared) const;

    friend bool operator==(const Contact&, const Contact&) = default;
};

// The write-back keys under which `after` carries another value than `before`.
[[nodiscard]] QSet<QString> changedProviderPayloadKeys(const Contact& before, const Contact& after);

}  // namespace corvanta::desktop
