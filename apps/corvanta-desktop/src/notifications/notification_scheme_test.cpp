/*
 * Tests the notification scheme together with request comparison, snooze wake-ups, quiet hours,
 * the focus filter and the morning briefing. Times are passed in as arguments, never read from the
 * clock, so the results do not depend on the day of the run. Scheduling is checked through a fake
 * centre that records what it is given, and settings live in a temporary directory per test. Slots
 * ending in _data supply the rows for the slot of the same name.
 */
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "live/change_center.hpp"
#include "models/uuid_text.hpp"
#include "notifications/notification_scheme.hpp"
#include "notifications/quiet_hours.hpp"
#include "notifications/snooze.hpp"

using namespace corvanta::desktop;
namespace s = corvanta::desktop::notification_scheme;

namespace {

// A zone with daylight saving, so one calendar serves both the ordinary days and the change days.
const Calendar kBerlin{QTimeZone("Europe/Berlin"), 2};

// The result is dereferenced without a check, so the arguments must name a time that exists. The
// times used on change days, such as 08:30 on 2026-03-29, lie outside the hour that is skipped or
// repeated.
Instant schemeAt(int y, int mo, int d, int h, int mi, int sec = 0) {
    return *kBerlin.instant(QDate(y, mo, d), QTime(h, mi, sec));
}

// A centre that shows nothing and records its calls. It keeps each added request, even one that a
// later request with the same identifier would replace, so tests can look at the whole sequence.
class SchemeCenter final : public NotificationCenter {
  public:
    QList<NotificationRequest> added;
    QStringList removed;
    QList<NotificationCategory> categories;
    // The error handed to each completion; while empty, add reports success.
    std::optional<QString> failWith;
    void add(const NotificationRequest& r, Completion done) override {
        added.append(r);
        // The completion runs before add returns, so tests need no event loop.
        done(failWith);
    }
    // Calls accumulate in order and with duplicates, which lets a test count the removals.
    void removePending(const QStringList& ids) override { removed << ids; }
    void removeDelivered(const QStringList&) override {}
    QList<NotificationRequest> pendingRequests() const override { return {}; }
    QList<NotificationRequest> deliveredRequests() const override { return {}; }
    // Each call overwrites the last, so this holds what the centre would have at the end.
    void setCategories(const QList<NotificationCategory>& c) override { categories = c; }
};

}  // namespace

