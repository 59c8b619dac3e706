/*
 * Checks the tray popup with Qt Test, from the plain section functions up to a whole TrayPopup.
 * The plain functions are called directly with fixed instants in a fixed calendar. Tests of the
 * popup take a PopupRig, apart from the one on failed inbox calls, which builds its own
 * environment. They fill the rig, call shown() to load, and where time matters move rig.now and
 * call pulse(). Clicks are checked through rig.log, whose order shows that the opener ran before
 * the navigation. A slot ending in _data fills the table from which its partner runs once per row.
 */
#include <QPromise>
#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

#include "models/uuid_text.hpp"
#include "tray/tray_assist.hpp"
#include "tray/tray_data.hpp"
#include "tray/tray_sections.hpp"
#include "tray/tray_testutil.hpp"
#include "tray/tray_window.hpp"
#include "ui/date_formats.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::tray_test;

namespace {

// A ready event, the state in which synced events arrive, so the calendar tests need to vary title
// and times alone.
Activity calEvent(const QString& title, Instant start, Instant end) {
    return activity(title, Activity::ActivityType::event, Activity::Status::ready, start, end);
}

// Two ids are in play: t.id is the given text that rows and openThread() use, while the inner row
// gets a fresh random UUID. Subject, names and time sit on the inner row and are read back through
// the thread's accessors. The latest time counts seconds since 1970, so small numbers such as 10
// and 30 merely put the threads in order.
MessageThread unreadThread(const QString& id, const QString& subject, QList<QString> names,
                           double latest) {
    MessageThread t;
    t.id = id;
    Thread row;
    row.id = QUuid::createUuid();
    row.subject = subject;
    row.participants = std::move(names);
    row.latestMessageAt = Instant{latest};
    t.threadRow = row;
    return t;
}

// A row without a title yields an empty string instead of being skipped, so positions in the
// result match positions in the rows.
QStringList titles(const QVariantList& rows) {
    QStringList out;
    for (const QVariant& r : rows) {
        out << r.toMap().value("title").toString();
    }
    return out;
}

Command command(const QString& id, const QString& title, CommandAction action) {
    Command c;
    c.id = id;
    c.title = title;
    c.icon = QStringLiteral("circle");
    c.action = action;
    return c;
}

}  // namespace

// Qt Test calls the private slots one after another on a single object, and none of them keeps
// state in a member: rigs, fakes and spies are locals. The default locale is the shared setting
// changed here, and the test that changes it puts it back.
class TrayPopupTest : public QObject {
    Q_OBJECT
  private slots:
    // Days end at the next local midnight: on the 25-hour day the last hour still belongs to
    // today, on the 23-hour day the first hour after midnight is already tomorrow.
    void calendarDaySplit_data() {
        // Column names and types have to match the QFETCH calls in the slot below, since Qt Test
        // looks them up at run time.
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("nowHour");
        QTest::addColumn<QDate>("eventDay");
        QTest::addColumn<int>("startHour");
        QTest::addColumn<int>("startMinute");
        QTest::addColumn<int>("lengthMinutes");
        QTest::addColumn<QString>("where");
        const QDate fallBack(2026, 10, 25);
        const QDate springOn(2026, 3, 29);
        // Adding 24 hours to the start of 25 October would end the day at 23:00 local time and
        // push this 23:30 event to the next day; the calendar's own midnight keeps it in today.
        QTest::newRow("25-hour day, 23:30 is today")
            << fallBack << 10 << fallBack << 23 << 30 << 20 << "today";
        QTest::newRow("25-hour day, 00:10 next day is next")
            << fallBack << 10 << fallBack.addDays(1) << 0 << 10 << 30 << "next";
        // On 29 March the clocks skip an hour, so the start of the day plus 24 hours would be
        // 01:00 on the 30th and would take in this 00:30 event.
        QTest::newRow("23-hour day, 00:30 next day is next")
            << springOn << 10 << springOn.addDays(1) << 0 << 30 << 30 << "next";
        QTest::newRow("23-hour day, 23:30 is today")
            << springOn << 10 << springOn << 23 << 30 << 20 << "today";
        // 08:00 plus 60 minutes ends at 09:00, before now, and the start lies before midnight, so
        // neither branch of the split takes the event.
        QTest::newRow("ordinary day, ended an hour ago")
            << QDate(2026, 6, 3) << 10 << QDate(2026, 6, 3) << 8 << 0 << 60 << "none";
        // An end equal to now still counts: 09:00 plus 60 minutes is 10:00, and the split tests
        // the end with >=.
        QTest::newRow("ordinary day, ends exactly now")
            << QDate(2026, 6, 3) << 10 << QDate(2026, 6, 3) << 9 << 0 << 60 << "today";
        // 22:00 plus 180 minutes runs to 01:00, so an event that began on the previous day belongs
        // to today while it lasts.
        QTest::newRow("since yesterday evening, ends 1am, now midnight")
            << QDate(2026, 6, 3) << 0 << QDate(2026, 6, 2) << 22 << 0 << 180 << "today";
        // The split has no horizon of its own. The 60-day limit belongs to trayCalendarEvents(),
        // which this test bypasses by handing the event over directly.
        QTest::newRow("90 days ahead is next")
            << QDate(2026, 6, 3) << 10 << QDate(2026, 9, 1) << 9 << 0 << 30 << "next";
    }
    void calendarDaySplit() {
        QFETCH(QDate, day);
        QFETCH(int, nowHour);
        QFETCH(QDate, eventDay);
        QFETCH(int, startHour);
        QFETCH(int, startMinute);
        QFETCH(int, lengthMinutes);
        QFETCH(QString, where);
        const Calendar cal = berlin();
        const Instant now = at(cal, day.year(), day.month(), day.day(), nowHour);
        const Instant start = cal.instant(eventDay, QTime(startHour, startMinute)).value();
        // The length is added as elapsed seconds rather than as wall clock time, so it stays exact
        // when the clocks change.
        const Instant end{start.secondsSince1970 + lengthMinutes * 60.0};
        CalendarEvent e(calEvent(QStringLiteral("E"), start, end));
        const TrayCalendarSplit split = splitTrayCalendar({e}, now, cal);
        // With a single event at most one side of the split is filled, so checking today first
        // cannot hide a next event.
        const QString got = !split.today.isEmpty() ? QStringLiteral("today")
                            : split.next           ? QStringLiteral("next")
                                                   : QStringLiteral("none");
        QCOMPARE(got, where);
    }

