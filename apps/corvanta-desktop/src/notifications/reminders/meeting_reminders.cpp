/*
 * Plans the notifications for upcoming meetings and keeps the pending ones in step with that plan.
 * A change of activities, settings or system time leads to refresh(), which reads the activities
 * and passes them to reconcile(); there series are expanded, planReminders() builds the requests,
 * and the difference from what is pending goes to the delivery. Two generation counters let later
 * work overtake earlier work still under way. A timer runs the whole cycle again after the
 * earliest planned moment. Snoozed reminders go out through snooze(), outside the plan, and
 * reconcile() leaves them alone.
 */
#include "notifications/reminders/meeting_reminders.hpp"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QSet>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

#include "calendar/recurrence_expansion.hpp"
#include "models/uuid_text.hpp"
#include "notifications/notification_scheme.hpp"
#include "notifications/notifications_log.hpp"
#include "notifications/reminders/conference_links.hpp"

namespace corvanta::desktop {

namespace {

namespace s = notification_scheme;

const QString kRemindersEnabledKey = QStringLiteral("meetingRemindersEnabled");
const QString kLeadMinutesKey = QStringLiteral("meetingReminderLeadMinutes");
const QString kJoinEnabledKey = QStringLiteral("joinReminderEnabled");
const QString kAllDayEnabledKey = QStringLiteral("allDayReminderEnabled");
const QString kAllDayHourKey = QStringLiteral("allDayReminderHourOfDay");
const QString kJoinPrefix = QStringLiteral("corvanta.reminder.join.");
const QString kAllDayPrefix = QStringLiteral("corvanta.reminder.allday.");
const QString kSnoozedPrefix = QStringLiteral("corvanta.reminder.snooze.");
const QString kLeaveBy = QStringLiteral("corvanta.reminder.leaveby");
const QString kSubtypeJoin = QStringLiteral("join_now");
const QString kSubtypeAllDay = QStringLiteral("all_day");
const QString kSubtypeSnooze = QStringLiteral("snooze");
// This lead, the "2 minutes" in joinBody() and the test for a lead of 2 in planReminders()
// describe the same moment and must change together.
constexpr double kJoinLeadSeconds = 120.0;

// Missing settings or a missing key mean on: a reminder kind is off only once a false value has
// been stored.
bool reminderBool(const QSettings* settings, const QString& key) {
    return settings == nullptr || !settings->contains(key) || settings->value(key).toBool();
}

std::optional<qint64> reminderInteger(const QSettings* settings, const QString& key) {
    if (settings == nullptr || !settings->contains(key)) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 v = settings->value(key).toLongLong(&ok);
    return ok ? std::optional(v) : std::nullopt;
}

// The non-negative minutes of the popup entries; none when nothing is left.
std::optional<QList<qint64>> reminderPopupMinutes(const QList<ActivityReminder>& reminders) {
    QList<qint64> out;
    for (const auto& r : reminders) {
        if (r.method.toLower() == u"popup" && r.minutesBefore >= 0) {
            out.append(r.minutesBefore);
        }
    }
    // None, not an empty list, is what sends leadMinutes() to its next source. An activity whose
    // entries are all of another method therefore falls back to the channel defaults.
    return out.isEmpty() ? std::nullopt : std::optional(out);
}

std::optional<qint64> reminderWholeNumber(const QJsonValue& v) {
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    // The bound lies just under 2^53, up to which a double holds every whole number, so the
    // conversion below is exact. 10.0 passes, 10.5 does not.
    if (std::floor(d) != d || std::fabs(d) > 9.0e15) {
        return std::nullopt;
    }
    return qint64(d);
}

// The channel's "default_reminders": a list of dictionaries, each with an integer
// "minutes_before" (else skipped) and a "method" text (popup when absent or not text).
std::optional<QList<ActivityReminder>> reminderChannelDefaults(const Activity& a,
                                                               const QList<Channel>& channels) {
    if (!a.channelId) {
        return std::nullopt;
    }
    const auto channel = std::find_if(channels.cbegin(), channels.cend(),
                                      [&a](const Channel& c) { return c.id == *a.channelId; });
    if (channel == channels.cend() || !channel->metadata) {
        return std::nullopt;
    }
    const auto value = channel->metadata->constFind(QStringLiteral("default_reminders"));
    if (value == channel->metadata->constEnd() || !value->value().isArray()) {
        return std::nullopt;
    }
    const QJsonArray list = value->value().toArray();
    QList<ActivityReminder> out;
    for (const QJsonValue& entry : list) {
        if (!entry.isObject()) {
            return std::nullopt;  // not a list of dictionaries
        }
        const QJsonObject o = entry.toObject();
        const auto minutes = reminderWholeNumber(o.value(QStringLiteral("minutes_before")));
        if (!minutes) {
            continue;
        }
        const QJsonValue method = o.value(QStringLiteral("method"));
        // Other methods are kept here too; leadMinutes() filters them out with
        // reminderPopupMinutes().
        out.append({method.isString() ? method.toString() : QStringLiteral("popup"), *minutes});
    }
    return out.isEmpty() ? std::nullopt : std::optional(out);
}

QString reminderLocalTime(Instant t, const Calendar& calendar) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(
        qint64(std::llround(t.secondsSince1970 * 1000.0)), calendar.timeZone);
    // The application's clock pattern "h:mm a" in the user's locale: no seconds, which the
    // short format of some locales carries.
    return QLocale().toString(local.time(), QStringLiteral("h:mm AP"));
}

QString reminderLocationSuffix(const std::optional<QString>& location) {
    return location && !location->isEmpty() ? QStringLiteral(" \u2022 ") + *location : QString();
}

// What differs between a lead, join, all-day and snoozed reminder. reminderRequest() takes the
// rest from the activity, so the kinds share one layout of title, thread and user info.
struct ReminderKind {
    QString identifier;
    QString body;
    Instant fireDate;
    std::optional<QString> subtype;
    InterruptionLevel level = InterruptionLevel::active;
};

NotificationRequest reminderRequest(const ReminderKind& kind, const Activity& a,
                                    const std::optional<QString>& link, Instant now,
                                    const Calendar& calendar,
                                    const MeetingReminderService::TimeText& timeText) {
    const QString uuid = uuidUpper(a.id);
    NotificationRequest r;
    r.identifier = kind.identifier;
    r.title = a.title;
    r.subtitle = a.isAllDay ? QStringLiteral("All day")
                            : (timeText ? timeText(a.startTime, calendar)
                                        : reminderLocalTime(a.startTime, calendar));
    r.body = kind.body;
    r.interruptionLevel = kind.level;
    // The thread is named after the activity, so its reminders of all kinds carry the same thread
    // identifier.
    r.threadIdentifier = QStringLiteral("corvanta-reminder-") + uuid;
    // Whole minutes left at the moment the reminder shows, not at planning time: they decide which
    // snooze choices still make sense. A reminder at 09:50 for a 10:00 start gives 10; an all-day
    // reminder shown after the start of its day gives a negative number.
    const qint64 remaining =
        std::llround((a.startTime.secondsSince1970 - kind.fireDate.secondsSince1970) / 60.0);
    r.categoryIdentifier = MeetingReminderService::categoryIdentifier(link.has_value(), remaining);
    r.userInfo.insert(s::kActivityId, uuid);
    r.userInfo.insert(s::kType, s::kTypeMeetingReminder);
    if (kind.subtype) {
        r.userInfo.insert(s::kSubtype, *kind.subtype);
    }
    if (link) {
        r.userInfo.insert(s::kConferenceUrl, *link);
        const QUrl url(*link, QUrl::StrictMode);
        if (url.isValid()) {
            if (const auto provider = ConferenceProvider::detect(url)) {
                r.userInfo.insert(QStringLiteral("richAttachmentConferenceProvider"), provider->id);
            }
        }
    }
    if (a.source) {
        r.userInfo.insert(QStringLiteral("richAttachmentProviderSlug"), a.source->slug);
    }
    if (a.location && !a.location->isEmpty()) {
        r.userInfo.insert(QStringLiteral("richAttachmentLocation"), *a.location);
    }
    // The delay is at least one second because a lead reminder may be planned for exactly now. The
    // date keeps the true moment, which reconcile() reads later to tell whether a pending reminder
    // is due.
    r.trigger = NotificationTrigger{
        .seconds = std::max(kind.fireDate.secondsSince1970 - now.secondsSince1970, 1.0),
        .date = kind.fireDate};
    return r;
}

// A master carries the rule and names no other event as its series. An occurrence stored on its
// own has a recurring event id and is planned like a single event.
bool reminderIsSeriesMaster(const Activity& a) {
    return a.recurrenceRule && !a.recurrenceRule->isEmpty() &&
           (!a.recurringEventId || a.recurringEventId->isEmpty());
}

// Finds the given hour on the day the event starts, in the event's own time zone when it has a
// valid one. Without that, an all-day event from a distant zone could be placed on the
// neighbouring day.
std::optional<Instant> reminderAllDayFire(const Activity& a, int hour, const Calendar& base) {
    Calendar calendar = base;
    if (a.timezone) {
        const QTimeZone zone(a.timezone->toUtf8());
        if (zone.isValid()) {
            calendar.timeZone = zone;
        }
    }
    const auto dayStart = calendar.startOfDay(a.startTime);
    if (!dayStart) {
        return std::nullopt;
    }
    const int h = std::clamp(hour, 0, 23);
    if (const auto day = calendar.date(*dayStart)) {
        // Asking for the clock time keeps the hour right on a day the clocks change, where adding
        // hours to the start of the day would be off by the shift. The sum below serves only when
        // the calendar gives no such instant.
        if (const auto at = calendar.instant(*day, QTime(h, 0, 0))) {
            return at;
        }
    }
    return Instant{dayStart->secondsSince1970 + h * 3600.0};
}

}  // namespace