class NotificationSchemeTest : public QObject {
    Q_OBJECT
  private slots:
    void snoozeActionNumbers_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<std::optional<qint64>>("minutes");
        const std::optional<qint64> none;
        QTest::newRow("15") << "CORVANTA_SNOOZE_15" << std::optional<qint64>(15);
        QTest::newRow("zero") << "CORVANTA_SNOOZE_0" << std::optional<qint64>(0);
        QTest::newRow("plus") << "CORVANTA_SNOOZE_+5" << std::optional<qint64>(5);
        QTest::newRow("minus") << "CORVANTA_SNOOZE_-5" << std::optional<qint64>(-5);
        // The largest 64-bit value must still parse; the next row is one higher and must give none
        // instead of wrapping.
        QTest::newRow("max") << "CORVANTA_SNOOZE_9223372036854775807"
                             << std::optional<qint64>(9223372036854775807);
        QTest::newRow("overflow") << "CORVANTA_SNOOZE_9223372036854775808" << none;
        QTest::newRow("nothing after") << "CORVANTA_SNOOZE_" << none;
        QTest::newRow("letters") << "CORVANTA_SNOOZE_abc" << none;
        QTest::newRow("trailing") << "CORVANTA_SNOOZE_15m" << none;
        // Covers the check made after a plus is skipped, without which this would give -5.
        QTest::newRow("two signs") << "CORVANTA_SNOOZE_+-5" << none;
        QTest::newRow("sign only") << "CORVANTA_SNOOZE_+" << none;
        QTest::newRow("other action") << "CORVANTA_OPEN_ACTIVITY" << none;
    }
    void snoozeActionNumbers() {
        QFETCH(QString, action);
        QFETCH(std::optional<qint64>, minutes);
        QCOMPARE(s::snoozeMinutes(action), minutes);
    }

    void categoriesOfTheScheme() {
        // Reads the leads from the table itself, so a change to its values or their order shows up
        // here.
        QStringList leads;
        for (int m : s::kSnoozeLeadMinutes) {
            leads << s::snoozeLeadText(m);
        }
        QCOMPARE(leads, QStringList({"On time", "1 min before", "5 min before", "10 min before",
                                     "15 min before", "20 min before", "30 min before",
                                     "1 hr before", "2 hr before"}));
        QCOMPARE(s::snoozeLeadText(90), QStringLiteral("1 hr 30 min before"));

        const auto meetings = s::meetingCategories();
        // Ten categories with Join, then ten without, each group running from no snooze action to
        // nine.
        QCOMPARE(meetings.size(), 20);
        QCOMPARE(meetings[0].identifier, s::kMeetingReminderCategory);
        QCOMPARE(meetings[0].actions.size(), 2);  // Join, Open
        QCOMPARE(meetings[9].identifier, QStringLiteral("CORVANTA_MEETING_REMINDER.s9"));
        // Join and Open plus all nine leads.
        QCOMPARE(meetings[9].actions.size(), 11);
        QCOMPARE(meetings[9].actions.last().identifier, QStringLiteral("CORVANTA_SNOOZE_120"));
        // Index 13 is the second group's fourth entry, 10 + 3: Open and the three leads 0, 1 and
        // 5, four actions in all.
        QCOMPARE(meetings[13].identifier, QStringLiteral("CORVANTA_MEETING_REMINDER.NO_JOIN.s3"));
        QCOMPARE(meetings[13].actions[0].identifier, s::kOpenActivity);
        QCOMPARE(meetings[13].actions.size(), 4);

        const auto message = s::messageCategory();
        QCOMPARE(message.actions.size(), 3);
        QVERIFY(message.actions[0].textInput);
        QCOMPARE(message.actions[0].textInputPlaceholder, QStringLiteral("Reply\u2026"));

        // Each domain re-registers alone; the centre always gets the union.
        SchemeCenter center;
        NotificationCategoryRegistry registry;
        registry.registerDomain("meetings", meetings, center);
        registry.registerDomain("snooze-wake", {s::snoozeWakeCategory()}, center);
        QCOMPARE(center.categories.size(), 21);
        // Registering a domain again replaces its list, so the total stays at 20 + 1 and does not
        // grow to 22.
        registry.registerDomain("snooze-wake", {s::snoozeWakeCategory()}, center);
        QCOMPARE(center.categories.size(), 21);
    }

    void requestEquivalence() {
        NotificationRequest a;
        a.identifier = "corvanta.reminder.x.l15";
        a.title = "Standup";
        a.trigger = NotificationTrigger{60};
        a.userInfo = {{"type", "meeting_reminder"}};
        NotificationRequest b = a;
        // The interruption level takes no part in the comparison; a difference in user info,
        // below, does.
        b.interruptionLevel = InterruptionLevel::timeSensitive;
        QVERIFY(requestsAreEquivalent(a, b));
        b.userInfo.insert("subtype", "join_now");
        QVERIFY(!requestsAreEquivalent(a, b));
        b = a;
        // Without a moment the intervals themselves are compared, so 60 and 61 seconds differ.
        b.trigger = NotificationTrigger{61};
        QVERIFY(!requestsAreEquivalent(a, b));
        // A trigger on one side alone makes the requests differ; with none on either side they
        // match again.
        b.trigger.reset();
        QVERIFY(!requestsAreEquivalent(a, b));
        a.trigger.reset();
        QVERIFY(requestsAreEquivalent(a, b));

        // Triggers with a moment compare by it alone: a request rebuilt later for the same
        // moment has a shorter interval and is still the same.
        a.trigger = NotificationTrigger{.seconds = 900, .date = Instant{1000}};
        b = a;
        b.trigger = NotificationTrigger{.seconds = 863, .date = Instant{1000}};
        QVERIFY(requestsAreEquivalent(a, b));
        b.trigger = NotificationTrigger{.seconds = 900, .date = Instant{1001}};
        QVERIFY(!requestsAreEquivalent(a, b));
        // One trigger with a moment and one without differ, even though both say 900 seconds.
        b.trigger = NotificationTrigger{.seconds = 900, .date = std::nullopt};
        QVERIFY(!requestsAreEquivalent(a, b));
    }

    void snoozePresetWakeDates_data() {
        QTest::addColumn<int>("preset");
        QTest::addColumn<Instant>("now");
        QTest::addColumn<Instant>("wake");
        // Later today means three hours on, even past midnight: 23:00 on 31 December gives 02:00
        // on 1 January.
        const auto later = int(SnoozePreset::laterToday);
        const auto tomorrow = int(SnoozePreset::tomorrow);
        const auto weekend = int(SnoozePreset::thisWeekend);
        const auto week = int(SnoozePreset::nextWeek);
        // 2026-03-07 is a Saturday; 2026-03-29 the spring clock change in Berlin.
        QTest::newRow("later across the year")
            << later << schemeAt(2025, 12, 31, 23, 0) << schemeAt(2026, 1, 1, 2, 0);
        // Tomorrow is the next calendar day at nine, so five past midnight on the 3rd still leads
        // to the 4th and not to the coming morning.
        QTest::newRow("tomorrow just after midnight")
            << tomorrow << schemeAt(2026, 3, 3, 0, 5) << schemeAt(2026, 3, 4, 9, 0);
        QTest::newRow("tomorrow late")
            << tomorrow << schemeAt(2026, 3, 3, 23, 59) << schemeAt(2026, 3, 4, 9, 0);
        // Noon to nine the next morning is 21 hours on the clock but 20 elapsed here, so adding a
        // fixed interval would wake at ten.
        QTest::newRow("tomorrow over the clock change")
            << tomorrow << schemeAt(2026, 3, 28, 12, 0) << schemeAt(2026, 3, 29, 9, 0);
        // Nine o'clock on the Saturday itself counts as long as it is still ahead. At exactly
        // nine, in the next row, the wake moves a full week to the 14th.
        QTest::newRow("weekend saturday before nine")
            << weekend << schemeAt(2026, 3, 7, 8, 59) << schemeAt(2026, 3, 7, 9, 0);
        QTest::newRow("weekend saturday at nine")
            << weekend << schemeAt(2026, 3, 7, 9, 0) << schemeAt(2026, 3, 14, 9, 0);
        // A Sunday no longer counts as this weekend: the wake is on the following Saturday.
        QTest::newRow("weekend sunday")
            << weekend << schemeAt(2026, 3, 8, 10, 0) << schemeAt(2026, 3, 14, 9, 0);
        // Early on a Monday, next week is that same Monday at nine, not the one seven days later.
        QTest::newRow("next week monday early")
            << week << schemeAt(2026, 3, 9, 7, 0) << schemeAt(2026, 3, 9, 9, 0);
        QTest::newRow("next week sunday evening")
            << week << schemeAt(2026, 3, 8, 21, 0) << schemeAt(2026, 3, 9, 9, 0);
    }
    void snoozePresetWakeDates() {
        QFETCH(int, preset);
        QFETCH(Instant, now);
        QFETCH(Instant, wake);
        QCOMPARE(snoozeWakeDate(SnoozePreset(preset), now, kBerlin), std::optional(wake));
    }

    void snoozeWakeRequests() {
        // The custom preset has no date of its own, so the result is empty and the caller has to
        // supply the time.
        QVERIFY(!snoozeWakeDate(SnoozePreset::custom, schemeAt(2026, 3, 3, 10, 0), kBerlin));
        QCOMPARE(snoozePresetTitle(SnoozePreset::custom), QStringLiteral("Pick a date\u2026"));

        SchemeCenter center;
        NotificationCategoryRegistry registry;
        SnoozeWakeScheduler scheduler(center, registry);
        const QUuid id = *parseUuid(u"0f8fad5b-d9cb-469f-a165-70867728950e");
        const Instant now{1000};
        // The first two calls share one identifier, so the second must replace the first. The
        // third uses the same UUID with another kind and an end equal to now.
        scheduler.schedule(SnoozeWakeScheduler::Kind::message, id, "First", Instant{1600}, now);
        scheduler.schedule(SnoozeWakeScheduler::Kind::message, id, "Second", Instant{1900}, now);
        scheduler.schedule(SnoozeWakeScheduler::Kind::activity, id, "Task", Instant{1000}, now);

        const QString messageId = "corvanta.snooze.message.0F8FAD5B-D9CB-469F-A165-70867728950E";
        const QString activityId = "corvanta.snooze.activity.0F8FAD5B-D9CB-469F-A165-70867728950E";
        // Each call first removes what was pending under its identifier, even the third, which
        // then adds nothing. The kind is part of the identifier, so a message and an activity with
        // one UUID do not remove each other.
        QCOMPARE(center.removed, QStringList({messageId, messageId, activityId}));
        QCOMPARE(center.added.size(), 2);  // nothing for an end that is not in the future
        const NotificationRequest& r = center.added[1];
        QCOMPARE(r.identifier, messageId);
        QCOMPARE(r.title, QStringLiteral("Second"));
        QCOMPARE(r.body, QStringLiteral("Snooze finished \u2014 back in your inbox."));
        QCOMPARE(r.categoryIdentifier, QStringLiteral("CORVANTA_SNOOZE_WAKE"));
        // The trigger is the time left, 1900 - 1000 = 900 seconds.
        QCOMPARE(r.trigger, std::optional(NotificationTrigger{900}));
        QCOMPARE(r.userInfo, QVariantMap({{"type", "snooze_wake"},
                                          {"snooze_kind", "message"},
                                          {"snooze_entity_id", uuidUpper(id)}}));
        // No test code registers a category here: the scheduler has put its own into the registry.
        QCOMPARE(center.categories.size(), 1);

        center.failWith = QStringLiteral("denied");
        // The expected warning has to be announced before the call that logs it, and the test
        // fails if it does not come. It pins the exact text, with the tag, the identifier and the
        // error.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable("[SnoozeWakeScheduler] failed to schedule message " +
                                        messageId + ": denied"));
        scheduler.schedule(SnoozeWakeScheduler::Kind::message, id, "Third", Instant{2000}, now);
    }

    void snoozeWakesRebuiltAtLaunch() {
        SchemeCenter center;
        NotificationCategoryRegistry registry;
        SnoozeWakeScheduler scheduler(center, registry);
        Message future;
        future.id = QUuid::createUuid();
        future.title = "Later";
        future.snoozedUntil = Instant{5000};
        // The copy brings the id along, so each message gets a new one to keep their identifiers
        // apart.
        Message past = future;
        past.id = QUuid::createUuid();
        past.snoozedUntil = Instant{100};
        Message none = future;
        none.id = QUuid::createUuid();
        none.snoozedUntil.reset();
        Activity task;
        task.id = QUuid::createUuid();
        task.title = "Task";
        task.snoozedUntil = Instant{4000};
        // Of the three messages only the one ending after 1000 is scheduled: the second ended at
        // 100 and the third has no snooze. Messages are added before activities.
        scheduler.rebuild({future, past, none}, {task}, Instant{1000});
        QCOMPARE(center.added.size(), 2);
        QCOMPARE(center.added[0].identifier,
                 SnoozeWakeScheduler::identifier(SnoozeWakeScheduler::Kind::message, future.id));
        // 5000 - 1000 = 4000 seconds left.
        QCOMPARE(center.added[0].trigger, std::optional(NotificationTrigger{4000}));
        QCOMPARE(center.added[1].identifier,
                 SnoozeWakeScheduler::identifier(SnoozeWakeScheduler::Kind::activity, task.id));
    }

    void quietHoursWindows_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("times");  // "hh:mm=0|1 ..."
        // Minutes from midnight: 1320 is 22:00 and 420 is 07:00. A start later than the end makes
        // the window span midnight. The start minute is inside and the end minute is outside.
        QTest::newRow("overnight") << 1320 << 420 << "21:59=0 22:00=1 03:00=1 06:59=1 07:00=0";
        QTest::newRow("daytime") << 540 << 1020 << "08:59=0 09:00=1 16:59=1 17:00=0";
        // 1500 is clamped to 1439, the last minute of the day. The start then equals the end,
        // which means an empty window and not a full day.
        QTest::newRow("equal after clamping") << 1500 << 1439 << "23:59=0 12:00=0";
        // -30 is clamped to 0 and does not wrap to 23:30, so the window is 00:00 to 01:00.
        QTest::newRow("negative start") << -30 << 60 << "00:00=1 00:59=1 01:00=0 23:59=0";
    }
    void quietHoursWindows() {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, times);
        QTemporaryDir dir;
        QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
        NotificationQuietHours quiet(settings, nullptr);
        // The values are written after the object is built, so the test also requires that it
        // reads them when asked.
        settings.setValue("notificationQuietHoursStartMinutes", start);
        settings.setValue("notificationQuietHoursEndMinutes", end);
        for (const auto& t : times.split(u' ')) {
            const QTime time = QTime::fromString(t.left(5), "hh:mm");
            // The extra 30 seconds check that 06:59:30 still belongs to the minute 06:59 and is
            // not rounded up to the end.
            const Instant at = schemeAt(2026, 3, 3, time.hour(), time.minute(), 30);
            // With the switch off the same moment must never be quiet, whatever the window says.
            settings.setValue("notificationQuietHoursEnabled", false);
            QVERIFY(!quiet.isActive(at, kBerlin));
            settings.setValue("notificationQuietHoursEnabled", true);
            QVERIFY2(quiet.isActive(at, kBerlin) == t.endsWith(u"=1"), qPrintable(t));
        }
    }

    void heldArrivalsAndFocusFilter() {
        QTemporaryDir dir;
        QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
        ChangeCenter changes;
        int posts = 0;
        changes.observe(kQuietHoursHeldArrivalsChanged,
                        [&](const ChangeNotification&) { ++posts; });
        changes.observe(kFocusMessageFilterChanged, [&](const ChangeNotification&) { ++posts; });
        NotificationQuietHours quiet(settings, &changes);
        // Zero and negative counts change nothing and must not post a change.
        quiet.recordHeldArrivals(0);
        quiet.recordHeldArrivals(-2);
        QCOMPARE(posts, 0);
        quiet.recordHeldArrivals(3);
        quiet.recordHeldArrivals(2);
        QCOMPARE(quiet.heldArrivals(), 5);
        quiet.resetHeldArrivals();
        QCOMPARE(quiet.heldArrivals(), 0);
        // Two recorded arrivals and one reset, one post for each.
        QCOMPARE(posts, 3);

        FocusFilterStore store(settings, &changes);
        QVERIFY(!store.load());
        const FocusMessageFilter slack{.mutesAllMessages = false,
                                       .allowedSourceSlugs = QSet<QString>{"slack"}};
        store.save(slack);
        QCOMPARE(store.load(), std::optional(slack));
        // Sources match regardless of case. With an allow list set, a missing or empty source is
        // refused like one that is not on the list.
        QVERIFY(slack.allows(QString("SLACK")));
        QVERIFY(!slack.allows(std::nullopt));
        QVERIFY(!slack.allows(QString()));
        QVERIFY(!slack.allows(QString("gmail")));
        const FocusMessageFilter muted{.mutesAllMessages = true,
                                       .allowedSourceSlugs = std::nullopt};
        // Muting everything wins even though no allow list restricts the sources.
        QVERIFY(!muted.allows(QString("slack")));
        // No muting and an empty list amount to no filter: saving it removes the key. It still
        // posts, which with the earlier save brings the count from 3 to 5.
        store.save({.mutesAllMessages = false, .allowedSourceSlugs = QSet<QString>{}});
        QVERIFY(!store.load());
        QVERIFY(!settings.contains("focusMessageFilter"));
        QCOMPARE(posts, 5);

        // Written straight to the settings to imitate damaged or partial data. Unreadable JSON
        // loads as no filter, and a missing source list loads as no list.
        settings.setValue("focusMessageFilter", QByteArray("{not json"));
        QVERIFY(!store.load());
        settings.setValue("focusMessageFilter", QByteArray(R"({"mutesAllMessages":true})"));
        QCOMPARE(store.load(), std::optional(FocusMessageFilter{true, std::nullopt}));
    }

    void briefingDecisions() {
        BriefingInputs in;
        in.minutesFromMidnight = 510;  // 08:30
        // The inputs are captured by reference, so each change made below carries over to all
        // later calls.
        const auto at = [&](int h, int m) {
            in.now = schemeAt(2026, 3, 3, h, m);
            return decideBriefing(in, kBerlin);
        };
        QCOMPARE(at(8, 29), BriefingDecision::wait);
        // From the target minute on, an empty deck is settled as a skip, while one with cards is
        // posted.
        QCOMPARE(at(8, 30), BriefingDecision::allClearSkip);
        in.deckCount = 2;
        QCOMPARE(at(8, 30), BriefingDecision::post);
        in.isQuiet = true;
        // Quiet hours hold the briefing back without settling it. At 12:30, four hours after the
        // target, the window is over and the decision becomes a skip.
        QCOMPARE(at(9, 0), BriefingDecision::wait);
        QCOMPARE(at(12, 30), BriefingDecision::missedWindowSkip);
        in.isQuiet = false;
        // Once the day is resolved nothing more happens on it: at 09:00, with cards in the deck
        // and no quiet hours, the answer is still to wait.
        in.lastResolvedDay = calendarDayKey(schemeAt(2026, 3, 3, 1, 0), kBerlin);
        QCOMPARE(*in.lastResolvedDay, QStringLiteral("2026-03-03"));
        QCOMPARE(at(9, 0), BriefingDecision::wait);
    }

    // On the days the clocks change (29 March and 25 October 2026 in Berlin) the briefing and
    // "Later" keep to the clock, not to hours elapsed since midnight.
    void briefingKeepsToTheClockOnChangeDays() {
        BriefingInputs in;
        // 510 minutes is 08:30 on the clock. Counted as elapsed time from midnight on 29 March it
        // would land at 09:30.
        in.minutesFromMidnight = 510;
        in.deckCount = 1;
        struct Case {
            int h, m, sec;
            BriefingDecision expected;
        };
        // The window includes its start and excludes its end: 08:30:00 posts and 12:30:00 is
        // already missed.
        for (const Case& c :
             {Case{8, 29, 59, BriefingDecision::wait}, Case{8, 30, 0, BriefingDecision::post},
              Case{12, 29, 59, BriefingDecision::post},
              Case{12, 30, 0, BriefingDecision::missedWindowSkip}}) {
            in.now = schemeAt(2026, 3, 29, c.h, c.m, c.sec);
            QCOMPARE(decideBriefing(in, kBerlin), c.expected);
        }
        QCOMPARE(*briefingTarget(schemeAt(2026, 10, 25, 12, 0), 510, kBerlin),
                 schemeAt(2026, 10, 25, 8, 30));
        // Targets outside the day are clamped to it: -5 becomes 00:00, and 2000 becomes 1439,
        // which is 23:59.
        QCOMPARE(*briefingTarget(schemeAt(2026, 10, 25, 12, 0), -5, kBerlin),
                 schemeAt(2026, 10, 25, 0, 0));
        QCOMPARE(*briefingTarget(schemeAt(2026, 10, 25, 12, 0), 2000, kBerlin),
                 schemeAt(2026, 10, 25, 23, 59));
        // Later means 08:00 the next day by the clock. From 21:00 that is 10 hours over the spring
        // change and 12 over the autumn one, instead of the usual 11.
        QCOMPARE(*briefingLaterUntil(schemeAt(2026, 3, 28, 21, 0), kBerlin),
                 schemeAt(2026, 3, 29, 8, 0));
        QCOMPARE(*briefingLaterUntil(schemeAt(2026, 10, 24, 21, 0), kBerlin),
                 schemeAt(2026, 10, 25, 8, 0));
    }
};

// Runs without a GUI, so no display is needed. The test class is declared in this .cpp, so its
// generated .moc has to be included after it.
QTEST_GUILESS_MAIN(NotificationSchemeTest)
#include "notification_scheme_test.moc"
