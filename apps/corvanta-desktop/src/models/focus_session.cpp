#include "models/focus_session.hpp"

#include <algorithm>
#include <cmath>

#include "models/channel.hpp"
#include "models/raw_values.hpp"

namespace corvanta::desktop {
namespace {

constexpr raw::RawTable<FocusSession::Status, 4> kFocusStatuses{{
    {FocusSession::Status::running, "running"},
    {FocusSession::Status::paused, "paused"},
    {FocusSession::Status::completed, "completed"},
    {FocusSession::Status::cancelled, "cancelled"},
}};

qint64 wholeSeconds(double seconds) {
    return static_cast<qint64>(std::trunc(seconds));
}

}  // namespace

QString toText(FocusSession::Status v) {
    return raw::rawOf(kFocusStatuses, v);
}
std::optional<FocusSession::Status> focusSessionStatusFromText(const QString& text) {
    return raw::fromRaw(kFocusStatuses, text);
}

qint64 FocusSession::elapsedSeconds(Instant now) const {
    if (status == Status::running) {
        const qint64 run =
            std::max<qint64>(0, wholeSeconds(now.secondsSince1970 - updatedAt.secondsSince1970));
        return run + durationSeconds.value_or(0);
    }
    if (durationSeconds) {
        return *durationSeconds;
    }
    if (endedAt) {
        return wholeSeconds(endedAt->secondsSince1970 - startedAt.secondsSince1970);
    }
    return 0;
}

QString formatElapsedSeconds(qint64 s) {
    const auto minutes = static_cast<long long>((s % 3600) / 60);
    const auto seconds = static_cast<long long>(s % 60);
    if (s < 3600) {
        return QString::asprintf("%02lld:%02lld", minutes, seconds);
    }
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(s / 3600), minutes,
                             seconds);
}

QString FocusSession::formattedElapsed(Instant now) const {
    return formatElapsedSeconds(elapsedSeconds(now));
}

JsonResult<FocusSession> readFocusSession(const QJsonValue& v, const JsonCoder& coder,
                                          Instant now) {
    auto r = JsonReader::open(v, coder);
    if (!r) {
        return std::unexpected(r.error());
    }
    const QJsonObject o = v.toObject();
    FocusSession s;
    s.id = r->uuid(QStringLiteral("id"));
    s.activityId = r->optUuid(QStringLiteral("activity_id"));
    s.status = r->optText(QStringLiteral("status"))
                   .and_then(focusSessionStatusFromText)
                   .value_or(FocusSession::Status::running);
    s.startedAt = readLenientDate(o.value(QStringLiteral("started_at"))).value_or(now);
    s.endedAt = readLenientDate(o.value(QStringLiteral("ended_at")));
    s.durationSeconds = r->optInteger(QStringLiteral("duration_seconds"));
    s.notes = r->optText(QStringLiteral("notes"));
    s.metadata = r->optional(QStringLiteral("metadata"), readAnyMap);
    s.createdAt = readLenientDate(o.value(QStringLiteral("created_at"))).value_or(now);
    s.updatedAt = readLenientDate(o.value(QStringLiteral("updated_at"))).value_or(now);
    return r->finish(std::move(s));
}

QJsonObject writeFocusSession(const FocusSession& s, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("id"), s.id);
    w.put(QStringLiteral("activity_id"), s.activityId);
    w.put(QStringLiteral("status"), toText(s.status));
    w.put(QStringLiteral("started_at"), s.startedAt);
    w.put(QStringLiteral("ended_at"), s.endedAt);
    w.put(QStringLiteral("duration_seconds"), s.durationSeconds);
    w.put(QStringLiteral("notes"), s.notes);
    if (s.metadata) {
        w.put(QStringLiteral("metadata"), writeAnyMap(*s.metadata));
    }
    w.put(QStringLiteral("created_at"), s.createdAt);
    w.put(QStringLiteral("updated_at"), s.updatedAt);
    return w.take();
}

}  // namespace corvanta::desktop