const QString MeetingReminderService::kLabel = QStringLiteral("MeetingReminder");
const QString MeetingReminderService::kSnoozeLabel = QStringLiteral("MeetingReminder snooze");

// A stored value that is not a number or is out of range leaves the structure's default in place:
// an hour of 24 or a lead of -5 is ignored, not clamped.
MeetingReminderSettings MeetingReminderSettings::read(const QSettings* settings) {
    MeetingReminderSettings out;
    out.remindersEnabled = reminderBool(settings, kRemindersEnabledKey);
    out.joinEnabled = reminderBool(settings, kJoinEnabledKey);
    out.allDayEnabled = reminderBool(settings, kAllDayEnabledKey);
    if (const auto lead = reminderInteger(settings, kLeadMinutesKey); lead && *lead >= 0) {
        out.leadMinutes = *lead;
    }
    if (const auto hour = reminderInteger(settings, kAllDayHourKey);
        hour && *hour >= 0 && *hour <= 23) {
        out.allDayHour = int(*hour);
    }
    return out;
}

QList<qint64> MeetingReminderService::leadMinutes(const Activity& activity,
                                                  const QList<Channel>& channels,
                                                  const MeetingReminderSettings& settings) {
    // The first source with a usable popup entry wins outright: the activity's own reminders, then
    // its channel's defaults, then the user's setting. The lists are not merged.
    std::optional<QList<qint64>> minutes;
    if (activity.reminders) {
        minutes = reminderPopupMinutes(*activity.reminders);
    }
    if (!minutes) {
        if (const auto defaults = reminderChannelDefaults(activity, channels)) {
            minutes = reminderPopupMinutes(*defaults);
        }
    }
    QList<qint64> out = minutes.value_or(QList<qint64>{settings.leadMinutes});
    // Sorting puts duplicates side by side for std::unique, so 10, 5, 10 becomes 5, 10. Each lead
    // forms part of a reminder's identifier, so a repeated one would plan the same reminder twice.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::optional<QString> MeetingReminderService::conferenceLink(const Activity& activity) {
    // The conference field goes first; the location counts when it is itself a link that can be
    // joined. The trimmed text is what ends up in the user info.
    for (const auto& text : {activity.conferenceUrl, activity.location}) {
        if (text && ConferenceJoinAction::resolve(text)) {
            return text->trimmed();
        }
    }
    return std::nullopt;
}

