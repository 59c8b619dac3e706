#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

#include "models/any_codable.hpp"
#include "models/instant.hpp"
#include "models/json_fields.hpp"

namespace corvanta::desktop {

// One stretch of work done on an activity.
struct WorkLog {
    QUuid id;
    QUuid activityId;
    std::optional<QUuid> focusSessionId;
    std::optional<QString> description;
    std::optional<qint64> durationSeconds;
    std::optional<Instant> startedAt;
    std::optional<Instant> endedAt;
    std::optional<AnyMap> metadata;
    Instant createdAt;
    Instant updatedAt;

    friend bool operator==(const WorkLog&, const WorkLog&) = default;
};

// Snake-case keys. Dates read as RFC 3339 text or seconds since 1970 whatever the coder; an
// unusable start or end is absent, an unusable "created_at" or "updated_at" is `now`. Only
// the identifiers and wrongly typed optional values fail the read.
JsonResult<WorkLog> readWorkLog(const QJsonValue& v, const JsonCoder& coder, Instant now);
QJsonObject writeWorkLog(const WorkLog& log, const JsonCoder& coder);

}  // namespace corvanta::desktop
