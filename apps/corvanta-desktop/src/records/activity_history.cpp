#include "records/activity_history.hpp"

#include "models/raw_values.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {
namespace {

constexpr raw::RawTable<ActivityHistory::ChangeType, 3> kHistoryChangeTypes{{
    {ActivityHistory::ChangeType::create, "create"},
    {ActivityHistory::ChangeType::update, "update"},
    {ActivityHistory::ChangeType::deleted, "delete"},
}};

// "2024-05-01T09:30:00Z" or "...+02:00": seconds and a zone, no fraction.
bool isWholeSecondInternetDate(const QString& text) {
    if (text.size() < 20 || text.contains(QLatin1Char('.'))) {
        return false;
    }
    return text.at(10) == QLatin1Char('T') || text.at(10) == QLatin1Char('t');
}

Instant historyDate(const QJsonValue& v, Instant now) {
    if (v.isString()) {
        const QString text = v.toString();
        if (!isWholeSecondInternetDate(text)) {
            return now;
        }
        return parseRfc3339(text).value_or(now);
    }
    if (v.isDouble()) {
        return Instant{v.toDouble()};
    }
    return now;
}

}  // namespace

const QUuid& ActivityHistory::schedulerUserId() {
    static const QUuid id = *parseUuid(QStringView(u"00000000-0000-0000-0000-000000000001"));
    return id;
}

bool ActivityHistory::isSchedulerEntry() const {
    const auto parsed = parseUuid(userId);
    return parsed && *parsed == schedulerUserId();
}

QString toText(ActivityHistory::ChangeType v) {
    return raw::rawOf(kHistoryChangeTypes, v);
}

std::optional<ActivityHistory::ChangeType> changeTypeFromRaw(const QString& text) {
    return raw::fromRaw(kHistoryChangeTypes, text);
}

ActivityHistory::ChangeType changeTypeLenient(const std::optional<QString>& text) {
    if (!text) {
        return ActivityHistory::ChangeType::update;
    }
    return changeTypeFromRaw(*text).value_or(ActivityHistory::ChangeType::update);
}

JsonResult<ActivityHistory> readActivityHistory(const QJsonValue& v, Instant now) {
    auto r = JsonReader::open(v, JsonCoder{});
    if (!r) {
        return std::unexpected(r.error());
    }
    const QJsonObject o = v.toObject();
    ActivityHistory h;
    h.id = r->uuid(QStringLiteral("id"));
    h.activityId = r->uuid(QStringLiteral("activity_id"));
    h.userId = uuidUpper(r->uuid(QStringLiteral("user_id")));
    h.fieldName = r->text(QStringLiteral("field_name"));
    h.oldValue = r->optText(QStringLiteral("old_value"));
    h.newValue = r->optText(QStringLiteral("new_value"));
    h.changeType = toText(changeTypeLenient(r->optText(QStringLiteral("change_type"))));
    h.createdAt = historyDate(o.value(QStringLiteral("created_at")), now);
    h.updatedAt = historyDate(o.value(QStringLiteral("updated_at")), now);
    return r->finish(std::move(h));
}

QJsonObject writeActivityHistory(const ActivityHistory& h) {
    JsonWriter w(JsonCoder{});
    w.put(QStringLiteral("id"), h.id);
    w.put(QStringLiteral("activity_id"), h.activityId);
    const auto user = parseUuid(h.userId);
    w.put(QStringLiteral("user_id"), user ? uuidUpper(*user) : h.userId);
    w.put(QStringLiteral("field_name"), h.fieldName);
    w.put(QStringLiteral("old_value"), h.oldValue);
    w.put(QStringLiteral("new_value"), h.newValue);
    w.put(QStringLiteral("change_type"), toText(changeTypeLenient(h.changeType)));
    w.put(QStringLiteral("created_at"), h.createdAt);
    w.put(QStringLiteral("updated_at"), h.updatedAt);
    return w.take();
}

}  // namespace corvanta::desktop