QString MeetingReminderService::categoryIdentifier(bool hasConferenceLink,
                                                   qint64 remainingMinutes) {
    // Counts the snooze leads that still lie ahead when the reminder shows. With two of them
    // shorter than the remaining time the category ends in ".s2"; with none it is the plain name.
    // The comparison is strict, since a lead equal to the remaining time would fire at once.
    qint64 k = 0;
    for (const int lead : s::kSnoozeLeadMinutes) {
        if (lead < remainingMinutes) {
            ++k;
        }
    }
    const QString base =
        hasConferenceLink ? s::kMeetingReminderCategory : s::kMeetingReminderNoJoinCategory;
    return k == 0 ? base : base + QStringLiteral(".s%1").arg(k);
}

QString MeetingReminderService::leadBody(qint64 minutes, const std::optional<QString>& location) {
    QString body;
    if (minutes == 0) {
        body = QStringLiteral("Starting now");
    } else if (minutes == 1) {
        body = QStringLiteral("Starts in 1 minute");
    } else {
        body = QStringLiteral("Starts in %1 minutes").arg(minutes);
    }
    return body + reminderLocationSuffix(location);
}

QString MeetingReminderService::joinBody(const QString& link,
                                         const std::optional<QString>& location) {
    QString body = QStringLiteral("Starts in 2 minutes");
    const QUrl url(link, QUrl::StrictMode);
    const auto provider = url.isValid() ? ConferenceProvider::detect(url) : std::nullopt;
    body += QStringLiteral(" \u2014 ") +
            (provider ? provider->actionTitle : QStringLiteral("Join now"));
    return body + reminderLocationSuffix(location);
}

