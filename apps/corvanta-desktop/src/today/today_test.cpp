/*
 * Checks which activities a day's lists hold and how the Today screen tracks clock, query, deck
 * and tiles. The helpers at the top build activities on Berlin dates around the night the clocks
 * go forward, and dstDay() packs the edge cases into one list. The first test calls
 * computeTodayLists() directly. Later tests run a TodayController whose loaders, clock and change
 * centre are plain locals, so a test moves time by setting a variable and ticking the pulse, and
 * starts a reload by posting to the centre. The last ones deal with lifetimes: controllers that
 * overlap, and one that outlives its tiles.
 */
#include <QSignalSpy>
#include <QTest>

#include "account/app_time_pulse.hpp"
#include "assist/actions/card_action_testutil.hpp"
#include "assist/tiles/tiles_testutil.hpp"
#include "data/change_names.hpp"
#include "live/change_center.hpp"
#include "models/calendar/scheduling_metadata.hpp"
#include "models/uuid_text.hpp"
#include "today/today_controller.hpp"
#include "today/today_controller_testutil.hpp"
#include "today/today_lists.hpp"

using namespace corvanta::desktop;

namespace {

// Passed both to computeTodayLists() and to the controllers, so a test and the code it runs agree
// on where a day begins.
const Calendar kTodayBerlin{QTimeZone("Europe/Berlin"), 2};

// 2026-03-29: clocks go forward at 02:00, so the day lasts 23 hours.
Instant todayBerlin(int day, int h, int mi) {
    // The result is dereferenced unchecked, so callers must name a wall time that exists. On the
    // 29th the hour from 02:00 to 02:59 is skipped, which is why the earliest time used on that
    // day is 03:00.
    return *kTodayBerlin.instant(QDate(2026, 3, day), QTime(h, mi));
}

// Turns an Instant into the QDateTime the pulse's clock returns. Seconds are held as a double and
// become whole milliseconds, so 1.5 seconds gives 1500; the zone is UTC because only the point in
// time matters.
QDateTime dateTimeOf(Instant t) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(t.secondsSince1970 * 1000.0),
                                          QTimeZone::utc());
}

// Builds an activity that differs from the others only in what the lists sort and filter by. With
// no due date it gets no scheduling metadata at all, which is how snoozedEvent() makes an item
// that can only enter a list through its snooze.
Activity make(const char* title, Activity::ActivityType type, std::optional<Instant> due,
              Activity::Status status = Activity::Status::ready) {
    Activity a;
    // A fresh id per call, so two calls of dstDay() give equal titles but different ids. The tests
    // therefore compare titles.
    a.id = QUuid::createUuid();
    a.title = QString::fromLatin1(title);
    a.type = type;
    a.status = status;
    // Start and end lie on the 20th, days before the dates under test, so an item can't land in a
    // list merely because it takes place that day.
    a.startTime = todayBerlin(20, 9, 0);
    a.endTime = todayBerlin(20, 10, 0);
    if (due) {
        SchedulingMetadata block;
        block.schedulingType = SchedulingType::scheduled;
        block.dueDate = *due;
        // updatingMetadata() hands back the changed activity, so the result has to be assigned or
        // the due date is lost.
        a = a.updatingMetadata(block);
    }
    return a;
}

Activity task(const char* title, Instant due, Activity::Status s = Activity::Status::ready) {
    return make(title, Activity::ActivityType::task, due, s);
}
Activity reminder(const char* title, Instant due, Activity::Status s = Activity::Status::ready) {
    return make(title, Activity::ActivityType::reminder, due, s);
}
// Takes the type event and leaves the due date out, so snoozedUntil is the one date near the
// tested day.
Activity snoozedEvent(const char* title, Instant until) {
    Activity a = make(title, Activity::ActivityType::event, std::nullopt);
    a.snoozedUntil = until;
    return a;
}

// Reduces a list to its titles in order, so one comparison checks membership and sorting and a
// failure prints readable names.
QStringList todayTitles(const QList<Activity>& list) {
    QStringList out;
    for (const Activity& a : list) {
        out << a.title;
    }
    return out;
}

