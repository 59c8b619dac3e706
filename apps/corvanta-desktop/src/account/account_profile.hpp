#pragma once

// The account as the cloud describes it, and the schedule of a requested deletion.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>
#include <optional>

#include "models/instant.hpp"
#include "models/json_fields.hpp"

namespace corvanta::desktop {

struct Account {
    QUuid id;
    QString email;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<Instant> deletedAt;
    std::optional<Instant> scheduledPurgeAt;

    // Both the request and the purge date are known.
    [[nodiscard]] bool isPendingDeletion() const { return deletedAt && scheduledPurgeAt; }

    friend bool operator==(const Account&, const Account&) = default;
};
[[nodiscard]] JsonResult<Account> readAccount(const QJsonValue& v);

struct AccountDeletionSchedule {
    Instant deletedAt;
    Instant scheduledPurgeAt;
    qint64 gracePeriodDays = 0;

    friend bool operator==(const AccountDeletionSchedule&,
                           const AccountDeletionSchedule&) = default;
};
[[nodiscard]] JsonResult<AccountDeletionSchedule> readAccountDeletionSchedule(const QJsonValue& v);

}  // namespace corvanta::desktop