    // The split follows the time pulse: the next midnight is taken again on each pulse.
    void calendarFollowsThePulse() {
        PopupRig rig;
        const Calendar& cal = rig.calendar;
        rig.now = at(cal, 2026, 10, 25, 23, 50);
        rig.activities = {calEvent(QStringLiteral("Early call"), at(cal, 2026, 10, 26, 8),
                                   at(cal, 2026, 10, 26, 9))};
        // shown() triggers the load. The later step moves the clock and pulses without touching
        // the activities, so the change in the rows comes from time alone.
        rig.popup->shown();
        QVERIFY(rig.popup->activitiesLoaded());
        QVERIFY(rig.popup->calendarRows().isEmpty());
        QCOMPARE(rig.popup->nextEvent().value("title").toString(), QStringLiteral("Early call"));
        // The next event carries its weekday, since it does not fall on today; 26 October 2026 is
        // a Monday.
        QCOMPARE(rig.popup->nextEvent().value("time").toString(),
                 QStringLiteral("Mon \u00B7 8:00am \u2013 9:00am"));
        rig.now = at(cal, 2026, 10, 26, 0, 1);
        rig.popup->pulse();
        QCOMPARE(titles(rig.popup->calendarRows()), QStringList{"Early call"});
        // Once the call counts as today it has to leave the next slot, or the popup would show it
        // twice.
        QVERIFY(rig.popup->nextEvent().isEmpty());
    }

