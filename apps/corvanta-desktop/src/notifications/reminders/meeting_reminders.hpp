#pragma once

#include <QList>
#include <QObject>
#include <QSettings>
#include <QString>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "live/change_center.hpp"
#include "live/scheduler.hpp"
#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/channel.hpp"
#include "models/instant.hpp"
#include "notifications/notification_delivery.hpp"

namespace corvanta::desktop {

// The reminder settings, read from the user defaults at every reconcile; an absent key gives
// its default, a stored lead below 0 reads as 15, an hour outside 0…23 as 9.
struct MeetingReminderSettings {
    bool remindersEnabled = true;
    qint64 leadMinutes = 15;
    bool joinEnabled = true;
    bool allDayEnabled = true;
    int allDayHour = 9;

    static MeetingReminderSettings read(const QSettings* settings);

    friend bool operator==(const MeetingReminderSettings&,
                           const MeetingReminderSettings&) = default;
};

// One reminder of the plan: when it fires and the request that shows it.
struct PlannedReminder {
    Instant fireDate;
    NotificationRequest request;
};

// Where the reminders read the account's events from.
class MeetingReminderSource {
  public:
    // The activities, or why they could not be read.
    using ActivitiesRead = std::expected<QList<Activity>, QString>;

    virtual ~MeetingReminderSource() = default;
    // Every stored activity of the open account (none while no account is open), answered on
    // the owner's thread; a failed read answers its failure, not an empty list.
    virtual void queryActivities(std::function<void(ActivitiesRead)> done) = 0;
    [[nodiscard]] virtual QList<Channel> channels() const = 0;
};

// Keeps the pending meeting reminders in step with the account's events: every rescan plans
// from scratch (a reminder a chosen number of minutes before each event, a join-now reminder
// two minutes before one with a conference link, a morning reminder for all-day events), keeps
// the 60 earliest and hands the centre only what changed: stale identifiers to remove and
// requests whose content or absolute fire date differs from the pending one. Rescans follow
// activity changes (250 ms later), settings changes (150 ms later), at once a wake from sleep
// and a clock or time-zone change, and the earliest planned moment (5 s after it, waiting an
// hour at most; one timer, re-armed by every plan). Owner's thread only.
class MeetingReminderService {
  public:
    // The start time of a timed event as its reminders' subtitle.
    using TimeText = std::function<QString(Instant, const Calendar&)>;

    struct Environment {
        NotificationDelivery* delivery = nullptr;
        Scheduler* scheduler = nullptr;
        // The user defaults; the defaults of every setting when null.
        QSettings* settings = nullptr;
        // Where "data.activities.updated" is posted; ChangeCenter::shared() when null.
        ChangeCenter* changes = nullptr;
        std::function<Instant()> now;
        std::function<Calendar()> calendar;
        // "h:mm a" in the user's locale when unset.
        TimeText timeText;
    };

    static constexpr qsizetype kMaxPending = 60;
    static constexpr double kSeriesWindowSeconds = 8 * 86400.0;
    static constexpr std::chrono::milliseconds kActivitiesDelay{250};
    static constexpr std::chrono::milliseconds kSettingsDelay{150};
    // How long after the earliest planned moment the plan is made again (past the centre's own
    // lateness in showing it), and the longest wait for it.
    static constexpr std::chrono::milliseconds kReplanAfterFire{5000};
    static constexpr std::chrono::milliseconds kLongestReplanWait{3'600'000};
    static const QString kLabel;
    static const QString kSnoozeLabel;

    explicit MeetingReminderService(Environment env);
    ~MeetingReminderService();
    MeetingReminderService(const MeetingReminderService&) = delete;
    MeetingReminderService& operator=(const MeetingReminderService&) = delete;

    // Registers the meeting categories, follows activity changes and plans once. Only the
    // first call has an effect.
    void start(std::shared_ptr<MeetingReminderSource> source);

    // Reads the activities and reconciles; a refresh overtaken by a later one does nothing, and
    // one whose read failed leaves the pending reminders as they are.
    void refresh();
    // A change of the user defaults: a rescan 150 ms later (later changes push it back).
    void settingsChanged();
    // A change of the stored activities: a rescan 250 ms later.
    void activitiesChanged();
    // A wake from sleep, a clock set or a time-zone change: a rescan now.
    void systemTimeChanged();
    // Reminds again m minutes before the start: the largest lead not above m that still lies
    // ahead of `now`; nothing when none does. For a repeating series master, of its next
    // occurrence. Ignores the settings.
    void snooze(const Activity& activity, qint64 minutes, Instant now);
    // Sign-out: refreshes and reconciles in flight are dropped, and a running replace adds
    // nothing more. The caller then removes the "corvanta.reminder." requests.
    void invalidate();
    // The same, then removes every pending and delivered "corvanta.reminder." request (the
    // snoozed and leave-by reminders too). The next rescan plans for the account then open.
    void signOut();

    // The plan in activity order: per activity its lead reminders (ascending), its join
    // reminder and its all-day reminder.
    static QList<PlannedReminder> planReminders(const QList<Activity>& activities,
                                                const QList<Channel>& channels, Instant now,
                                                const MeetingReminderSettings& settings,
                                                const Calendar& calendar,
                                                const TimeText& timeText = {});
    // Each repeating series master in its place once per occurrence starting within the next
    // eight days, at the occurrence's times and with the master's id; a master without one stays
    // as it is. Everything else unchanged.
    static QList<Activity> withOccurrences(const QList<Activity>& activities, Instant now,
                                           const Calendar& calendar);
    // The lead minutes: the activity's own popup reminders, else its channel's
    // "default_reminders", else the setting; without duplicates, ascending.
    static QList<qint64> leadMinutes(const Activity& activity, const QList<Channel>& channels,
                                     const MeetingReminderSettings& settings);
    // The trimmed conference text or location that resolves to a join action.
    static std::optional<QString> conferenceLink(const Activity& activity);
    // The meeting category of a reminder with `remaining` minutes to the start.
    static QString categoryIdentifier(bool hasConferenceLink, qint64 remainingMinutes);
    static QString leadBody(qint64 minutes, const std::optional<QString>& location);
    static QString joinBody(const QString& link, const std::optional<QString>& location);
    static QString allDayBody(const std::optional<QString>& location);

  private:
    void reconcile(const QList<Activity>& activities, const QList<Channel>& channels);
    void schedule(Scheduler::Handle& handle, std::chrono::milliseconds delay);
    // A rescan kReplanAfterFire after `moment` (at most kLongestReplanWait from `now` before).
    void scheduleReplan(Instant moment, Instant now);

    Environment env_;
    std::shared_ptr<MeetingReminderSource> source_;
    // Callbacks hold this weakly: they do nothing once the service is gone.
    std::shared_ptr<MeetingReminderService*> self_;
    quint64 refreshGeneration_ = 0;
    quint64 syncGeneration_ = 0;
    Scheduler::Handle activitiesTimer_ = 0;
    Scheduler::Handle settingsTimer_ = 0;
    Scheduler::Handle replanTimer_ = 0;
    ChangeCenter::Token activitiesToken_ = 0;
    QObject context_;
};

}  // namespace corvanta::desktop
