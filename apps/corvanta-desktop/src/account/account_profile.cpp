#include "account/account_profile.hpp"

#include "cloud/cloud_json.hpp"

namespace corvanta::desktop {

namespace {

QJsonValue profileMember(const QJsonObject& o, const char* snake, const char* camel) {
    const QJsonValue v = o.value(QLatin1String(snake));
    return v.isUndefined() && camel != nullptr ? o.value(QLatin1String(camel)) : v;
}

template <class T, class Fn>
std::optional<JsonError> profileRead(const QJsonObject& o, const char* snake, const char* camel,
                                     bool required, Fn&& read, std::optional<T>& out) {
    const QJsonValue v = profileMember(o, snake, camel);
    if (v.isUndefined() || v.isNull()) {
        if (required) {
            return JsonError{QLatin1Char('"') + QLatin1String(snake) +
                             QStringLiteral("\": required key missing")};
        }
        return std::nullopt;
    }
    auto r = read(v);
    if (!r) {
        return JsonError{QLatin1Char('"') + QLatin1String(snake) + QStringLiteral("\": ") +
                         r.error().message};
    }
    out = std::move(*r);
    return std::nullopt;
}

}  // namespace

JsonResult<Account> readAccount(const QJsonValue& v) {
    if (!v.isObject()) {
        return std::unexpected(JsonError{QStringLiteral("not an object")});
    }
    const QJsonObject o = v.toObject();
    std::optional<QUuid> id;
    std::optional<QString> email;
    Account a;
    std::optional<JsonError> e = profileRead(o, "id", nullptr, true, readUuid, id);
    if (!e) {
        e = profileRead(o, "email", nullptr, true, readText, email);
    }
    if (!e) {
        e = profileRead(o, "first_name", "firstName", false, readText, a.firstName);
    }
    if (!e) {
        e = profileRead(o, "last_name", "lastName", false, readText, a.lastName);
    }
    if (!e) {
        e = profileRead(o, "deleted_at", "deletedAt", false, cloud::readCloudDate, a.deletedAt);
    }
    if (!e) {
        e = profileRead(o, "scheduled_purge_at", "scheduledPurgeAt", false, cloud::readCloudDate,
                        a.scheduledPurgeAt);
    }
    if (e) {
        return std::unexpected(*e);
    }
    a.id = *id;
    a.email = *email;
    return a;
}

JsonResult<AccountDeletionSchedule> readAccountDeletionSchedule(const QJsonValue& v) {
    if (!v.isObject()) {
        return std::unexpected(JsonError{QStringLiteral("not an object")});
    }
    const QJsonObject o = v.toObject();
    std::optional<Instant> deleted;
    std::optional<Instant> purge;
    std::optional<qint64> days;
    std::optional<JsonError> e =
        profileRead(o, "deleted_at", "deletedAt", true, cloud::readCloudDate, deleted);
    if (!e) {
        e = profileRead(o, "scheduled_purge_at", "scheduledPurgeAt", true, cloud::readCloudDate,
                        purge);
    }
    if (!e) {
        e = profileRead(o, "grace_period_days", "gracePeriodDays", true, readInteger, days);
    }
    if (e) {
        return std::unexpected(*e);
    }
    return AccountDeletionSchedule{*deleted, *purge, *days};
}

}  // namespace corvanta::desktop