    void calendarRowsAndTexts() {
        PopupRig rig;
        const Calendar& cal = rig.calendar;
        rig.now = at(cal, 2026, 6, 3, 8);
        // Added latest first, from E6 at 15:00 back to E0 at 09:00, so the expected order has to
        // come from sorting.
        for (int i = 0; i < 7; ++i) {
            rig.activities << calEvent(QStringLiteral("E%1").arg(6 - i),
                                       at(cal, 2026, 6, 3, 15 - i),
                                       at(cal, 2026, 6, 3, 15 - i, 45));
        }
        Activity noon = calEvent(QStringLiteral("Lunch \u202Eevil\u202C"), at(cal, 2026, 6, 3, 12),
                                 at(cal, 2026, 6, 3, 12, 30));
        noon.location = QStringLiteral("Room\n2");
        rig.activities << noon;
        Activity allDay =
            calEvent(QStringLiteral("Holiday"), at(cal, 2026, 6, 3, 0), at(cal, 2026, 6, 4, 0));
        allDay.isAllDay = true;
        rig.activities << allDay;
        rig.popup->shown();
        const QVariantList rows = rig.popup->calendarRows();
        // Nine events, of which five are listed and four counted. The all-day event starts at
        // 00:00 and so leads. E3 and Lunch both start at 12:00; the stable sort keeps E3, added
        // earlier, in fifth place and leaves Lunch among the rest.
        QCOMPARE(titles(rows), (QStringList{"Holiday", "E0", "E1", "E2", "E3"}));
        QCOMPARE(rig.popup->calendarMore(), 4);
        QCOMPARE(rows[0].toMap().value("time").toString(), QStringLiteral("All day"));
        // The am/pm form appears when usesTwelveHourClock() is true, so this check and the first
        // one on lunch need a default locale with a 12-hour clock.
        QCOMPARE(rows[1].toMap().value("time").toString(), QStringLiteral("9:00am \u2013 9:45am"));

        const CalendarEvent lunch(noon);
        QCOMPARE(trayEventTimeText(lunch, false, cal), QStringLiteral("12:00pm \u2013 12:30pm"));
        // On the locale's clock: its compact form on the 12-hour one, the application's time of
        // day where the locale keeps the 24-hour clock.
        const QLocale before;
        for (const auto& [locale, text] :
             {std::pair{"en_US", "12:00pm \u2013 12:30pm"},
              std::pair{"en_GB", "12:00 \u2013 12:30"}, std::pair{"de_DE", "12:00 \u2013 12:30"}}) {
            // trayEventTimeText() takes no locale argument and follows the process-wide default,
            // which is why the loop has to change that default.
            QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
            QCOMPARE(trayEventTimeText(lunch, false, cal), QString::fromUtf8(text));
            // Comparing with timeOfDayText() as well as with the literal ties the 24-hour text to
            // the application's own form, so the two cannot drift apart.
            if (!usesTwelveHourClock()) {
                QCOMPARE(trayEventTimeText(lunch, false, cal),
                         timeOfDayText(noon.startTime, cal.timeZone) + QStringLiteral(" \u2013 ") +
                             timeOfDayText(noon.endTime, cal.timeZone));
            }
        }
        // The default locale belongs to the whole process, so it is restored before later tests
        // format their texts.
        QLocale::setDefault(before);
        // Both direction controls vanish without leaving a gap, while the line break in the
        // location turns into a space so that the words stay apart.
        QCOMPARE(trayPlainText(noon.title), QStringLiteral("Lunch evil"));
        QCOMPARE(trayPlainText(*noon.location), QStringLiteral("Room 2"));
    }

