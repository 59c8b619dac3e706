#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include "data/change_names.hpp"
#include "data/data_testutil.hpp"
#include "live/change_center.hpp"
#include "live/scheduler.hpp"
#include "models/uuid_text.hpp"
#include "notifications/notification_delivery.hpp"
#include "notifications/notification_scheme.hpp"
#include "notifications/reminders/meeting_reminders.hpp"
#include "notifications/reminders/reminder_services.hpp"
#include "notifications/response_router.hpp"
#include "store/raw_database_testutil.hpp"

using namespace corvanta::desktop;
using namespace std::chrono_literals;
namespace s = corvanta::desktop::notification_scheme;

namespace {

// 2026-03-10 12:00:00 UTC.
constexpr double kNoon = 1'773'144'000.0;
const QUuid kChannel = *parseUuid(u"CCCCCCCC-0000-0000-0000-000000000001");

QUuid eventId(int n) {
    return *parseUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QChar(u'0')));
}

Activity meeting(int n, double minutesFromNow, double now = kNoon) {
    Activity a;
    a.id = eventId(n);
    a.type = Activity::ActivityType::event;
    a.title = QStringLiteral("Event %1").arg(n);
    a.startTime = Instant{now + minutesFromNow * 60.0};
    a.endTime = Instant{a.startTime.secondsSince1970 + 1800};
    return a;
}

// The notification centre as a table: timed requests stay pending until told they fired.
class ReminderCenter final : public NotificationCenter {
  public:
    QList<NotificationRequest> pending;
    QStringList added;
    QStringList removed;
    QList<NotificationCategory> categories;

    void add(const NotificationRequest& request, Completion done) override {
        added.append(request.identifier);
        removeFromPending(request.identifier);
        pending.append(request);
        done(std::nullopt);
    }
    void removePending(const QStringList& identifiers) override {
        removed.append(identifiers);
        for (const auto& id : identifiers) {
            removeFromPending(id);
        }
    }
    void removeDelivered(const QStringList&) override {}
    QList<NotificationRequest> pendingRequests() const override { return pending; }
    QList<NotificationRequest> deliveredRequests() const override { return {}; }
    void setCategories(const QList<NotificationCategory>& c) override { categories = c; }

    // The requests whose moment has come leave the pending list.
    void fireDue(Instant now) {
        pending.removeIf([now](const NotificationRequest& r) { return *r.trigger->date <= now; });
    }
    [[nodiscard]] const NotificationRequest* find(const QString& id) const {
        for (const auto& r : pending) {
            if (r.identifier == id) {
                return &r;
            }
        }
        return nullptr;
    }
    void clearLog() {
        added.clear();
        removed.clear();
    }

  private:
    void removeFromPending(const QString& id) {
        pending.removeIf([&id](const NotificationRequest& r) { return r.identifier == id; });
    }
};

class ReminderSource final : public MeetingReminderSource {
  public:
    QList<Activity> activities;
    QList<Channel> channelList;
    int queries = 0;
    // Answers held back until `answer`, to overlap refreshes.
    bool holdAnswers = false;
    QList<std::function<void(ActivitiesRead)>> held;
    // Set: the reads fail with it.
    std::optional<QString> failure;

    void queryActivities(std::function<void(ActivitiesRead)> done) override {
        ++queries;
        if (holdAnswers) {
            held.append(std::move(done));
        } else if (failure) {
            done(std::unexpected(*failure));
        } else {
            done(activities);
        }
    }
    QList<Channel> channels() const override { return channelList; }
};

// Forwards to another source and counts its answers, to wait for those given later.
class CountedSource final : public MeetingReminderSource {
  public:
    explicit CountedSource(std::shared_ptr<MeetingReminderSource> inner)
        : inner_(std::move(inner)) {}
    int answers = 0;

    void queryActivities(std::function<void(ActivitiesRead)> done) override {
        inner_->queryActivities([this, done = std::move(done)](ActivitiesRead read) {
            ++answers;
            done(std::move(read));
        });
    }
    QList<Channel> channels() const override { return inner_->channels(); }

  private:
    std::shared_ptr<MeetingReminderSource> inner_;
};

// A service over the recording centre, a hand-driven scheduler, a settable clock and zone.
struct ReminderFixture {
    ReminderCenter center;
    ManualScheduler scheduler;
    NotificationDelivery delivery{center, scheduler};
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    ChangeCenter changes;
    Instant now{kNoon};
    QTimeZone zone = QTimeZone::utc();
    std::shared_ptr<ReminderSource> source = std::make_shared<ReminderSource>();
    std::unique_ptr<MeetingReminderService> service;

    ReminderFixture() {
        settings = std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat);
        service = std::make_unique<MeetingReminderService>(MeetingReminderService::Environment{
            .delivery = &delivery,
            .scheduler = &scheduler,
            .settings = settings.get(),
            .changes = &changes,
            .now = [this] { return now; },
            .calendar =
                [this] {
                    return Calendar{zone, 1};
                },
            .timeText =
                [](Instant t, const Calendar& c) {
                    return QDateTime::fromSecsSinceEpoch(qint64(t.secondsSince1970), c.timeZone)
                        .toString("HH:mm");
                }});
    }
    QStringList pendingIds() const {
        QStringList ids;
        for (const auto& r : center.pending) {
            ids.append(r.identifier);
        }
        ids.sort();
        return ids;
    }
};