// The same for the rows handed to QML, which are maps. A row without a title gives an empty
// string, so it shows up as a mismatch instead of being skipped.
QStringList rowTitles(const QVariantList& rows) {
    QStringList out;
    for (const QVariant& row : rows) {
        out << row.toMap().value(QStringLiteral("title")).toString();
    }
    return out;
}

// The day's activities on the clock-change day, in the order the query returns them.
QList<Activity> dstDay() {
    // Has both a due time (08:00) and a snooze (11:00) on the same day, so it qualifies for both
    // lists and shows which one wins.
    Activity dueAndSnoozed = reminder("reminder today, snoozed today", todayBerlin(29, 8, 0));
    dueAndSnoozed.snoozedUntil = todayBerlin(29, 11, 0);
    // Its snooze ends within the day, so its cancelled status is the one thing that can keep it
    // out.
    Activity closedSnoozed = snoozedEvent("cancelled, snoozed today", todayBerlin(29, 12, 0));
    closedSnoozed.status = Activity::Status::cancelled;
    // The order is deliberately not sorted: 23:59 comes before 14:00, and the 15:00 snooze before
    // the 03:00 one. A list that merely kept the input order would fail, while "a" before "b" at
    // 14:00 shows that ties are left alone.
    return {
        task("task 23:59", todayBerlin(29, 23, 59)),
        reminder("reminder yesterday", todayBerlin(28, 9, 0)),
        task("task yesterday", todayBerlin(28, 18, 0)),
        task("task tomorrow 00:00", todayBerlin(30, 0, 0)),
        task("task 14:00 a", todayBerlin(29, 14, 0)),
        task("task 14:00 b", todayBerlin(29, 14, 0)),
        reminder("reminder done", todayBerlin(28, 9, 0), Activity::Status::completed),
        task("task deleted", todayBerlin(29, 15, 0), Activity::Status::deleted),
        dueAndSnoozed,
        snoozedEvent("event snoozed 15:00", todayBerlin(29, 15, 0)),
        snoozedEvent("event snoozed 03:00", todayBerlin(29, 3, 0)),
        snoozedEvent("event snoozed tomorrow", todayBerlin(30, 0, 0)),
        closedSnoozed,
    };
}

}  // namespace

