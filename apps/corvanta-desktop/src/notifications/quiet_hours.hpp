#pragma once

#include <QSet>
#include <QSettings>
#include <QString>
#include <optional>

#include "models/calendar/calendar.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

class ChangeCenter;

inline const QString kQuietHoursHeldArrivalsChanged =
    QStringLiteral("notificationQuietHoursHeldArrivalsChanged");
inline const QString kFocusMessageFilterChanged = QStringLiteral("focusMessageFilterChanged");

// The daily window in which new messages raise no notification, and the count of messages
// held back meanwhile; read from the user defaults on every call.
class NotificationQuietHours {
  public:
    NotificationQuietHours(QSettings& settings, ChangeCenter* changes);

    // Start and end are minutes after local midnight, clamped into 0...1439; the start
    // minute is inside and the end minute outside; equal ends mean no window; start after end
    // spans midnight.
    [[nodiscard]] bool isActive(Instant at, const Calendar& calendar) const;
    void recordHeldArrivals(qint64 count);
    void resetHeldArrivals();
    [[nodiscard]] qint64 heldArrivals() const;

  private:
    QSettings& settings_;
    ChangeCenter* changes_;
};

// Which message sources may still notify during a system Focus.
struct FocusMessageFilter {
    bool mutesAllMessages = false;
    std::optional<QSet<QString>> allowedSourceSlugs;

    [[nodiscard]] bool isEmpty() const;
    // With a set, only a message whose lower-cased, non-empty slug is in it may notify.
    [[nodiscard]] bool allows(const std::optional<QString>& sourceSlug) const;

    friend bool operator==(const FocusMessageFilter&, const FocusMessageFilter&) = default;
};

// The Focus filter in the user defaults under "focusMessageFilter" (JSON); an empty filter is
// never stored.
class FocusFilterStore {
  public:
    FocusFilterStore(QSettings& settings, ChangeCenter* changes);

    void save(const FocusMessageFilter& filter);
    // None when absent, undecodable or empty.
    [[nodiscard]] std::optional<FocusMessageFilter> load() const;

  private:
    QSettings& settings_;
    ChangeCenter* changes_;
};

// Whether the morning briefing goes out now.
enum class BriefingDecision { wait, post, allClearSkip, missedWindowSkip };

struct BriefingInputs {
    Instant now;
    int minutesFromMidnight = 0;
    std::optional<QString> lastResolvedDay;
    int deckCount = 0;
    bool hasAdvisory = false;
    bool isQuiet = false;
};

// Wait before the briefing time and while quiet; within four hours after it, post when there
// is something to report, else skip; later, skip; once the day is resolved, wait.
BriefingDecision decideBriefing(const BriefingInputs& in, const Calendar& calendar);
// The briefing time on the clock of the instant's day (minutes clamped into 0...1439).
std::optional<Instant> briefingTarget(Instant now, int minutesFromMidnight,
                                      const Calendar& calendar);
// 08:00 on the clock of the next day: until when "Later" sets the briefing's card aside.
std::optional<Instant> briefingLaterUntil(Instant now, const Calendar& calendar);
// "2026-03-07" for the instant's local date; "0000-00-00" without one.
QString calendarDayKey(Instant at, const Calendar& calendar);

}  // namespace corvanta::desktop