QString MeetingReminderService::allDayBody(const std::optional<QString>& location) {
    return QStringLiteral("All-day event today") + reminderLocationSuffix(location);
}

// Replaces each series master by one copy per occurrence in the window, so planReminders() need
// not know about recurrence. The copies differ from the master in start and end alone and keep its
// id, which is why reconcile() has to drop repeated identifiers.
QList<Activity> MeetingReminderService::withOccurrences(const QList<Activity>& activities,
                                                        Instant now, const Calendar& calendar) {
    if (std::none_of(activities.cbegin(), activities.cend(), reminderIsSeriesMaster)) {
        return activities;
    }
    const DateInterval window{now, Instant{now.secondsSince1970 + kSeriesWindowSeconds}};
    QHash<QUuid, QList<CalendarEvent>> bySeries;
    for (auto& o : CalendarRecurrenceExpansion::occurrences(activities, window, calendar)) {
        bySeries[o.baseActivity->id].append(std::move(o.event));
    }
    QList<Activity> out;
    for (const auto& a : activities) {
        const auto series = bySeries.constFind(a.id);
        // A master without an occurrence in the window stays in the list with its own times; the
        // time tests in planReminders() then decide about it.
        if (!reminderIsSeriesMaster(a) || series == bySeries.constEnd()) {
            out.append(a);
            continue;
        }
        for (const auto& occurrence : *series) {
            Activity copy = a;
            copy.startTime = occurrence.startTime;
            copy.endTime = occurrence.endTime;
            out.append(std::move(copy));
        }
    }
    return out;
}

// Builds the requests from its arguments alone, without touching the delivery or any stored state.
// The result is in activity order and may repeat identifiers; sorting, dropping repeats and
// cutting to the limit are left to reconcile().
QList<PlannedReminder> MeetingReminderService::planReminders(
    const QList<Activity>& activities, const QList<Channel>& channels, Instant now,
    const MeetingReminderSettings& settings, const Calendar& calendar, const TimeText& timeText) {
    QList<PlannedReminder> plan;
    const auto add = [&](const ReminderKind& kind, const Activity& a,
                         const std::optional<QString>& link) {
        plan.append({kind.fireDate, reminderRequest(kind, a, link, now, calendar, timeText)});
    };
    for (const auto& a : activities) {
        if (a.type != Activity::ActivityType::event || a.status == Activity::Status::cancelled ||
            a.status == Activity::Status::deleted) {
            continue;
        }
        const QList<qint64> leads = leadMinutes(a, channels, settings);
        const QString uuid = uuidUpper(a.id);
        const std::optional<QString> link = conferenceLink(a);
        if (settings.remindersEnabled) {
            for (const qint64 d : leads) {
                // For a start at 10:00 with leads of 5 and 10 the moments are 09:55 and 09:50. At
                // 09:52 the second has passed and only the first is planned.
                const Instant fire{a.startTime.secondsSince1970 - 60.0 * double(d)};
                if (fire >= now) {
                    // The lead is part of the identifier so that several reminders of one activity
                    // can be pending together. The join and all-day kinds have one each and need
                    // no such suffix.
                    add({s::kReminderPrefix + uuid + QStringLiteral(".l%1").arg(d),
                         leadBody(d, a.location), fire, std::nullopt, InterruptionLevel::active},
                        a, link);
                }
            }
        }
        // A lead of 2 minutes already falls on the join moment, so the join reminder would double
        // it. With lead reminders switched off nothing covers that moment, and the join reminder
        // stands.
        const bool joinWanted =
            settings.joinEnabled && !(settings.remindersEnabled && leads.contains(2));
        if (joinWanted && link) {
            const Instant fire{a.startTime.secondsSince1970 - kJoinLeadSeconds};
            if (fire > now) {
                add({kJoinPrefix + uuid, joinBody(*link, a.location), fire, kSubtypeJoin,
                     a.isAllDay ? InterruptionLevel::active : InterruptionLevel::timeSensitive},
                    a, link);
            }
        }
        if (settings.allDayEnabled && a.isAllDay) {
            const auto fire = reminderAllDayFire(a, settings.allDayHour, calendar);
            if (fire && *fire > now) {
                add({kAllDayPrefix + uuid, allDayBody(a.location), *fire, kSubtypeAllDay,
                     InterruptionLevel::active},
                    a, link);
            }
        }
    }
    return plan;
}