    void eventColours_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("hex") << "#FF0000" << QColor(255, 0, 0);
        QTest::newRow("name any case") << "Teal" << QColor(0, 150, 170);
        // A text that is neither a complete hex colour nor a known name falls back to the same
        // grey as the unknown name below.
        QTest::newRow("five digits") << "#FF000" << QColor(142, 142, 147);
        QTest::newRow("unknown name") << "violet" << QColor(142, 142, 147);
    }
    void eventColours() {
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QCOMPARE(trayEventColor(text), colour);
    }

    // The order of the activities in flight, and who is in flight at all: synced events arrive
    // ready, so a ready event counts only while it runs.
    void activitiesInFlight() {
        using T = Activity::ActivityType;
        using S = Activity::Status;
        const Calendar cal = berlin();
        const Instant now = at(cal, 2026, 6, 3, 10);
        // Shorthand for a full hour in June 2026. Now is 10:00 on the 3rd, so h(3, 9) to h(3, 11)
        // is under way.
        const auto h = [&](int day, int hour) { return at(cal, 2026, 6, day, hour); };
        const QList<Activity> all{
            activity("ready task 9", T::task, S::ready, h(3, 9), h(3, 9)),
            activity("pending task", T::task, S::pending, h(3, 8), h(3, 9)),
            activity("ready event now", T::event, S::ready, h(3, 9), h(3, 11)),
            activity("ready event past", T::event, S::ready, h(2, 9), h(2, 11)),
            activity("ready event later", T::event, S::ready, h(3, 15), h(3, 16)),
            activity("working task", T::task, S::working, h(1, 9), h(1, 9)),
            activity("ready task 14", T::task, S::ready, h(3, 14), h(3, 14)),
            activity("pending event", T::event, S::pending, h(9, 9), h(9, 10)),
            activity("completed task", T::task, S::completed, h(3, 9), h(3, 9)),
            activity("enriching task", T::task, S::enriching, h(3, 9), h(3, 9)),
            activity("error event", T::event, S::error, h(3, 9), h(3, 11)),
            activity("reminder yesterday", T::reminder, S::ready, h(2, 9), h(2, 9)),
            activity("reminder tonight", T::reminder, S::ready, h(3, 23), h(3, 23)),
            activity("reminder tomorrow", T::reminder, S::ready, h(4, 9), h(4, 9)),
            activity("reminder done", T::reminder, S::completed, h(2, 9), h(2, 9)),
            activity("reminder error", T::reminder, S::error, h(3, 8), h(3, 8)),
        };
        QStringList got;
        for (const Activity& a : trayActivitiesInFlight(all, now, cal)) {
            got << a.title;
        }
        // Status ranks first: working, ready, pending, then the others. Within a status the later
        // start leads, so the ready ones run 23:00, 14:00, the two 09:00 starts in input order,
        // then yesterday's reminder. The error reminder is listed although the error event is not,
        // because an unfinished reminder stays once its day has come.
        QCOMPARE(got, (QStringList{"working task", "reminder tonight", "ready task 14",
                                   "ready task 9", "ready event now", "reminder yesterday",
                                   "pending event", "pending task", "reminder error"}));
        // Index 12 is "reminder tonight"; an activity inserted above it in the list would move
        // this check to another entry.
        const Activity& reminder = all[12];
        QCOMPARE(trayActivitySubtitle(reminder), QStringLiteral("To-Do \u00B7 Reminder"));
        QCOMPARE(trayActivitySymbol(S::error), QStringLiteral("exclamationmark.circle.fill"));
    }

    // A reminder due tomorrow enters at the first pulse of that day, not at a reload.
    void activitiesFollowThePulse() {
        PopupRig rig;
        const Calendar& cal = rig.calendar;
        rig.now = at(cal, 2026, 6, 3, 23, 59);
        // Due at 09:00 on the 4th, yet it enters at 00:01, because reminders are compared by day
        // and not by hour.
        rig.activities = {activity("call", Activity::ActivityType::reminder,
                                   Activity::Status::ready, at(cal, 2026, 6, 4, 9),
                                   at(cal, 2026, 6, 4, 9))};
        // t0 to t5 start at 00:00 to 05:00; with five rows shown, one of the six is left for the
        // count.
        for (int i = 0; i < 6; ++i) {
            rig.activities << activity(QStringLiteral("t%1").arg(i), Activity::ActivityType::task,
                                       Activity::Status::working, at(cal, 2026, 6, 3, i),
                                       at(cal, 2026, 6, 3, i));
        }
        rig.popup->shown();
        QCOMPARE(rig.popup->activityRows().size(), 5);
        QCOMPARE(rig.popup->activitiesMore(), 1);
        rig.now = at(cal, 2026, 6, 4, 0, 1);
        rig.popup->pulse();
        // Seven are in flight now. The reminder is ready and ranks behind the six working tasks,
        // so it shows up in the count rather than in the rows.
        QCOMPARE(rig.popup->activitiesMore(), 2);

        // The first row is t5, begun at 05:00, since the latest start leads among the working
        // tasks.
        const QString id = rig.popup->activityRows().first().toMap().value("id").toString();
        rig.popup->openActivity(id);
        QCOMPARE(rig.log, (QStringList{"opener", "section workspace", "select t5"}));
    }

    void inboxRows() {
        // Thread a has a subject of blanks and a line break and no participants, c and d share a
        // time to test ties, and e is the oldest and falls outside the limit of five.
        const QList<MessageThread> threads{
            unreadThread("a", "  \n ", {}, 10),    unreadThread("b", "Plan", {"Ann"}, 30),
            unreadThread("c", "Same", {"Bo"}, 20), unreadThread("d", "Same too", {"Cy"}, 20),
            unreadThread("e", "e", {"E"}, 1),      unreadThread("f", "f", {"F"}, 2)};
        const QList<TrayInboxRow> rows = trayInboxRows(threads, 5);
        QStringList ids;
        for (const TrayInboxRow& r : rows) {
            ids << r.id;
        }
        QCOMPARE(ids, (QStringList{"b", "c", "d", "a", "f"}));
        QCOMPARE(rows[3].subject, QStringLiteral("(No subject)"));
        QCOMPARE(rows[3].senders, QStringLiteral("Unknown sender"));
        // A negative limit is treated as zero, and a limit above the number of threads returns the
        // whole list.
        QVERIFY(trayInboxRows(threads, -1).isEmpty());
        QCOMPARE(trayInboxRows(threads, 50).size(), 6);
    }

    // The count and the rows are decided apart; a click on a conversation that a reload took
    // away opens the unread list; the opener always comes first.
    void inboxSectionAndClicks() {
        PopupRig rig;
        // Three unread against a single conversation: the number shown must come from the count
        // and not from the number of rows.
        rig.inbox = {3, {unreadThread("t1", "Hello", {"Ann"}, 5)}};
        rig.popup->shown();
        QVERIFY(rig.popup->inboxLoaded());
        QCOMPARE(rig.popup->unreadCount(), 3);
        QCOMPARE(rig.popup->inboxRows().size(), 1);
        rig.popup->openThread(QStringLiteral("t1"));
        QCOMPARE(rig.log, (QStringList{"opener", "navigate"}));
        QCOMPARE(rig.targets.route->kind(), ViewState::Kind::thread);
        // The id matches no loaded conversation, so the click leads to the message list instead of
        // a thread.
        rig.popup->openThread(QStringLiteral("gone"));
        QCOMPARE(rig.targets.route->kind(), ViewState::Kind::messageList);
    }

    // The count and the conversations of one load are handed over together once both calls
    // ended; a call that failed or was cancelled gives its neutral answer, so the popup's
    // load still ends and later changes load again (a skipped continuation left it loading
    // for good).
    void inboxLoadWithFailedCalls_data() {
        QTest::addColumn<int>("countEnds");   // 0 value, 1 exception, 2 cancelled
        QTest::addColumn<int>("threadsEnd");  // the same
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("rows");
        QTest::newRow("both answer") << 0 << 0 << qint64(7) << 1;
        // The failed half turns neutral, 0 for the count and an empty list for the threads, while
        // the other half keeps its answer. One failure must not discard the whole load.
        QTest::newRow("count throws") << 1 << 0 << qint64(0) << 1;
        QTest::newRow("count cancelled") << 2 << 0 << qint64(0) << 1;
        QTest::newRow("threads throw") << 0 << 1 << qint64(7) << 0;
        QTest::newRow("threads cancelled") << 0 << 2 << qint64(7) << 0;
        QTest::newRow("both fail") << 1 << 2 << qint64(0) << 0;
    }
    void inboxLoadWithFailedCalls() {
        QFETCH(int, countEnds);
        QFETCH(int, threadsEnd);
        QFETCH(qint64, count);
        QFETCH(int, rows);
        // Builds a future that has already ended in one of three ways, so the outcome of both
        // calls is fixed before deliverTrayInbox() sees them. finish() is called in the cancelled
        // case too; that future is finished but holds no result.
        const auto ended = []<class T>(int how, T value) {
            QPromise<T> promise;
            promise.start();
            if (how == 0) {
                promise.addResult(std::move(value));
            } else if (how == 1) {
                promise.setException(std::make_exception_ptr(std::runtime_error("no database")));
            } else {
                promise.future().cancel();
            }
            promise.finish();
            return promise.future();
        };
        // The counter, the scheduler and the change center are declared before the popup, whose
        // environment refers to them, so they outlive it.
        int loads = 0;
        ManualScheduler scheduler;
        ChangeCenter center;
        TrayPopup::Environment env;
        env.loadInbox = [&](LiveQuery<TrayInboxSnapshot>::Deliver deliver) {
            ++loads;
            deliverTrayInbox(
                ended(countEnds, qint64(7)),
                ended(threadsEnd, QList<MessageThread>{unreadThread("t1", "Hello", {"Ann"}, 5)}),
                qApp, std::move(deliver));
        };
        env.queryOptions.scheduler = &scheduler;
        env.queryOptions.center = &center;
        TrayPopup popup(std::move(env));
        popup.shown();
        // QTRY_VERIFY runs the event loop while it waits, so an answer queued for qApp can still
        // arrive after shown() has returned.
        QTRY_VERIFY(popup.inboxLoaded());
        QCOMPARE(popup.unreadCount(), count);
        QCOMPARE(popup.inboxRows().size(), rows);
        // A second load proves that the first one was closed. The change is posted, the event loop
        // runs, and the hand-driven scheduler is then moved to the one-second mark, so the test
        // does not wait in real time.
        center.post({QStringLiteral("data.messages.updated"), {}, {}});
        QCoreApplication::processEvents();
        scheduler.advanceTo(std::chrono::seconds(1));
        QCOMPARE(loads, 2);
    }

    void timerSection() {
        PopupRig rig;
        QSignalSpy changed(rig.popup.get(), &TrayPopup::timerChanged);
        QVERIFY(!rig.popup->hasSession());
        rig.popup->startSession();
        QCOMPARE(rig.focus.calls, QStringList{"start"});
        // Starting a session logs no opener, so the main window is not brought forward for it.
        QVERIFY(rig.log.isEmpty());
        // 3723 seconds are 1 hour, 2 minutes and 3 seconds, which shows that minutes and seconds
        // are padded to two digits and the hour is not.
        rig.focus.begin(3723);
        QVERIFY(rig.popup->hasSession());
        QCOMPARE(rig.popup->elapsedText(), QStringLiteral("1:02:03"));
        rig.popup->pauseSession();
        QVERIFY(rig.popup->sessionPaused());
        rig.popup->resumeSession();
        rig.popup->stopSession();
        QCOMPARE(rig.focus.calls, (QStringList{"start", "pause", "resume", "stop"}));
        QVERIFY(!rig.popup->hasSession());
        // The spy was attached before the first call, so this total covers the whole test; a
        // repeated or a missing signal fails it.
        QCOMPARE(changed.count(), 4);
    }

    // The assist block lists the deck's first three cards under the full count and a line for
    // the rest; a row and the line open Today after the opener.
    void assistRows_data() {
        QTest::addColumn<int>("cards");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("more");
        QTest::newRow("none") << 0 << 0 << 0;
        QTest::newRow("one") << 1 << 1 << 0;
        QTest::newRow("three") << 3 << 3 << 0;
        QTest::newRow("four") << 4 << 3 << 1;
        QTest::newRow("ten") << 10 << 3 << 7;
    }
    void assistRows() {
        QFETCH(int, cards);
        QFETCH(int, rows);
        QFETCH(int, more);
        PopupRig rig(true);
        // The 7200 seconds are the two hours that the first card's subtitle reports as "2 hr.
        // ago".
        rig.now = Instant{1'700'000'000.0 + 7200.0};
        rig.assist->deal(DeckRig::cards(cards));
        TrayPopupAssist& assist = rig.popup->assist();
        QCOMPARE(assist.count(), cards);
        QCOMPARE(assist.rows().size(), rows);
        QCOMPARE(assist.more(), more);
        // Without cards there is no first row, and first() must not be called on an empty list, so
        // the check ends here.
        if (cards == 0) {
            return;
        }
        const QVariantMap first = assist.rows().first().toMap();
        QCOMPARE(first.value("title").toString(), QStringLiteral("Title k0"));
        QCOMPARE(first.value("subtitle").toString(), QStringLiteral("Catch up \u00b7 2 hr. ago"));
        // Showing the popup asks the deck for a refresh.
        const int asked = rig.assist->data->cardQueries;
        rig.popup->shown();
        rig.assist->clock.advance(1.0);
        // The comparison is relative, so queries made while the cards were dealt do not matter;
        // showing the popup has to add exactly one.
        QCOMPARE(rig.assist->data->cardQueries, asked + 1);
        assist.openToday();
        QCOMPARE(rig.log, (QStringList{"opener", "section assistant"}));
    }

    // "Mark done" only on a card that can be completed, refused while its completion runs;
    // "Later" puts the card away until 08:00 of the popup's next day in its zone; card titles
    // keep their markup as text and lose their direction controls.
    void assistActions() {
        PopupRig rig(true);
        // From 23:30 the next day's 08:00 is eight and a half hours away, so a snooze of a fixed
        // 24 hours would miss the time expected below.
        rig.now = at(rig.calendar, 2026, 6, 5, 23, 30);  // a Friday
        Activity task;
        task.id = QUuid::createUuid();
        task.status = Activity::Status::working;
        rig.assist->data->activities = {task};
        auto lingering = testing::coreCard("lingering", "lingering_task");
        // The card names the task by its id in lower-case text. The catch_up card is given no
        // activity here and cannot be completed.
        lingering.activity_id = uuidLower(task.id).toStdString();
        lingering.title = "<b>Invoices</b> \u202E& receipts";
        rig.assist->deal({lingering, testing::coreCard("catch", "catch_up")});
        TrayPopupAssist& assist = rig.popup->assist();

        QVariantMap row = assist.rows().at(0).toMap();
        QCOMPARE(row.value("title").toString(), QStringLiteral("<b>Invoices</b> & receipts"));
        QVERIFY(row.value("canComplete").toBool());
        QVERIFY(!assist.rows().at(1).toMap().value("canComplete").toBool());

        // complete() checks the card itself: called for one whose canComplete is false, it must
        // start nothing.
        assist.complete(QStringLiteral("catch"));
        QVERIFY(rig.assist->actions.pendingActivityCards().isEmpty());
        assist.complete(QStringLiteral("lingering"));
        QVERIFY(assist.rows().at(0).toMap().value("pending").toBool());
        // A second call while the first completion is pending is dropped, so there is still one
        // persistence wait and not two.
        assist.complete(QStringLiteral("lingering"));
        QCOMPARE(rig.assist->data->persistenceWaits.size(), std::size_t{1});

        // Snoozing takes the card off the deck at once, which leaves the lingering one, and puts
        // an entry with its own label up for undo.
        assist.later(QStringLiteral("catch"));
        QCOMPARE(assist.count(), 1);
        QCOMPARE(rig.assist->deck.undoable()->label, QStringLiteral("Snoozed until tomorrow"));
        // The snooze is stored as text under the card's id and holds seconds since 1970, so it is
        // parsed back to a number before the comparison.
        const double until =
            QString::fromStdString(rig.assist->data->synced.at(QStringLiteral("catch")).value)
                .toDouble();
        QCOMPARE(until, at(rig.calendar, 2026, 6, 6, 8).secondsSince1970);
        // Both actions work in place; an entry here would mean that the main window had come
        // forward.
        QVERIFY(rig.log.isEmpty());
    }

    // Every command brings the main window forward first, then does its own part; the search
    // text is cleared after each.
    void paletteCommands_data() {
        QTest::addColumn<CommandAction>("action");
        QTest::addColumn<QStringList>("log");
        // Written without braces, because the log is expected to repeat the same text after the
        // prefix has been taken off.
        const QString view = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QTest::newRow("navigate") << CommandAction::navigate(NavigationSection::crm)
                                  << QStringList{"opener", "section contacts"};
        QTest::newRow("saved view") << CommandAction::custom("open-saved-view:" + view)
                                    << QStringList{"opener", "saved view " + view};
        // A suffix that is not a UUID does not fail the command; the whole text is posted as an
        // ordinary custom command instead.
        QTest::newRow("saved view without uuid")
            << CommandAction::custom("open-saved-view:nope")
            << QStringList{"opener", "post customCommand open-saved-view:nope"};
        QTest::newRow("custom") << CommandAction::custom("x")
                                << QStringList{"opener", "post customCommand x"};
        // The section is switched before the request is posted, so the calendar is already the
        // chosen section when the request goes out. The activity row below follows the same order.
        QTest::newRow("event") << CommandAction::of(CommandAction::Kind::createCalendarEvent)
                               << QStringList{"opener", "section calendar",
                                              "post createCalendarEvent"};
        QTest::newRow("compose") << CommandAction::of(CommandAction::Kind::composeEmail)
                                 << QStringList{"opener", "post composeEmail"};
        QTest::newRow("activity") << CommandAction::of(CommandAction::Kind::createActivity)
                                  << QStringList{"opener", "section workspace",
                                                 "post createActivity"};
    }
    void paletteCommands() {
        QFETCH(CommandAction, action);
        QFETCH(QStringList, log);
        PopupRig rig;
        rig.commands.registerCommand(command("c", "Go", action));
        // Lower-case "g" finds "Go", so submitSearch() has a match to run.
        rig.popup->setSearchText(QStringLiteral("g"));
        rig.popup->submitSearch();
        QCOMPARE(rig.log, log);
        QVERIFY(rig.popup->searchText().isEmpty());
    }

    void paletteSearch() {
        PopupRig rig;
        for (int i = 0; i < 7; ++i) {
            Command c = command(QStringLiteral("c%1").arg(i), QStringLiteral("Item %1").arg(i),
                                CommandAction::custom("x"));
            // A default-made shortcut action shows as Ctrl+K in the first row; the other commands
            // have none and give an empty text.
            if (i == 0) {
                c.shortcutAction = ShortcutAction{};
            }
            rig.commands.registerCommand(c);
        }
        // Seven commands are registered and six rows come back, so the list is cut at six even
        // without a search text.
        QCOMPARE(rig.popup->commandRows().size(), 6);
        QCOMPARE(rig.popup->commandRows()[0].toMap().value("shortcut").toString(), "Ctrl+K");
        QCOMPARE(rig.popup->commandRows()[1].toMap().value("shortcut").toString(), "");
        QVERIFY(rig.popup->noMatchText().isEmpty());
        rig.popup->setSearchText(QStringLiteral("zz"));
        QVERIFY(rig.popup->commandRows().isEmpty());
        QCOMPARE(rig.popup->noMatchText(), QStringLiteral("No commands match \"zz\"."));
        // With no match nothing runs, not even the opener, and the text is kept, in contrast to a
        // successful submit, which clears it.
        rig.popup->submitSearch();
        QVERIFY(rig.log.isEmpty());
        QCOMPARE(rig.popup->searchText(), QStringLiteral("zz"));
    }

    void headerAndFooter() {
        PopupRig rig;
        rig.popup->openSettings();
        rig.popup->openQuickAdd();
        rig.popup->openCalendar();
        // The rig was given no activities, so this id matches no event; the click still opens the
        // calendar section.
        rig.popup->openEvent(QUuid::createUuid().toString());
        rig.popup->quitApplication();
        // Quick add and quit have no opener in front of them, while settings, calendar and event
        // bring the main window forward first.
        QCOMPARE(rig.log, (QStringList{"opener", "section settings", "quick add", "opener",
                                       "section calendar", "opener", "section calendar", "quit"}));
    }

    void labelToolTips_data() {
        QTest::addColumn<bool>("session");
        QTest::addColumn<int>("issues");
        QTest::addColumn<QString>("tip");
        QTest::newRow("idle") << false << 0 << "Corvanta";
        QTest::newRow("running") << true << 0 << "Corvanta\nFocus 04:05";
        QTest::newRow("one issue")
            << false << 1 << "Corvanta needs attention \u2014 open to resolve";
        QTest::newRow("many and running")
            << true << 3 << "Corvanta needs attention \u2014 open to resolve\nFocus 04:05";
    }
    void labelToolTips() {
        QFETCH(bool, session);
        QFETCH(int, issues);
        QFETCH(QString, tip);
        FakeFocus focus;
        int count = 0;
        // The label asks for the issue count through a callback. The variable is captured by
        // reference, so the value set below is what the label gets when refresh() makes it ask
        // again.
        TrayLabel label(&focus, [&count] { return count; });
        QSignalSpy changed(&label, &TrayLabel::changed);
        if (session) {
            // 245 seconds are 4 minutes and 5 seconds; below one hour the text has no hour part.
            focus.begin(245);
        }
        count = issues;
        label.refresh();
        QCOMPARE(label.toolTip(), tip);
        QCOMPARE(label.needsAttention(), issues > 0);
        // No signal when idle, one for a session or for issues alone, two for both. A refresh that
        // finds nothing new must stay silent: the "running" row expects one signal although
        // refresh() is called there too.
        QCOMPARE(changed.count(), session || issues > 0 ? (session && issues > 0 ? 2 : 1) : 0);
    }

    void popupPlacement_data() {
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<QPoint>("place");
        QTest::newRow("top bar, right") << QRect(1880, 0, 24, 24) << QPoint(1560, 24);
        QTest::newRow("top bar, middle") << QRect(948, 0, 24, 24) << QPoint(779, 24);
        // The icon's centre is at x 21, and 21 - 180 is left of the screen, so x becomes 0. The
        // popup stands on the icon's upper edge: 1056 - 520 = 536.
        QTest::newRow("bottom panel, left") << QRect(10, 1056, 24, 24) << QPoint(0, 536);
        QTest::newRow("unknown") << QRect() << QPoint(1560, 0);
    }
    void popupPlacement() {
        QFETCH(QRect, icon);
        QFETCH(QPoint, place);
        // A popup of 360 by 520 on a screen of 1920 by 1080 can start no further than x 1560 and y
        // 560.
        QCOMPARE(trayPopupPosition(icon, QSize(360, 520), QRect(0, 0, 1920, 1080)), place);
    }
};

// QTEST_MAIN supplies main() and the application object behind qApp. The class is declared in a
// .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TrayPopupTest)
#include "tray_popup_test.moc"