// Each private slot is one test, run by Qt Test in the order declared. The slots share no fields;
// each builds its own centre, pulse and controller.
class TodayTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs once before the first test. The calendar is passed in explicitly, but code that asks
    // for the system's local zone should see Berlin too.
    void initTestCase() { qputenv("TZ", "Europe/Berlin"); }

    // The clock-change day: yesterday's reminder stays (first), yesterday's task goes, 23:59
    // stays, 00:00 of the next day (23 hours after midnight, not 24) does not; closed items
    // are in neither list; equal due times keep the query's order; an item due and snoozed
    // is listed once, as due.
    void listsOnTheClockChangeDay() {
        // Now is 10:00, between the 08:00 reminder and the 14:00 tasks. Both are expected, so the
        // list covers the whole day and not just what has already fallen due.
        const TodayLists lists = computeTodayLists(dstDay(), todayBerlin(29, 10, 0), kTodayBerlin);
        QCOMPARE(todayTitles(lists.dueToday),
                 (QStringList{"reminder yesterday", "reminder today, snoozed today", "task 14:00 a",
                              "task 14:00 b", "task 23:59"}));
        // The 15:00 snooze is still running at 10:00 and is listed all the same: what counts is
        // that it ends within the day. The order is by the end of the snooze, the reverse of the
        // input here.
        QCOMPARE(todayTitles(lists.snoozedBack),
                 (QStringList{"event snoozed 03:00", "event snoozed 15:00"}));
        // Midnight on the 29th is 23:00 UTC on the 28th, and the next midnight is 22:00 UTC on the
        // 29th, so the window is 23 hours or 82800 seconds. Adding a fixed 86400 would reach 01:00
        // on the 30th and let in the task due at 00:00.
        const DayWindow window = todayWindow(todayBerlin(29, 10, 0), kTodayBerlin);
        QCOMPARE(window.end.secondsSince1970 - window.start.secondsSince1970, 23 * 3600.0);
    }

    // The screen's lists follow the clock's pulse: the next day's midnight task arrives at the
    // first pulse after midnight, and yesterday's task leaves, with no reload of the query.
    void listsMoveToTheNewDayOnThePulse() {
        ChangeCenter center;
        // The pulse reads this variable through a reference, and the controller holds a pointer to
        // the pulse. Declared in this order, they are destroyed in reverse: controller, pulse,
        // clock.
        QDateTime clock = dateTimeOf(todayBerlin(29, 23, 58));
        AppTimePulse pulse([&clock] { return clock; });
        int loads = 0;
        TodayController controller({.activities =
                                        [&loads](auto deliver) {
                                            ++loads;
                                            deliver(dstDay());
                                        },
                                    .queryOptions = {.center = &center},
                                    .pulse = &pulse,
                                    .calendar = [] { return kTodayBerlin; }});
        // The load isn't expected to be done when the constructor returns. The QTRY macros run the
        // event loop until the condition holds or the wait times out.
        QTRY_COMPARE(loads, 1);
        QTRY_VERIFY(todayTitles(controller.lists().dueToday).contains("task 23:59"));
        QVERIFY(!todayTitles(controller.lists().dueToday).contains("task tomorrow 00:00"));

        // Past midnight, before the pulse: unchanged.
        clock = dateTimeOf(Instant{todayBerlin(30, 0, 0).secondsSince1970 + 30});
        // Setting the clock alone sends no signal. The lists stay as computed until the tick, so
        // what the screen shows changes together with listsChanged.
        QVERIFY(todayTitles(controller.lists().dueToday).contains("task 23:59"));
        // The spy is attached after the first load, so it counts just the signals the tick causes.
        QSignalSpy changed(&controller, &TodayController::listsChanged);
        pulse.tick();
        // One signal for the tick, though both lists changed, and the loader still ran only once:
        // the new day is worked out from the activities already held.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(loads, 1);
        // On the 30th both open reminders stay, though they were due on the 28th and 29th, while
        // the three tasks of the 29th drop out. The 00:00 task sorts last because the reminders
        // were due earlier.
        QCOMPARE(todayTitles(controller.lists().dueToday),
                 (QStringList{"reminder yesterday", "reminder today, snoozed today",
                              "task tomorrow 00:00"}));
        // The 03:00 and 15:00 snoozes ended on the 29th and leave; the one ending at 00:00 on the
        // 30th is now inside the window.
        QCOMPARE(todayTitles(controller.lists().snoozedBack),
                 (QStringList{"event snoozed tomorrow"}));
        // The same list is exposed in several forms: activities, maps for QML and the row model.
        // They are compared with each other so that none is left behind when the day changes.
        QCOMPARE(rowTitles(controller.dueTodayRows()), todayTitles(controller.lists().dueToday));
        // The rows the activity row draws follow the same pulse.
        QStringList drawn;
        for (const ActivityRowEntry& entry : controller.dueTodayView()->model().rows()) {
            drawn << entry.activity.title;
        }
        QCOMPARE(drawn, todayTitles(controller.lists().dueToday));
        QCOMPARE(controller.snoozedBackView()->count(), 1);
    }

    // Between loads the drawn rows keep their words and follow the clock: a task turns
    // overdue at the first pulse after its deadline, a later one does not; a reload that
    // changes an activity's title shows the new title.
    void drawnRowsFollowTheClockBetweenLoads() {
        ChangeCenter center;
        QDateTime clock = dateTimeOf(todayBerlin(29, 13, 59));
        AppTimePulse pulse([&clock] { return clock; });
        // The loader delivers this variable by reference, so editing it changes nothing on screen
        // until a reload is asked for.
        QList<Activity> activities = dstDay();
        TodayController controller({.activities = [&](auto deliver) { deliver(activities); },
                                    .queryOptions = {.center = &center},
                                    .pulse = &pulse,
                                    .calendar = [] { return kTodayBerlin; }});
        // Returns a pointer into the model's own rows, which a tick or reload may rebuild. Each
        // check therefore looks the row up again and keeps no pointer across a change.
        const auto drawn = [&](const QString& title) -> const ActivityRowEntry* {
            for (const ActivityRowEntry& e : controller.dueTodayView()->model().rows()) {
                if (e.activity.title == title) {
                    return &e;
                }
            }
            return nullptr;
        };
        QTRY_VERIFY(drawn(QStringLiteral("task 14:00 a")) != nullptr);
        // The clock stands at 13:59, one minute before the deadline; the tick at 14:01 below is
        // what turns both 14:00 tasks overdue, while the 23:59 one stays as it was.
        QVERIFY(!drawn(QStringLiteral("task 14:00 a"))->state.overdue);
        clock = dateTimeOf(todayBerlin(29, 14, 1));
        pulse.tick();
        QVERIFY(drawn(QStringLiteral("task 14:00 a"))->state.overdue);
        QVERIFY(drawn(QStringLiteral("task 14:00 b"))->state.overdue);
        QVERIFY(!drawn(QStringLiteral("task 23:59"))->state.overdue);

        // The renamed task keeps its id and due time, so the reload brings back a known activity
        // with nothing but its words changed.
        for (Activity& a : activities) {
            if (a.title == QStringLiteral("task 23:59")) {
                a.title = QStringLiteral("task 23:59 renamed");
            }
        }
        // Posting the change name is what makes the query load again. The new rows arrive later
        // through the event loop, hence the waiting check that follows.
        center.post({changes::activitiesUpdated, {}, {}});
        QTRY_VERIFY(drawn(QStringLiteral("task 23:59 renamed")) != nullptr);
        // The lookup matches the activity's title, while state.title is the drawn text. Comparing
        // both catches a row whose activity was updated but whose cached words were not.
        QCOMPARE(drawn(QStringLiteral("task 23:59 renamed"))->state.title,
                 QStringLiteral("task 23:59 renamed"));
    }

    // Conflict choices: the card's two activities by their loaded titles, primary first;
    // none for other kinds; only the loaded ones.
    void conflictOptionsTable() {
        const Activity a = task("Standup", todayBerlin(29, 9, 0));
        const Activity b = task("Dentist", todayBerlin(29, 9, 30));
        struct Case {
            const char* name;
            AssistCardItem::Kind kind;
            std::optional<QUuid> primary;
            std::optional<QUuid> secondary;
            // Two kinds of nothing are kept apart: no value means the card isn't a conflict and
            // has no choices at all, an empty list means it is one but neither activity is loaded.
            std::optional<QStringList> expected;
        };
        using K = AssistCardItem::Kind;
        const QUuid gone = QUuid::createUuid();
        // "reversed" shows that the order follows the card and not the loaded list, which is {a,
        // b} each time. "secondary only" shows that a missing primary is skipped and leaves no
        // gap.
        for (const Case& c : {
                 Case{"both", K::conflict, a.id, b.id, QStringList{"Standup", "Dentist"}},
                 Case{"reversed", K::conflict, b.id, a.id, QStringList{"Dentist", "Standup"}},
                 Case{"other kind", K::overdueCheckin, a.id, b.id, std::nullopt},
                 Case{"not loaded", K::conflict, gone, gone, QStringList{}},
                 Case{"secondary only", K::conflict, std::nullopt, b.id, QStringList{"Dentist"}},
             }) {
            AssistCardItem card;
            card.kind = c.kind;
            card.activityId = c.primary;
            card.secondaryActivityId = c.secondary;
            const auto options = conflictOptionsFor(card, {a, b});
            // QVERIFY2 leaves the test on failure, so once options has a value past this line,
            // c.expected has one too and can be dereferenced. The case's name is the failure
            // message.
            QVERIFY2(options.has_value() == c.expected.has_value(), c.name);
            if (options) {
                QStringList got;
                for (const ConflictOption& o : *options) {
                    got << o.title;
                }
                QVERIFY2(got == *c.expected, c.name);
            }
        }
    }

    // One and two are the values on either side of the switch from singular to plural.
    void handledText() {
        QCOMPARE(deckHandledText(1),
                 QStringLiteral("1 item handled — nothing needs your attention."));
        QCOMPARE(deckHandledText(2),
                 QStringLiteral("2 items handled — nothing needs your attention."));
    }

    // A new visit's controller is made before the old one is deleted: the old one leaving must
    // not turn off the heartbeat the new one turned on.
    void nextVisitKeepsTheHeartbeat() {
        ChangeCenter center;
        testing::DeckFixture f;
        // The factory is called for each visit. The fixture and the centre are declared before the
        // screens, so they outlive every controller made from them.
        TodayScreens screens([&] {
            return new TodayController(
                TodayController::Environment{.activities = [](auto deliver) { deliver({}); },
                                             .favoritedThreads = [](auto deliver) { deliver({}); },
                                             .queryOptions = {.center = &center},
                                             .calendar = [] { return kTodayBerlin; },
                                             .deck = f.deck.get()});
        });
        auto* first = qobject_cast<TodayController*>(screens.makeToday());
        first->appear();
        QVERIFY(f.deck->heartbeatActive());
        // From here both controllers exist at once, and both have appeared on the same deck.
        auto* second = qobject_cast<TodayController*>(screens.makeToday());
        second->appear();
        // A deleteLater() is normally carried out by the event loop, which isn't running here.
        // Sending the deferred deletes by hand makes the first controller's destructor run at this
        // exact point, between the two heartbeat checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(f.deck->heartbeatActive());
        screens.releaseToday(second);
        // The heartbeat is off as soon as the second screen is released, before its deferred
        // delete is sent on the next line.
        QVERIFY(!f.deck->heartbeatActive());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The deck section and the caught-up flag follow the deck; the tiles get this screen's
    // conflict choices (by the activities' loaded titles) while it lives, and none after; each
    // appearance reads the held arrivals again.
    void deckSectionAndTiles() {
        ChangeCenter center;
        testing::DeckFixture f;
        testing::CountedHeldArrivals held;
        MeetingPrepActions prep({.held = &held});
        AssistTileController tiles(
            {.deck = f.deck.get(), .actions = f.actions.get(), .prep = &prep});
        const Activity a = task("Standup", todayBerlin(29, 9, 0));
        const Activity b = task("Dentist", todayBerlin(29, 9, 30));
        MessageThread pinned;
        pinned.id = QStringLiteral("thread-1");
        QList<MessageThread> favourites;
        int weekly = 0;
        auto workspace = std::make_shared<testing::RecordingTodayWorkspace>();
        // A reference into the shared workspace. The local shared_ptr keeps that object alive, so
        // the list can still be read whatever the controller does with its own copy.
        const QStringList& opened = workspace->opened;
        auto controller = std::make_unique<TodayController>(TodayController::Environment{
            .activities =
                [&](auto deliver) {
                    deliver({a, b});
                },
            .favoritedThreads = [&](auto deliver) { deliver(favourites); },
            .queryOptions = {.center = &center},
            .calendar = [] { return kTodayBerlin; },
            .deck = f.deck.get(),
            .tiles = &tiles,
            .refreshWeeklyReview = [&weekly] { ++weekly; },
            .workspace = workspace});
        // The conflict choices are built from loaded activities, so the card must not be dealt
        // before both have arrived.
        QTRY_COMPARE(controller->activities().size(), 2);
        QVERIFY(!controller->showsDeckSection());
        QVERIFY(!controller->hasTodayContent());

        auto conflict = testing::coreCard(QStringLiteral("clash"), "conflict");
        // The core card carries its ids as lower-case text in a std::string. They must name the
        // two loaded activities, or the tile would offer no choices.
        conflict.activity_id = uuidLower(a.id).toStdString();
        conflict.secondary_activity_id = uuidLower(b.id).toStdString();
        f.deal({conflict});
        QCOMPARE(controller->deckCardCount(), 1);
        QVERIFY(controller->showsDeckSection());
        QVERIFY(controller->hasTodayContent());
        QVERIFY(!controller->showsHandledCard());
        // The tile controller knows the card but not the activities' titles; the choices come from
        // the Today controller that was given these tiles.
        const QVariantList options =
            tiles.tile(QStringLiteral("clash")).value(QStringLiteral("conflictOptions")).toList();
        QCOMPARE(options.size(), 2);
        QCOMPARE(options[0].toMap().value(QStringLiteral("title")).toString(),
                 QStringLiteral("Standup"));

        // Cleared with an undo: the label, the handled card, no count.
        tiles.trigger(QStringLiteral("clash"), QStringLiteral("dismiss"));
        // A dismissed card leaves the count at once but can still be undone. The section then
        // shows the handled card, which doesn't count as content, so hasTodayContent() turns false
        // again.
        QCOMPARE(controller->deckCardCount(), 0);
        QVERIFY(controller->hasUndo());
        QCOMPARE(controller->undoLabel(), QStringLiteral("Dismissed"));
        QVERIFY(controller->showsHandledCard());
        QCOMPARE(controller->handledText(),
                 QStringLiteral("1 item handled — nothing needs your attention."));
        QVERIFY(!controller->hasTodayContent());

        // One pinned conversation alone is content.
        favourites = {pinned};
        center.post({changes::messagesUpdated, {}, {}});
        QTRY_COMPARE(controller->pinnedThreads().size(), 1);
        QVERIFY(controller->hasTodayContent());
        controller->openThread(QStringLiteral("thread-1"));
        // An id that isn't among the pinned threads is ignored: the workspace records just the
        // first call.
        controller->openThread(QStringLiteral("no-such"));
        QCOMPARE(opened, QStringList{"thread-1"});

        // Each appearance reads the held arrivals again.
        held.held = 2;
        QCOMPARE(tiles.quietHoursHeldCount(), 0);
        controller->appear();
        QCOMPARE(weekly, 1);
        QCOMPARE(tiles.quietHoursHeldCount(), 2);
        controller->disappear();
        held.held = 0;
        controller->appear();
        QCOMPARE(tiles.quietHoursHeldCount(), 0);
        controller->disappear();

        // A screen made before the last one went: the last one ending leaves the new one's
        // choices on the tiles; the new one ending takes them back.
        auto clash = testing::coreCard(QStringLiteral("clash-2"), "conflict");
        clash.activity_id = conflict.activity_id;
        clash.secondary_activity_id = conflict.secondary_activity_id;
        // Looks the tile up on each call, so the checks see its present state and not a map copied
        // earlier.
        const auto clashTile = [&tiles] { return tiles.tile(QStringLiteral("clash-2")); };
        // This controller never appears, so a screen's choices reach the tiles by its being made,
        // not by its being shown.
        auto next = std::make_unique<TodayController>(
            TodayController::Environment{.activities =
                                             [&](auto deliver) {
                                                 deliver({a, b});
                                             },
                                         .queryOptions = {.center = &center},
                                         .calendar = [] { return kTodayBerlin; },
                                         .deck = f.deck.get(),
                                         .tiles = &tiles});
        QTRY_COMPARE(next->activities().size(), 2);
        // The older controller goes while the newer one is in place. The card is dealt after that,
        // so its two choices can come only from `next`.
        controller.reset();
        f.deal({clash});
        QVERIFY(!clashTile().isEmpty());
        QCOMPARE(clashTile().value(QStringLiteral("conflictOptions")).toList().size(), 2);

        next.reset();
        // The tile itself must still be there. A missing tile is an empty map, which would also
        // give an empty choice list, so the next check alone would prove nothing.
        QVERIFY(!clashTile().isEmpty());
        QVERIFY(clashTile().value(QStringLiteral("conflictOptions")).toList().isEmpty());
    }

    // A screen let go of after the tiles went (the application's end sweeps deferred deletes
    // late) appears and ends without reaching them.
    void aScreenThatOutlivesItsTilesEndsWithoutThem() {
        testing::DeckFixture f;
        MeetingPrepActions prep({});
        auto tiles = std::make_unique<AssistTileController>(AssistTileController::Environment{
            .deck = f.deck.get(), .actions = f.actions.get(), .prep = &prep});
        auto controller = std::make_unique<TodayController>(TodayController::Environment{
            .calendar = [] { return kTodayBerlin; }, .deck = f.deck.get(), .tiles = tiles.get()});
        // The controller still holds the address it was given. Appearing, disappearing and being
        // destroyed each have to notice that the tiles are gone, or they would use freed memory.
        tiles.reset();
        controller->appear();
        controller->disappear();
        controller.reset();
    }
};

QTEST_MAIN(TodayTest)
#include "today_test.moc"