// The shared pointer holds just the address of the service. Callbacks keep a weak pointer to it,
// which expires with the service, so one that arrives late finds nothing to call. The scheduler
// and the delivery get no fallback here and are used without a null test, so the environment must
// supply them.
MeetingReminderService::MeetingReminderService(Environment env)
    : env_(std::move(env)), self_(std::make_shared<MeetingReminderService*>(this)) {
    if (env_.changes == nullptr) {
        env_.changes = &ChangeCenter::shared();
    }
    if (!env_.now) {
        env_.now = [] { return Instant{double(QDateTime::currentMSecsSinceEpoch()) / 1000.0}; };
    }
    if (!env_.calendar) {
        env_.calendar = [] { return Calendar::current(); };
    }
}

MeetingReminderService::~MeetingReminderService() {
    if (activitiesToken_ != 0) {
        env_.changes->remove(activitiesToken_);
    }
    // Cancelling here keeps the timers from outliving the handles their callbacks refer to.
    env_.scheduler->cancel(activitiesTimer_);
    env_.scheduler->cancel(settingsTimer_);
    env_.scheduler->cancel(replanTimer_);
}

void MeetingReminderService::start(std::shared_ptr<MeetingReminderSource> source) {
    // The first source stays for the life of the service; a second start, or one without a source,
    // does nothing and so cannot observe twice.
    if (source_ != nullptr || source == nullptr) {
        return;
    }
    source_ = std::move(source);
    // The categories are registered before the first refresh, because the requests it produces
    // refer to them by name.
    env_.delivery->categories().registerDomain(QStringLiteral("meetings"), s::meetingCategories(),
                                               env_.delivery->center());
    // Posted on the data manager's thread; the rescan runs on the owner's.
    activitiesToken_ = env_.changes->observe(
        Activity::activitiesChangedNotification(),
        [weak = std::weak_ptr(self_), context = &context_](const ChangeNotification&) {
            // The weak pointer is locked inside the queued call, not before it, so the service's
            // existence is checked at the time the work runs.
            QMetaObject::invokeMethod(context, [weak] {
                if (const auto self = weak.lock()) {
                    (*self)->activitiesChanged();
                }
            });
        });
    refresh();
}

// Each call replaces the timer behind its handle, so a burst of changes ends in one refresh after
// the last of them. The handle must be a member of the service, since the callback resets it by
// reference; it does so only after the lock has shown the service to be alive. Separate handles
// keep the three kinds of delay from cancelling each other.
void MeetingReminderService::schedule(Scheduler::Handle& handle, std::chrono::milliseconds delay) {
    env_.scheduler->cancel(handle);
    handle = env_.scheduler->after(delay, [weak = std::weak_ptr(self_), &handle] {
        if (const auto self = weak.lock()) {
            handle = 0;
            (*self)->refresh();
        }
    });
}

void MeetingReminderService::scheduleReplan(Instant moment, Instant now) {
    // A moment already past gives a wait of 0 and a distant one is capped; a capped re-plan comes
    // before the moment and simply sets the next timer. Rounding up, 1234.5 ms to 1235, keeps the
    // timer from running ahead of the moment.
    const double waitMs = std::clamp((moment.secondsSince1970 - now.secondsSince1970) * 1000.0, 0.0,
                                     double(kLongestReplanWait.count()));
    schedule(replanTimer_, std::chrono::milliseconds(qint64(std::ceil(waitMs))) + kReplanAfterFire);
}

