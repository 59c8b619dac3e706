/*
 * Turns a session's stored times into whole elapsed seconds and those into clock text, and maps
 * its status to and from text through one table. The caller passes in the current time; no clock
 * is read here.
 */
#include "models/focus_session.hpp"

#include <algorithm>
#include <cmath>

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
    // Cut toward zero, not rounded: 30.9 gives 30 and -75.5 gives -75.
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
        // Clamped before the stored duration is added, so an updatedAt later than now cannot eat
        // into time already accumulated.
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
    // Negative counts take this branch too.
    if (s < 3600) {
        return QString::asprintf("%02lld:%02lld", minutes, seconds);
    }
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(s / 3600), minutes,
                             seconds);
}

QString FocusSession::formattedElapsed(Instant now) const {
    return formatElapsedSeconds(elapsedSeconds(now));
}

}  // namespace corvanta::desktop
