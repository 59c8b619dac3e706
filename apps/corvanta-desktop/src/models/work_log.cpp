/*
 * Converts a WorkLog to and from its JSON object with snake_case keys. Reading is strict for ids,
 * text, numbers and metadata, whose errors come out through the reader's finish, but lenient for
 * dates, which are fetched from the object directly and cannot fail the record.
 */
#include "models/work_log.hpp"

#include "models/channel.hpp"

namespace corvanta::desktop {

JsonResult<WorkLog> readWorkLog(const QJsonValue& v, const JsonCoder& coder, Instant now) {
    auto r = JsonReader::open(v, coder);
    if (!r) {
        return std::unexpected(r.error());
    }
    const QJsonObject o = v.toObject();
    WorkLog log;
    log.id = r->uuid(QStringLiteral("id"));
    log.activityId = r->uuid(QStringLiteral("activity_id"));
    log.focusSessionId = r->optUuid(QStringLiteral("focus_session_id"));
    log.description = r->optText(QStringLiteral("description"));
    log.durationSeconds = r->optInteger(QStringLiteral("duration_seconds"));
    log.metadata = r->optional(QStringLiteral("metadata"), readAnyMap);
    // Bypasses the reader, so an unusable date becomes an absent one.
    log.startedAt = readLenientDate(o.value(QStringLiteral("started_at")));
    log.endedAt = readLenientDate(o.value(QStringLiteral("ended_at")));
    // Missing, null or unreadable gives the caller's now: "soon" in created_at reads as now.
    log.createdAt = readLenientDate(o.value(QStringLiteral("created_at"))).value_or(now);
    log.updatedAt = readLenientDate(o.value(QStringLiteral("updated_at"))).value_or(now);
    return r->finish(std::move(log));
}

QJsonObject writeWorkLog(const WorkLog& log, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("id"), log.id);
    w.put(QStringLiteral("activity_id"), log.activityId);
    w.put(QStringLiteral("focus_session_id"), log.focusSessionId);
    w.put(QStringLiteral("description"), log.description);
    w.put(QStringLiteral("duration_seconds"), log.durationSeconds);
    w.put(QStringLiteral("started_at"), log.startedAt);
    w.put(QStringLiteral("ended_at"), log.endedAt);
    // Converted by hand, hence the check here; an absent map writes no key, while an empty one is
    // still written.
    if (log.metadata) {
        w.put(QStringLiteral("metadata"), writeAnyMap(*log.metadata));
    }
    w.put(QStringLiteral("created_at"), log.createdAt);
    w.put(QStringLiteral("updated_at"), log.updatedAt);
    return w.take();
}

}  // namespace corvanta::desktop