void MeetingReminderService::activitiesChanged() {
    schedule(activitiesTimer_, kActivitiesDelay);
}

void MeetingReminderService::settingsChanged() {
    schedule(settingsTimer_, kSettingsDelay);
}

void MeetingReminderService::systemTimeChanged() {
    // No delay here: the fire dates rest on the clock and the calendar, both of which reconcile()
    // reads anew.
    refresh();
}

// The first counter makes a running read drop its result, the second makes a replacement already
// handed to the delivery answer false when it asks whether it still counts.
void MeetingReminderService::invalidate() {
    ++refreshGeneration_;
    ++syncGeneration_;
}

void MeetingReminderService::signOut() {
    // This comes before the removals, so that a read or replacement still under way cannot bring
    // the reminders back afterwards.
    invalidate();
    env_.delivery->removePendingNotifications(s::kReminderPrefix);
    env_.delivery->removeDeliveredNotifications(s::kReminderPrefix);
}

void MeetingReminderService::refresh() {
    if (source_ == nullptr) {
        return;
    }
    // The read may answer after another refresh has begun. Its number is compared then, so only
    // the answer to the latest request is planned from.
    const quint64 g = ++refreshGeneration_;
    source_->queryActivities([weak = std::weak_ptr(self_),
                              g](const MeetingReminderSource::ActivitiesRead& activities) {
        const auto self = weak.lock();
        if (!self || (*self)->refreshGeneration_ != g) {
            return;  // a later refresh does the work
        }
        if (!activities) {
            // Planning from nothing would take every pending reminder away: they stay until a
            // read succeeds.
            qCWarning(lcNotifications).noquote()
                << "[MeetingReminders] activity read failed, reminders kept:" << activities.error();
            return;
        }
        MeetingReminderService& service = **self;
        service.reconcile(*activities, service.source_->channels());
    });
}

// Compares the new plan with the pending requests and sends the delivery just the difference. The
// order matters: sort, drop repeats, cut, compare, set the next re-plan, then replace.
void MeetingReminderService::reconcile(const QList<Activity>& activities,
                                       const QList<Channel>& channels) {
    const quint64 generation = ++syncGeneration_;
    const MeetingReminderSettings settings = MeetingReminderSettings::read(env_.settings);
    const Instant now = env_.now();
    const Calendar calendar = env_.calendar();
    QList<PlannedReminder> plan = planReminders(withOccurrences(activities, now, calendar),
                                                channels, now, settings, calendar, env_.timeText);
    // Both steps below rely on this order: the first request met under an identifier is the
    // earliest one, and the cut at the limit keeps the soonest reminders.
    std::stable_sort(
        plan.begin(), plan.end(),
        [](const PlannedReminder& a, const PlannedReminder& b) { return a.fireDate < b.fireDate; });
    // Occurrences of one series share the master's identifiers: the earliest one stands.
    QSet<QString> planned;
    plan.removeIf([&planned](const PlannedReminder& p) {
        if (planned.contains(p.request.identifier)) {
            return true;
        }
        planned.insert(p.request.identifier);
        return false;
    });
    // Reminders past the limit are not lost: the re-plan after the earliest moment lets them move
    // up as places become free.
    if (plan.size() > kMaxPending) {
        plan.resize(kMaxPending);
    }
    QSet<QString> wanted;
    for (const auto& p : plan) {
        wanted.insert(p.request.identifier);
    }
    // A pending reminder whose moment has come is the centre's to show (its timer may run a
    // little late, and a wake shows what was slept through): removing or replacing it, say by
    // the next occurrence of its series, would lose it.
    const auto due = [now](const NotificationRequest& r) {
        // A request without a dated trigger does not count as due.
        return r.trigger && r.trigger->date && !(now < *r.trigger->date);
    };
    QHash<QString, NotificationRequest> pending;
    QStringList stale;
    for (const auto& r : env_.delivery->center().pendingRequests()) {
        pending.insert(r.identifier, r);
        // Snoozed and leave-by reminders are in no plan: they stay until they fire.
        if (r.identifier.startsWith(s::kReminderPrefix) && !wanted.contains(r.identifier) &&
            !r.identifier.startsWith(kSnoozedPrefix) && r.identifier != kLeaveBy && !due(r)) {
            stale.append(r.identifier);
        }
    }
    QList<NotificationRequest> toAdd;
    bool replacementWaits = false;
    for (const auto& p : plan) {
        const auto it = pending.constFind(p.request.identifier);
        if (it == pending.constEnd()) {
            toAdd.append(p.request);
        } else if (!requestsAreEquivalent(*it, p.request)) {
            // A changed request reuses its identifier, so it goes into the additions without being
            // listed as stale. One that matches the pending request needs no work at all.
            if (due(*it)) {
                replacementWaits = true;  // added by the re-plan once it has shown
            } else {
                toAdd.append(p.request);
            }
        }
    }
    // The plan is made again shortly after its earliest moment, so that a series' next
    // occurrence and the reminders past the cut follow without waiting for another change.
    if (replacementWaits) {
        // Equal moments give a wait of 0, so the re-plan runs after the short margin alone and
        // adds the replacement once the due reminder has shown.
        scheduleReplan(now, now);
    } else if (!plan.isEmpty()) {
        scheduleReplan(plan.front().fireDate, now);
    } else {
        // With an empty plan a timer from an earlier pass has nothing left to follow, so it is
        // dropped.
        env_.scheduler->cancel(replanTimer_);
        replanTimer_ = 0;
    }
    // The re-plan is set before this return on purpose: a pass that changes nothing must still
    // lead to the next one.
    if (stale.isEmpty() && toAdd.isEmpty()) {
        return;
    }
    env_.delivery->replace(
        stale, toAdd, kLabel,
        [weak = std::weak_ptr(self_), generation](std::function<void(bool)> answer) {
            // The delivery asks through this callback whether the replacement still counts. If a
            // newer pass, a sign-out or the end of the service has come in between, the answer is
            // false.
            const auto self = weak.lock();
            answer(self && (*self)->syncGeneration_ == generation);
        });
}

