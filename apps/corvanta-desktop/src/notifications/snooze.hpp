#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/instant.hpp"
#include "models/message.hpp"
#include "notifications/notification_center.hpp"
#include "notifications/notification_scheme.hpp"

namespace corvanta::desktop {

// The snooze choices, in menu order.
enum class SnoozePreset { laterToday, tomorrow, thisWeekend, nextWeek, custom };

inline constexpr SnoozePreset kAllSnoozePresets[] = {
    SnoozePreset::laterToday, SnoozePreset::tomorrow, SnoozePreset::thisWeekend,
    SnoozePreset::nextWeek, SnoozePreset::custom};

QString snoozePresetTitle(SnoozePreset preset);
// When a snooze chosen at `now` ends: three hours on; the next calendar day at 09:00; the
// first Saturday (or Monday) 09:00 strictly after `now`. None for `custom` or where the
// calendar has no such time.
std::optional<Instant> snoozeWakeDate(SnoozePreset preset, Instant now, const Calendar& calendar);

// The notification that tells a snoozed message or activity is back. Its identifier is
// "corvanta.snooze.<kind>.<UUID in upper case>"; scheduling again replaces it.
class SnoozeWakeScheduler {
  public:
    enum class Kind { message, activity };

    SnoozeWakeScheduler(NotificationCenter& center, NotificationCategoryRegistry& registry);

    static QString kindText(Kind kind);
    static QString identifier(Kind kind, const QUuid& id);

    // Registers the wake-up category, removes the item's pending wake-up and, when `until` is
    // later than `now`, adds one that fires then. `done` runs once the centre answered (or at
    // once when nothing was added).
    void schedule(Kind kind, const QUuid& id, const QString& title, Instant until, Instant now,
                  std::function<void()> done = {});
    void cancel(Kind kind, const QUuid& id);

    // At launch: a wake-up for every stored item whose snooze ends after `now`.
    void rebuild(const QList<Message>& messages, const QList<Activity>& activities, Instant now);

  private:
    NotificationCenter& center_;
    NotificationCategoryRegistry& registry_;
};

}  // namespace corvanta::desktop