QString leadId(int n, int minutes) {
    return QStringLiteral("corvanta.reminder.%1.l%2").arg(uuidUpper(eventId(n))).arg(minutes);
}
QString joinId(int n) {
    return "corvanta.reminder.join." + uuidUpper(eventId(n));
}
QString allDayId(int n) {
    return "corvanta.reminder.allday." + uuidUpper(eventId(n));
}

QList<PlannedReminder> plan(const QList<Activity>& activities,
                            const MeetingReminderSettings& settings = {},
                            const QList<Channel>& channels = {},
                            const Calendar& calendar = Calendar{QTimeZone::utc(), 1}) {
    return MeetingReminderService::planReminders(activities, channels, Instant{kNoon}, settings,
                                                 calendar);
}

QStringList planIds(const QList<PlannedReminder>& p) {
    QStringList ids;
    for (const auto& r : p) {
        ids.append(r.request.identifier);
    }
    return ids;
}

Channel calendarChannel(const QJsonArray& defaults) {
    Channel c;
    c.id = kChannel;
    c.capability = QStringLiteral("calendar");
    c.metadata = AnyMap{{QStringLiteral("default_reminders"), AnyCodable(QJsonValue(defaults))}};
    return c;
}

}  // namespace

class MeetingRemindersTest : public QObject {
    Q_OBJECT
  private slots:
    void settingsFallBackToTheirDefaults_data() {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<qint64>("lead");
        QTest::addColumn<int>("hour");
        QTest::addColumn<bool>("reminders");
        QTest::newRow("nothing stored") << QVariantMap{} << qint64(15) << 9 << true;
        QTest::newRow("negative lead")
            << QVariantMap{{"meetingReminderLeadMinutes", -5}} << qint64(15) << 9 << true;
        QTest::newRow("lead 0 stays")
            << QVariantMap{{"meetingReminderLeadMinutes", 0}} << qint64(0) << 9 << true;
        QTest::newRow("hour 24") << QVariantMap{{"allDayReminderHourOfDay", 24}} << qint64(15) << 9
                                 << true;
        QTest::newRow("hour -1") << QVariantMap{{"allDayReminderHourOfDay", -1}} << qint64(15) << 9
                                 << true;
        QTest::newRow("hour 0") << QVariantMap{{"allDayReminderHourOfDay", 0}} << qint64(15) << 0
                                << true;
        QTest::newRow("reminders off")
            << QVariantMap{{"meetingRemindersEnabled", false}} << qint64(15) << 9 << false;
    }
    void settingsFallBackToTheirDefaults() {
        QFETCH(QVariantMap, stored);
        QTemporaryDir dir;
        QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            settings.setValue(it.key(), it.value());
        }
        const auto read = MeetingReminderSettings::read(&settings);
        QFETCH(qint64, lead);
        QCOMPARE(read.leadMinutes, lead);
        QFETCH(int, hour);
        QCOMPARE(read.allDayHour, hour);
        QFETCH(bool, reminders);
        QCOMPARE(read.remindersEnabled, reminders);
        QVERIFY(read.joinEnabled && read.allDayEnabled);
    }

    // Own popups first (method in any case), then the channel's defaults, then the setting.
    void leadMinutesComeFromTheFirstSourceWithPopups_data() {
        QTest::addColumn<std::optional<QList<ActivityReminder>>>("own");
        QTest::addColumn<QJsonArray>("defaults");
        QTest::addColumn<QList<qint64>>("expected");
        const QJsonArray none;
        QTest::newRow("own popups, case-insensitive")
            << std::optional(QList<ActivityReminder>{{"popup", 10}, {"email", 30}, {"POPUP", 10}})
            << QJsonArray{QJsonObject{{"minutes_before", 5}}} << QList<qint64>{10};
        QTest::newRow("own email only: the channel's default, popup by default")
            << std::optional(QList<ActivityReminder>{{"email", 30}})
            << QJsonArray{QJsonObject{{"minutes_before", 5}}} << QList<qint64>{5};
        QTest::newRow("channel default without an integer is skipped")
            << std::optional<QList<ActivityReminder>>()
            << QJsonArray{QJsonObject{{"minutes_before", "5"}},
                          QJsonObject{{"minutes_before", 2.5}},
                          QJsonObject{{"minutes_before", 20}, {"method", "popup"}}}
            << QList<qint64>{20};
        QTest::newRow("channel email default: the setting")
            << std::optional<QList<ActivityReminder>>()
            << QJsonArray{QJsonObject{{"minutes_before", 5}, {"method", "email"}}}
            << QList<qint64>{15};
        QTest::newRow("own negative popup falls back")
            << std::optional(QList<ActivityReminder>{{"popup", -5}})
            << QJsonArray{QJsonObject{{"minutes_before", 30}}} << QList<qint64>{30};
        QTest::newRow("own empty list falls back to the setting")
            << std::optional(QList<ActivityReminder>{}) << none << QList<qint64>{15};
        QTest::newRow("duplicates removed, ascending")
            << std::optional(QList<ActivityReminder>{{"popup", 30}, {"Popup", 5}, {"popup", 30}})
            << none << QList<qint64>{5, 30};
    }
    void leadMinutesComeFromTheFirstSourceWithPopups() {
        QFETCH(std::optional<QList<ActivityReminder>>, own);
        QFETCH(QJsonArray, defaults);
        Activity a = meeting(1, 60);
        a.reminders = own;
        a.channelId = kChannel;
        QFETCH(QList<qint64>, expected);
        QCOMPARE(MeetingReminderService::leadMinutes(a, {calendarChannel(defaults)}, {}), expected);
    }

    void planTable_data() {
        QTest::addColumn<Activity>("activity");
        QTest::addColumn<bool>("remindersEnabled");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QList<double>>("minutesBeforeStart");

        Activity zoom = meeting(1, 60);
        zoom.reminders = QList<ActivityReminder>{{"popup", 2}, {"popup", 10}};
        zoom.conferenceUrl = "https://zoom.us/j/123";
        QTest::newRow("lead 2 replaces the join reminder")
            << zoom << true << QStringList{leadId(1, 2), leadId(1, 10)} << QList<double>{2, 10};
        QTest::newRow("reminders off: the join reminder")
            << zoom << false << QStringList{joinId(1)} << QList<double>{2};

        Activity soon = meeting(2, 10);
        soon.conferenceUrl = "  https://meet.google.com/abc-defg-hij\n";
        QTest::newRow("lead already past, join ahead")
            << soon << true << QStringList{joinId(2)} << QList<double>{2};

        Activity atNow = meeting(3, 2);
        atNow.reminders = QList<ActivityReminder>{{"popup", 2}, {"popup", 1}};
        QTest::newRow("a lead due now is planned")
            << atNow << true << QStringList{leadId(3, 1), leadId(3, 2)} << QList<double>{1, 2};
        Activity joinNow = meeting(4, 2);
        joinNow.reminders = QList<ActivityReminder>{{"popup", 1}};
        joinNow.conferenceUrl = "https://example.com/room";
        QTest::newRow("a join due now is not")
            << joinNow << true << QStringList{leadId(4, 1)} << QList<double>{1};

        for (const auto& [name, type, status] :
             {std::tuple{"task", Activity::ActivityType::task, Activity::Status::ready},
              std::tuple{"reminder", Activity::ActivityType::reminder, Activity::Status::ready},
              std::tuple{"cancelled", Activity::ActivityType::event, Activity::Status::cancelled},
              std::tuple{"deleted", Activity::ActivityType::event, Activity::Status::deleted}}) {
            Activity a = meeting(5, 60);
            a.type = type;
            a.status = status;
            QTest::newRow(name) << a << true << QStringList{} << QList<double>{};
        }
        Activity done = meeting(6, 60);
        done.status = Activity::Status::completed;
        QTest::newRow("completed event")
            << done << true << QStringList{leadId(6, 15)} << QList<double>{15};
    }
    void planTable() {
        QFETCH(Activity, activity);
        MeetingReminderSettings settings;
        QFETCH(bool, remindersEnabled);
        settings.remindersEnabled = remindersEnabled;
        const auto p = plan({activity}, settings);
        QFETCH(QStringList, ids);
        QCOMPARE(planIds(p), ids);
        QFETCH(QList<double>, minutesBeforeStart);
        for (qsizetype i = 0; i < p.size(); ++i) {
            const double before =
                (activity.startTime.secondsSince1970 - p[i].fireDate.secondsSince1970) / 60.0;
            QCOMPARE(before, minutesBeforeStart[i]);
            QCOMPARE(p[i].request.trigger->date, std::optional(p[i].fireDate));
        }
    }

    // The morning reminder is on the clock of the event's own zone, whatever the device's.
    void allDayReminderInTheEventsZone_data() {
        QTest::addColumn<int>("storedHour");
        QTest::addColumn<int>("localHour");
        QTest::newRow("hour 0: midnight") << 0 << 0;
        QTest::newRow("hour 24 reads as 9") << 24 << 9;
        QTest::newRow("hour -1 reads as 9") << -1 << 9;
        QTest::newRow("hour 13") << 13 << 13;
    }
    void allDayReminderInTheEventsZone() {
        QFETCH(int, storedHour);
        QTemporaryDir dir;
        QSettings stored(dir.filePath("s.ini"), QSettings::IniFormat);
        stored.setValue("allDayReminderHourOfDay", storedHour);
        const QTimeZone tokyo("Asia/Tokyo");
        Activity a = meeting(7, 0);
        a.isAllDay = true;
        a.timezone = "Asia/Tokyo";
        // 2026-03-12 00:00 in Tokyo.
        a.startTime =
            Instant{double(QDateTime(QDate(2026, 3, 12), QTime(0, 0), tokyo).toSecsSinceEpoch())};
        const auto p = plan({a}, MeetingReminderSettings::read(&stored), {},
                            Calendar{QTimeZone("America/Los_Angeles"), 1});
        const QStringList ids = planIds(p);
        QVERIFY(ids.contains(allDayId(7)));
        const PlannedReminder& allDay = p[ids.indexOf(allDayId(7))];
        const QDateTime fired =
            QDateTime::fromSecsSinceEpoch(qint64(allDay.fireDate.secondsSince1970), tokyo);
        QCOMPARE(fired.date(), QDate(2026, 3, 12));
        QFETCH(int, localHour);
        QCOMPARE(fired.time(), QTime(localHour, 0));
        QCOMPARE(allDay.request.body, QStringLiteral("All-day event today"));
        QCOMPARE(allDay.request.userInfo.value("subtype").toString(), QStringLiteral("all_day"));
    }

    void allDayEventWithATeamsLocation() {
        Activity a = meeting(8, 0);
        a.isAllDay = true;
        a.location = "https://teams.microsoft.com/l/meetup-join/abc";
        a.startTime = Instant{kNoon + 86400};  // tomorrow 12:00 UTC
        const auto p = plan({a});
        QCOMPARE(planIds(p), (QStringList{leadId(8, 15), joinId(8), allDayId(8)}));
        QCOMPARE(p[0].request.subtitle, QStringLiteral("All day"));
        QCOMPARE(p[1].request.interruptionLevel, std::optional(InterruptionLevel::active));
        QCOMPARE(p[1].request.body, QStringLiteral("Starts in 2 minutes \u2014 Join Microsoft "
                                                   "Teams \u2022 ") +
                                        *a.location);
        QCOMPARE(p[2].fireDate, Instant{kNoon + 86400 - 3 * 3600});  // 09:00 of its day
        for (const auto& r : p) {
            QVERIFY(r.request.categoryIdentifier.startsWith("CORVANTA_MEETING_REMINDER"));
            QVERIFY(!r.request.categoryIdentifier.contains("NO_JOIN"));
            QCOMPARE(r.request.userInfo.value("richAttachmentConferenceProvider").toString(),
                     QStringLiteral("ms_teams"));
        }
    }

    void categoriesAndBodies_data() {
        QTest::addColumn<bool>("link");
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<QString>("category");
        QTest::newRow("15 with a link") << true << qint64(15) << "CORVANTA_MEETING_REMINDER.s4";
        QTest::newRow("0") << true << qint64(0) << "CORVANTA_MEETING_REMINDER";
        QTest::newRow("join") << true << qint64(2) << "CORVANTA_MEETING_REMINDER.s2";
        QTest::newRow("15 without a link")
            << false << qint64(15) << "CORVANTA_MEETING_REMINDER.NO_JOIN.s4";
        QTest::newRow("120") << true << qint64(120) << "CORVANTA_MEETING_REMINDER.s8";
        QTest::newRow("past") << false << qint64(-3) << "CORVANTA_MEETING_REMINDER.NO_JOIN";
    }
    void categoriesAndBodies() {
        QFETCH(bool, link);
        QFETCH(qint64, remaining);
        QFETCH(QString, category);
        QCOMPARE(MeetingReminderService::categoryIdentifier(link, remaining), category);
    }

    void bodiesAndUserInfo() {
        QCOMPARE(MeetingReminderService::leadBody(15, QString("Room 4")),
                 QStringLiteral("Starts in 15 minutes \u2022 Room 4"));
        QCOMPARE(MeetingReminderService::leadBody(0, std::nullopt), QStringLiteral("Starting now"));
        QCOMPARE(MeetingReminderService::leadBody(1, QString()),
                 QStringLiteral("Starts in 1 minute"));
        QCOMPARE(MeetingReminderService::joinBody("https://zoom.us/j/99", QString("Room 4")),
                 QStringLiteral("Starts in 2 minutes \u2014 Join Zoom \u2022 Room 4"));
        QCOMPARE(MeetingReminderService::joinBody("https://example.com/x", std::nullopt),
                 QStringLiteral("Starts in 2 minutes \u2014 Join now"));

        Activity a = meeting(9, 30);
        a.location = "Room 4";
        a.conferenceUrl = "https://zoom.us/j/99";
        Source google;
        google.slug = "google";
        a.source = google;
        const NotificationRequest r = plan({a})[0].request;
        QCOMPARE(r.title, QStringLiteral("Event 9"));
        QCOMPARE(r.subtitle.isEmpty(), false);
        QCOMPARE(r.threadIdentifier, "corvanta-reminder-" + uuidUpper(a.id));
        QCOMPARE(r.userInfo, (QVariantMap{{"activityId", uuidUpper(a.id)},
                                          {"type", "meeting_reminder"},
                                          {"conferenceUrl", "https://zoom.us/j/99"},
                                          {"richAttachmentConferenceProvider", "zoom"},
                                          {"richAttachmentProviderSlug", "google"},
                                          {"richAttachmentLocation", "Room 4"}}));
        QCOMPARE(r.trigger->seconds, 15 * 60.0);
    }

    // The planner compares absolute fire dates: a rescan later, whose intervals differ, adds
    // nothing; a moved event replaces exactly its own reminders.
    void rescanWithNothingChangedAddsNothing() {
        ReminderFixture f;
        Activity a = meeting(1, 60);
        a.conferenceUrl = "https://zoom.us/j/1";
        f.source->activities = {a, meeting(2, 90)};
        f.service->start(f.source);
        QCOMPARE(f.pendingIds(), (QStringList{leadId(1, 15), leadId(2, 15), joinId(1)}));
        QCOMPARE(f.center.categories.size(), 20);
        f.center.clearLog();

        f.now = Instant{kNoon + 37};
        f.service->refresh();
        f.settings->setValue("joinReminderEnabled", true);  // an unrelated settings write
        f.service->settingsChanged();
        f.scheduler.advanceTo(150ms);
        QCOMPARE(f.source->queries, 3);
        QVERIFY2(f.center.added.isEmpty(), qPrintable(f.center.added.join(", ")));
        QVERIFY(f.center.removed.isEmpty());

        f.source->activities[1].startTime = Instant{kNoon + 100 * 60};
        f.service->refresh();
        QCOMPARE(f.center.added, QStringList{leadId(2, 15)});
        QCOMPARE(f.center.find(leadId(2, 15))->trigger->date,
                 std::optional(Instant{kNoon + 85 * 60}));
    }

    // A repeating series reminds for its next occurrence, not for the master's first start;
    // a stored instance of the series reminds on its own.
    void seriesRemindForTheirNextOccurrence() {
        ReminderFixture f;
        Activity daily = meeting(1, 30 - 24 * 60);  // began yesterday at 12:30
        daily.recurrenceRule = "RRULE:FREQ=DAILY";
        Activity moved = meeting(2, 120);
        moved.recurringEventId = uuidLower(eventId(1));
        moved.originalStartTime = Instant{kNoon + 24 * 3600 + 30 * 60};
        f.source->activities = {daily, moved};
        f.service->start(f.source);
        QCOMPARE(f.pendingIds(), (QStringList{leadId(1, 15), leadId(2, 15)}));
        QCOMPARE(f.center.find(leadId(1, 15))->trigger->date,
                 std::optional(Instant{kNoon + 15 * 60}));  // today's 12:15
    }

    void onlyTheSixtyEarliestArePending() {
        ReminderFixture f;
        for (int n = 70; n >= 1; --n) {  // latest first: the order of the plan is not the order
            f.source->activities.append(meeting(n, 20 + n));
        }
        f.service->start(f.source);
        QCOMPARE(f.center.pending.size(), 60);
        QVERIFY(f.center.find(leadId(60, 15)) && !f.center.find(leadId(61, 15)));

        // Ten have fired: the next rescan adds the next ten and nothing else.
        f.now = Instant{kNoon + 15.5 * 60.0};  // the reminders of events 1 to 10 have fired
        f.center.fireDue(f.now);
        f.center.clearLog();
        f.service->refresh();
        QCOMPARE(f.center.pending.size(), 60);
        QCOMPARE(f.center.added.size(), 10);
        QVERIFY(f.center.find(leadId(70, 15)));
    }

    void staleRemindersGoSnoozedAndLeaveByStay() {
        ReminderFixture f;
        f.source->activities = {meeting(1, 60), meeting(2, 60)};
        f.service->start(f.source);
        NotificationRequest snoozed{.identifier =
                                        "corvanta.reminder.snooze." + uuidUpper(eventId(1))};
        snoozed.trigger = NotificationTrigger{.seconds = 60, .date = Instant{kNoon + 60}};
        NotificationRequest leaveBy{.identifier = "corvanta.reminder.leaveby"};
        leaveBy.trigger = snoozed.trigger;
        NotificationRequest other{.identifier = "corvanta.snooze.message.X"};
        other.trigger = snoozed.trigger;
        f.center.pending << snoozed << leaveBy << other;

        f.source->activities = {meeting(2, 60)};
        f.service->refresh();
        QCOMPARE(f.center.removed, QStringList{leadId(1, 15)});
        f.source->activities.clear();  // no account open: an empty plan
        f.service->refresh();
        QCOMPARE(f.pendingIds(), (QStringList{"corvanta.reminder.leaveby", snoozed.identifier,
                                              "corvanta.snooze.message.X"}));
        f.service->signOut();  // every reminder goes, snooze wake-ups stay
        QCOMPARE(f.pendingIds(), QStringList{"corvanta.snooze.message.X"});
    }

    // A refresh overtaken by a later one is dropped; sign-out stops the adds of a running one.
    void generationsDropOvertakenWork() {
        ReminderFixture f;
        f.source->activities = {meeting(1, 60)};
        f.source->holdAnswers = true;
        f.service->start(f.source);
        f.source->activities = {meeting(2, 60)};
        f.service->refresh();
        QCOMPARE(f.source->held.size(), 2);
        f.source->held[0](QList<Activity>{meeting(1, 60)});  // the first answer comes late: dropped
        QVERIFY(f.center.added.isEmpty());
        f.source->held[1](f.source->activities);
        QCOMPARE(f.center.added, QStringList{leadId(2, 15)});

        // Sign-out while a batch waits on the gate: the held identifier lets the rest through
        // only after the generations moved on, so nothing more is added.
        f.source->holdAnswers = false;
        f.center.clearLog();
        f.delivery.gate().acquire(leadId(3, 15), [] {});
        f.source->activities = {meeting(3, 60), meeting(4, 61)};
        f.service->refresh();
        f.service->invalidate();
        f.delivery.gate().release(leadId(3, 15));
        QVERIFY2(f.center.added.isEmpty(), qPrintable(f.center.added.join(", ")));
    }

    // Activity changes rescan 250 ms after the last one, settings changes 150 ms after.
    void changesAreDebounced() {
        ReminderFixture f;
        f.service->start(f.source);
        QCOMPARE(f.source->queries, 1);
        f.changes.post(
            {.name = Activity::activitiesChangedNotification(), .userInfo = {}, .object = {}});
        QCoreApplication::processEvents();
        f.scheduler.advanceTo(200ms);
        f.service->activitiesChanged();
        f.scheduler.advanceTo(449ms);
        QCOMPARE(f.source->queries, 1);
        f.scheduler.advanceTo(450ms);
        QCOMPARE(f.source->queries, 2);
        f.service->settingsChanged();
        f.scheduler.advanceTo(599ms);
        QCOMPARE(f.source->queries, 2);
        f.scheduler.advanceTo(600ms);
        QCOMPARE(f.source->queries, 3);
    }

    // After a wake, a clock set or a zone change the plan is made again at once: a reminder
    // whose moment was slept through is no longer pending, an all-day reminder of an event
    // without a zone of its own moves to the morning of the new zone.
    void replansOnWakeClockAndZoneChanges() {
        ReminderFixture f;
        Activity allDay = meeting(2, 0);
        allDay.isAllDay = true;
        allDay.startTime = Instant{kNoon + 12 * 3600};  // 2026-03-11 00:00 UTC
        f.source->activities = {meeting(1, 30), allDay};
        f.service->start(f.source);
        QCOMPARE(f.center.find(allDayId(2))->trigger->date,
                 std::optional(Instant{kNoon + 21 * 3600}));  // 09:00 UTC

        f.zone = QTimeZone("Europe/Berlin");  // 01:00 there: the day is still the 11th
        f.service->systemTimeChanged();
        QCOMPARE(f.center.find(allDayId(2))->trigger->date,
                 std::optional(Instant{kNoon + 20 * 3600}));  // 09:00 in Berlin

        // The clock jumps past the lead reminder: the centre shows it now (the rescan must not
        // take it away first), and nothing plans it again.
        f.now = Instant{kNoon + 20 * 60};
        f.center.clearLog();
        f.service->systemTimeChanged();
        QVERIFY(f.center.find(leadId(1, 15)));
        QVERIFY(!f.center.removed.contains(leadId(1, 15)));
        QVERIFY(!f.center.added.contains(leadId(1, 15)));
        f.center.fireDue(f.now);
        f.service->systemTimeChanged();
        QVERIFY(!f.center.find(leadId(1, 15)));
    }

    // A rescan a moment after a reminder's time, before the centre's timer has shown it (event
    // loop timers run a little late): the reminder stays and shows; one not yet due goes.
    void dueReminderIsNotRemovedBeforeItShows() {
        ReminderFixture f;
        f.source->activities = {meeting(1, 30), meeting(2, 60)};
        f.service->start(f.source);
        QCOMPARE(f.pendingIds(), (QStringList{leadId(1, 15), leadId(2, 15)}));
        f.now = Instant{kNoon + 15 * 60 + 1};
        f.source->activities = {};  // both events went away meanwhile
        f.center.clearLog();
        f.service->refresh();
        QCOMPARE(f.pendingIds(), QStringList{leadId(1, 15)});
        QCOMPARE(f.center.removed, QStringList{leadId(2, 15)});
    }

    // Shortly after the earliest planned moment the plan is made again without any change: a
    // daily series then reminds for its next occurrence, and the reminder past the cut of 60
    // is planned. Every plan re-arms the one timer.
    void replansShortlyAfterTheEarliestMomentFires() {
        ReminderFixture f;
        Activity daily = meeting(1, 30 - 24 * 60);  // began yesterday at 12:30
        daily.recurrenceRule = "RRULE:FREQ=DAILY";
        f.source->activities = {daily};
        f.service->start(f.source);
        f.service->refresh();
        f.service->refresh();
        QCOMPARE(f.source->queries, 3);
        const auto replan = 15min + MeetingReminderService::kReplanAfterFire;
        f.scheduler.advanceTo(replan - 1ms);
        QCOMPARE(f.source->queries, 3);

        // The centre is late to show today's reminder: the re-plan neither removes it nor
        // replaces it by tomorrow's, and comes again shortly after.
        f.now = Instant{kNoon + 15 * 60 + 5};
        f.center.clearLog();
        f.scheduler.advanceTo(replan);
        QCOMPARE(f.source->queries, 4);
        QVERIFY(f.center.added.isEmpty() && f.center.removed.isEmpty());
        QCOMPARE(f.center.find(leadId(1, 15))->trigger->date,
                 std::optional(Instant{kNoon + 15 * 60}));

        f.center.fireDue(f.now);
        f.now = Instant{kNoon + 15 * 60 + 10};
        f.scheduler.advanceTo(replan + MeetingReminderService::kReplanAfterFire);
        QCOMPARE(f.source->queries, 5);
        QCOMPARE(f.center.added, QStringList{leadId(1, 15)});
        QCOMPARE(f.center.find(leadId(1, 15))->trigger->date,
                 std::optional(Instant{kNoon + 86400 + 15 * 60}));  // tomorrow's 12:15

        ReminderFixture cut;
        for (int n = 1; n <= 61; ++n) {
            cut.source->activities.append(meeting(n, 20 + n));  // the first fires at 12:06
        }
        cut.service->start(cut.source);
        QVERIFY(!cut.center.find(leadId(61, 15)));
        cut.now = Instant{kNoon + 6 * 60 + 5};
        cut.center.fireDue(cut.now);
        cut.scheduler.advanceTo(6min + MeetingReminderService::kReplanAfterFire);
        QCOMPARE(cut.source->queries, 2);
        QVERIFY(cut.center.find(leadId(61, 15)));
    }

    // With nothing planned soon the timer waits an hour at most.
    void replanWaitsAnHourAtMost() {
        ReminderFixture f;
        f.source->activities = {meeting(1, 3 * 24 * 60)};
        f.service->start(f.source);
        const auto hour =
            MeetingReminderService::kLongestReplanWait + MeetingReminderService::kReplanAfterFire;
        f.scheduler.advanceTo(hour - 1ms);
        QCOMPARE(f.source->queries, 1);
        f.scheduler.advanceTo(hour);
        QCOMPARE(f.source->queries, 2);
    }

    // A failed read of the activities is no empty account: the pending reminders stay as they
    // are, and the next read that succeeds plans again.
    void failedReadKeepsThePendingReminders() {
        ReminderFixture f;
        f.source->activities = {meeting(1, 30), meeting(2, 60)};
        f.service->start(f.source);
        f.center.clearLog();
        f.source->failure = QStringLiteral("disk I/O error");
        f.service->refresh();
        QCOMPARE(f.pendingIds(), (QStringList{leadId(1, 15), leadId(2, 15)}));
        QVERIFY(f.center.removed.isEmpty() && f.center.added.isEmpty());

        f.source->failure.reset();
        f.source->activities = {meeting(2, 60)};
        f.service->refresh();
        QCOMPARE(f.center.removed, QStringList{leadId(1, 15)});
    }

    // The same over the data manager, whose activity table cannot be read for a while.
    void failedDataManagerReadKeepsThePendingReminders() {
        QTemporaryDir root;
        testing::Account account(root.path());
        account.seed([](const corvanta_core::StorageHandle& db) { testing::seedAccount(db); });
        const auto started = account.dm->startup();
        QVERIFY(QTest::qWaitFor([&] { return started.isFinished(); }, 20000));
        testing::settle(*account.dm);

        ReminderFixture f;
        NotificationRequest planned{.identifier = leadId(1, 15)};
        planned.trigger = NotificationTrigger{.seconds = 900, .date = Instant{kNoon + 900}};
        f.center.pending << planned;
        auto source = std::make_shared<CountedSource>(dataManagerReminderSource(account.dm.get()));

        const auto breakActivities = [&](bool broken) {
            testing::RawDatabase side(account.databasePath(),
                                      testing::RawDatabase::Extension::none);
            QVERIFY2(side.exec(broken ? "ALTER TABLE activity RENAME COLUMN title TO title_away"
                                      : "ALTER TABLE activity RENAME COLUMN title_away TO title"),
                     qPrintable(side.lastError()));
            // The listing cached at startup goes, as after any write of an activity.
            ChangeCenter::shared().post({.name = changes::activitiesUpdated,
                                         .userInfo = {{changes::originKey, changes::originUser}},
                                         .object = {}});
        };
        breakActivities(true);
        f.service->start(source);
        QVERIFY(QTest::qWaitFor([&] { return source->answers == 1; }, 20000));
        QCOMPARE(f.pendingIds(), QStringList{leadId(1, 15)});
        QVERIFY(f.center.removed.isEmpty());

        breakActivities(false);
        f.service->refresh();
        QVERIFY(QTest::qWaitFor([&] { return source->answers == 2; }, 20000));
        QCOMPARE(f.center.removed, QStringList{leadId(1, 15)});  // no event is stored
    }

    void snoozeTakesTheLargestLeadStillAhead_data() {
        QTest::addColumn<double>("startsInSeconds");
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<double>("firesBeforeSeconds");  // -1: nothing scheduled
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("timeSensitive");
        QTest::newRow("10 of 7 minutes left gives 5")
            << 420.0 << qint64(10) << 300.0 << "Starts in 5 minutes"
            << "CORVANTA_MEETING_REMINDER.NO_JOIN.s2" << false;
        QTest::newRow("1") << 420.0 << qint64(1) << 60.0 << "Starts in 1 minute"
                           << "CORVANTA_MEETING_REMINDER.NO_JOIN.s1" << true;
        QTest::newRow("0") << 420.0 << qint64(0) << 0.0 << "Starting now"
                           << "CORVANTA_MEETING_REMINDER.NO_JOIN" << true;
        QTest::newRow("30 seconds left") << 30.0 << qint64(10) << 0.0 << "Starting now"
                                         << "CORVANTA_MEETING_REMINDER.NO_JOIN" << true;
        QTest::newRow("already started") << 0.0 << qint64(10) << -1.0 << ""
                                         << "" << false;
    }
    void snoozeTakesTheLargestLeadStillAhead() {
        QFETCH(double, startsInSeconds);
        QFETCH(double, firesBeforeSeconds);
        ReminderFixture f;
        f.settings->setValue("meetingRemindersEnabled", false);  // the snooze ignores it
        Activity a = meeting(1, startsInSeconds / 60.0);
        QFETCH(qint64, minutes);
        f.service->snooze(a, minutes, f.now);
        const QString id = "corvanta.reminder.snooze." + uuidUpper(a.id);
        if (firesBeforeSeconds < 0) {
            QVERIFY(f.center.pending.isEmpty());
            return;
        }
        const NotificationRequest* r = f.center.find(id);
        QVERIFY(r != nullptr);
        QCOMPARE(r->trigger->date,
                 std::optional(Instant{a.startTime.secondsSince1970 - firesBeforeSeconds}));
        QFETCH(QString, body);
        QCOMPARE(r->body, body);
        QFETCH(QString, category);
        QCOMPARE(r->categoryIdentifier, category);
        QCOMPARE(r->userInfo.value("subtype").toString(), QStringLiteral("snooze"));
        QFETCH(bool, timeSensitive);
        QCOMPARE(r->interruptionLevel == InterruptionLevel::timeSensitive, timeSensitive);
    }

    // A series' reminders carry the master, which began days ago: the snooze is for the
    // occurrence that comes next.
    void snoozeOfASeriesTakesItsNextOccurrence() {
        ReminderFixture f;
        Activity daily = meeting(1, 7 - 2 * 24 * 60);  // began two days ago at 12:07
        daily.recurrenceRule = "RRULE:FREQ=DAILY";
        f.service->snooze(daily, 10, f.now);
        const NotificationRequest* r =
            f.center.find("corvanta.reminder.snooze." + uuidUpper(daily.id));
        QVERIFY(r != nullptr);
        QCOMPARE(r->trigger->date, std::optional(Instant{kNoon + 2 * 60}));  // today's 12:02
        QCOMPARE(r->body, QStringLiteral("Starts in 5 minutes"));
        QCOMPARE(r->userInfo.value("activityId").toString(), uuidUpper(daily.id));
    }

    // The router's reminder actions reach the service: a snooze button schedules the snoozed
    // reminder of the activity named in the user info, "Join" opens the resolved link.
    void routerActionsReachTheService() {
        ReminderFixture f;
        QList<QUrl> opened;
        MeetingReminderResponses responses(*f.service, [&opened](const QUrl& u) { opened << u; });
        Activity a = meeting(1, 7);
        int mainWindow = 0;
        struct OneActivity final : NotificationDataSource {
            QList<Activity> list;
            QList<Activity> activities() const override { return list; }
            void queryMessage(const QUuid&,
                              std::function<void(std::optional<Message>)> done) override {
                done(std::nullopt);
            }
            void conversationThread(
                const QUuid&, std::function<void(std::optional<MessageThread>)> done) override {
                done(std::nullopt);
            }
        } data;
        data.list = {a};
        NotificationResponseRouter::Services services;
        services.data = &data;
        services.now = [&f] { return f.now; };
        services.openMainWindow = [&mainWindow] { ++mainWindow; };
        NotificationResponseRouter router(services, f.delivery,
                                          ReplyRecoveryStore(f.dir.filePath("drafts")));
        router.setReminderActions(&responses);
        const QVariantMap info{{"type", "meeting_reminder"},
                               {"activityId", uuidUpper(a.id)},
                               {"conferenceUrl", "https://zoom.us/j/42?pwd=x"}};
        router.handle({.requestIdentifier = leadId(1, 15),
                       .actionIdentifier = "CORVANTA_SNOOZE_10",
                       .userInfo = info,
                       .text = std::nullopt});
        QVERIFY(f.center.find("corvanta.reminder.snooze." + uuidUpper(a.id)));
        router.handle({.requestIdentifier = leadId(1, 15),
                       .actionIdentifier = "CORVANTA_JOIN_CONFERENCE",
                       .userInfo = info,
                       .text = std::nullopt});
        QCOMPARE(opened, QList<QUrl>{QUrl("zoommtg://zoom.us/join?confno=42&pwd=x")});
        QVariantMap mail = info;
        mail["conferenceUrl"] = "mailto:someone@example.com";
        router.handle({.requestIdentifier = leadId(1, 15),
                       .actionIdentifier = "CORVANTA_JOIN_CONFERENCE",
                       .userInfo = mail,
                       .text = std::nullopt});
        QCOMPARE(opened.size(), 1);
        QCOMPARE(mainWindow, 1);
    }
};

QTEST_GUILESS_MAIN(MeetingRemindersTest)
#include "meeting_reminders_test.moc"