void MeetingReminderService::snooze(const Activity& series, qint64 minutes, Instant now) {
    // The reminders of a repeating series name its master, whose own start may lie days back:
    // the snooze is for the occurrence that comes next.
    std::optional<Activity> next;
    if (reminderIsSeriesMaster(series)) {
        for (auto& o : withOccurrences({series}, now, env_.calendar())) {
            // Occurrences that have begun are passed over and the earliest later one is kept; the
            // expansion is not relied on for order. If there is none, the series' own start is
            // used below.
            if (o.startTime > now && (!next || o.startTime < next->startTime)) {
                next = std::move(o);
            }
        }
    }
    const Activity& activity = next ? *next : series;
    std::optional<qint64> chosen;
    // Walks the leads from the end of the list and takes the first that is no longer than asked
    // for and still lies ahead. For a 10:00 start at 09:57, a lead of 5 means 09:55 and is passed
    // over in favour of a shorter one.
    for (auto it = std::rbegin(s::kSnoozeLeadMinutes); it != std::rend(s::kSnoozeLeadMinutes);
         ++it) {
        if (*it <= minutes &&
            activity.startTime.secondsSince1970 - 60.0 * *it > now.secondsSince1970) {
            chosen = *it;
            break;
        }
    }
    // When no lead fits any more, nothing is posted and the reminders already pending stay as they
    // are.
    if (!chosen) {
        return;
    }
    const Instant fire{activity.startTime.secondsSince1970 - 60.0 * double(*chosen)};
    // The identifier holds the activity's id without the lead, so snoozing again addresses the
    // same reminder. Its prefix is the one reconcile() spares. A negative lead is raised to 0 for
    // the text, which then reads "Starting now", while the fire date keeps the real value.
    const ReminderKind kind{
        .identifier = kSnoozedPrefix + uuidUpper(activity.id),
        .body = leadBody(std::max<qint64>(*chosen, 0), activity.location),
        .fireDate = fire,
        .subtype = kSubtypeSnooze,
        .level = *chosen < 3 ? InterruptionLevel::timeSensitive : InterruptionLevel::active};
    env_.delivery->post(reminderRequest(kind, activity, conferenceLink(activity), env_.now(),
                                        env_.calendar(), env_.timeText),
                        kSnoozeLabel);
}

}  // namespace corvanta::desktop
