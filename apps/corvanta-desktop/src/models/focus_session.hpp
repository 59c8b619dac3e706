#pragma once

#include <QString>
#include <QUuid>
#include <optional>

#include "models/any_codable.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

// One timed stretch of focused work, usually on an activity.
struct FocusSession {
    enum class Status { running, paused, completed, cancelled };

    QUuid id;
    std::optional<QUuid> activityId;
    Status status = Status::running;
    Instant startedAt;
    std::optional<Instant> endedAt;
    // For a running session: the seconds accumulated before its current run.
    std::optional<qint64> durationSeconds;
    std::optional<QString> notes;
    std::optional<AnyMap> metadata;
    Instant createdAt;
    // For a running session: when its current run began.
    Instant updatedAt;

    // Whole seconds run as of `now`: a running session adds the (non-negative) seconds since
    // `updatedAt` to its stored duration; any other reports its stored duration, else the
    // seconds from start to end (negative when the end precedes the start), else 0.
    [[nodiscard]] qint64 elapsedSeconds(Instant now) const;
    // "mm:ss" below an hour, "h:mm:ss" from an hour on.
    [[nodiscard]] QString formattedElapsed(Instant now) const;

    friend bool operator==(const FocusSession&, const FocusSession&) = default;
};

QString toText(FocusSession::Status v);
std::optional<FocusSession::Status> focusSessionStatusFromText(const QString& text);

// Clock text of a count of seconds, quotient and remainder cut toward zero.
QString formatElapsedSeconds(qint64 seconds);

}  // namespace corvanta::desktop
