/*
 * Pins down how an activity's status, placement, deadlines, progress bars and provider payload
 * follow from its type, its stored status and the scheduling block in its description. activity()
 * builds a fixed item and withBlock() writes one of the named blocks into it through
 * updatingMetadata(), so the tests also cover the trip through the encoded text. A slot ending in
 * _data fills the table for the slot of the same name, which runs once per row. Times are built in
 * a fixed zone, so results do not depend on the zone of the machine, and the tests share no
 * mutable state.
 */
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/calendar/scheduling_metadata.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;
using Type = Activity::ActivityType;
using Status = Activity::Status;

namespace {

// A zone with daylight saving is needed: reminderDay() relies on its days of 23 and 25 hours. The
// system must have time zone data for this name.
Calendar berlin() {
    Calendar c;
    c.timeZone = QTimeZone(QByteArrayLiteral("Europe/Berlin"));
    c.firstWeekday = 2;
    return c;
}

// Dereferences the result unchecked, so the calendar must be able to resolve the date and time.
// The times used here (00:00, 10:00, 11:00, 15:40) lie outside the night hour that is skipped or
// repeated when the clocks change.
Instant scheduleLocal(const Calendar& c, QDate d, QTime t) {
    return *c.instant(d, t);
}

// A 10:00-11:00 activity on 2024-06-12 (Berlin) without a description.
Activity activity(Type type, Status status = Status::ready) {
    const Calendar c = berlin();
    Activity a;
    a.id = *parseUuid(u"11111111-2222-3333-4444-555555555555");
    a.type = type;
    a.status = status;
    a.title = QStringLiteral("Item");
    // Berlin is two hours ahead of UTC in June, so the item starts at 08:00 UTC.
    a.startTime = scheduleLocal(c, QDate(2024, 6, 12), QTime(10, 0));
    a.endTime = scheduleLocal(c, QDate(2024, 6, 12), QTime(11, 0));
    return a;
}

// Names for the scheduling blocks under test, so that a table row can carry one as an int. With
// none the description is not touched; with empty a block without any field goes through the
// encoder.
enum class Block {
    none,
    empty,
    someday,
    unscheduled,
    unscheduledDue,
    scheduledThisWeek,
    scheduledDue,
    autoSlot,
    autoNoSlot
};

// 2024-06-13 at 19:33:20 in Berlin, the day after the fixture ends. It differs from the end time,
// so a test can tell which of the two became the deadline, and it is not a midnight, so cutting it
// to the day would show.
const Instant kDue{1718300000.0};

// The braces give the block's fields in order: scheduling type, timeframe, due date, slot flag.
Activity withBlock(Activity a, Block block) {
    switch (block) {
        case Block::none:
            return a;
        case Block::empty:
            return a.updatingMetadata(SchedulingMetadata{});
        case Block::someday:
            return a.updatingMetadata(SchedulingMetadata::someday());
        case Block::unscheduled:
            return a.updatingMetadata(
                {SchedulingType::unscheduled, std::nullopt, std::nullopt, false});
        case Block::unscheduledDue:
            return a.updatingMetadata({SchedulingType::unscheduled, std::nullopt, kDue, false});
        case Block::scheduledThisWeek:
            return a.updatingMetadata(
                {SchedulingType::scheduled, Timeframe::thisWeek, std::nullopt, false});
        case Block::scheduledDue:
            return a.updatingMetadata(
                {SchedulingType::scheduled, Timeframe::thisWeek, kDue, false});
        case Block::autoSlot:
            return a.updatingMetadata(
                {SchedulingType::autoScheduled, std::nullopt, std::nullopt, true});
        case Block::autoNoSlot:
            return a.updatingMetadata(
                {SchedulingType::autoScheduled, std::nullopt, std::nullopt, false});
    }
    return a;
}

}  // namespace

class ActivityScheduleTest : public QObject {
    Q_OBJECT

  private slots:
    void status_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("label");
        // Enums are stored as ints and cast back in status(). The name labels the row in the test
        // output.
        const auto row = [](const char* name, Type t, Status stored, Status shown,
                            const char* label) {
            QTest::newRow(name) << static_cast<int>(t) << static_cast<int>(stored)
                                << static_cast<int>(shown) << QString::fromLatin1(label);
        };
        // A reminder has no working or error state to show; both fall back to ready.
        row("working reminder", Type::reminder, Status::working, Status::ready, "To-Do");
        row("error reminder", Type::reminder, Status::error, Status::ready, "To-Do");
        row("completed reminder", Type::reminder, Status::completed, Status::completed, "Complete");
        // Cancelled becomes completed first, and then the reminder's own wording applies:
        // "Complete", where a task says "Completed".
        row("cancelled reminder", Type::reminder, Status::cancelled, Status::completed, "Complete");
        row("deleted reminder", Type::reminder, Status::deleted, Status::deleted, "Deleted");
        row("completed task", Type::task, Status::completed, Status::completed, "Completed");
        // The one stored status that a task does not show as it is.
        row("cancelled task", Type::task, Status::cancelled, Status::completed, "Completed");
        row("working task", Type::task, Status::working, Status::working, "In Progress");
        row("pending task", Type::task, Status::pending, Status::pending, "Preparing");
        row("enriching task", Type::task, Status::enriching, Status::enriching, "Enriching");
        row("error task", Type::task, Status::error, Status::error, "Error");
        // Events skip the mapping, so here "Cancelled" survives.
        row("cancelled event", Type::event, Status::cancelled, Status::cancelled, "Cancelled");
        row("ready event", Type::event, Status::ready, Status::ready, "To-Do");
    }
    void status() {
        QFETCH(int, type);
        QFETCH(int, stored);
        QFETCH(int, shown);
        QFETCH(QString, label);
        // No block is needed, as both methods read nothing but type and status.
        const Activity a = activity(static_cast<Type>(type), static_cast<Status>(stored));
        QCOMPARE(static_cast<int>(a.effectiveStatus()), shown);
        QCOMPARE(a.statusLabel(), label);
    }

    // How the block decides between unscheduled, timed and overdue.
    void placement_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("fromMessageGroup");
        QTest::addColumn<int>("block");
        QTest::addColumn<bool>("unscheduled");
        QTest::addColumn<bool>("someday");
        QTest::addColumn<bool>("timed");
        QTest::addColumn<QString>("deadline");  // "none", "due" or "end"
        // The flag group stands for a set messageGroupId. The last four values are the expected
        // results, with the deadline given by name.
        const auto row = [](const char* name, Type t, bool group, Block b, bool unscheduled,
                            bool someday, bool timed, const char* deadline) {
            QTest::newRow(name) << static_cast<int>(t) << group << static_cast<int>(b)
                                << unscheduled << someday << timed << QString::fromLatin1(deadline);
        };
        // No block parses as an empty one, which makes the task timed, so its end time is the
        // deadline.
        row("plain task", Type::task, false, Block::none, false, false, true, "end");
        // The same task with a message group is unscheduled, and that rules out both the time slot
        // and the end-time deadline.
        row("task from a message group", Type::task, true, Block::none, true, false, false, "none");
        row("task from a message group, empty block", Type::task, true, Block::empty, true, false,
            false, "none");
        // The due date makes the block non-empty, so the message-group rule no longer applies.
        // Without a slot the task is still not timed.
        row("task from a message group with a due date", Type::task, true, Block::scheduledDue,
            false, false, false, "due");
        row("someday task", Type::task, false, Block::someday, true, true, false, "none");
        row("unscheduled task", Type::task, false, Block::unscheduled, true, false, false, "none");
        // The due date alone turns the previous row round: no longer unscheduled, and overdue from
        // that date.
        row("unscheduled task with a due date", Type::task, false, Block::unscheduledDue, false,
            false, false, "due");
        // Neither unscheduled nor timed: a timeframe fills the block but assigns no slot, so there
        // is no deadline either.
        row("task with only a timeframe", Type::task, false, Block::scheduledThisWeek, false, false,
            false, "none");
        // The slot flag makes the difference to the next row; it lets the task's start and end
        // count.
        row("auto-scheduled with a slot", Type::task, false, Block::autoSlot, false, false, true,
            "end");
        row("auto-scheduled without a slot", Type::task, false, Block::autoNoSlot, false, false,
            false, "none");
        // Being an event overrides both the someday block and the message group for placement,
        // while isSomeday() still reports the block.
        row("someday event", Type::event, true, Block::someday, false, true, true, "end");
        // Timed as an event, yet the due date goes before the end time as the deadline.
        row("event with a due date", Type::event, false, Block::scheduledDue, false, false, true,
            "due");
    }
    void placement() {
        QFETCH(int, type);
        QFETCH(bool, fromMessageGroup);
        QFETCH(int, block);
        QFETCH(bool, unscheduled);
        QFETCH(bool, someday);
        QFETCH(bool, timed);
        QFETCH(QString, deadline);
        Activity a = activity(static_cast<Type>(type));
        if (fromMessageGroup) {
            a.messageGroupId = parseUuid(u"aaaaaaaa-0000-0000-0000-000000000002");
        }
        a = withBlock(a, static_cast<Block>(block));
        QCOMPARE(a.isUnscheduled(), unscheduled);
        QCOMPARE(a.isSomeday(), someday);
        QCOMPARE(a.isTimedCalendarItem(), timed);
        // The row can only name the deadline, because the end time is not known until the activity
        // is built.
        const auto expected = deadline == u"due"   ? std::optional<Instant>(kDue)
                              : deadline == u"end" ? std::optional<Instant>(a.endTime)
                                                   : std::nullopt;
        QCOMPARE(a.overdueDeadline(berlin()), expected);
        // The table has no reminders, and other types have no reminder day even with a due date.
        QVERIFY(!a.reminderDate(berlin()));
    }

    // A reminder's day and deadline are local midnights, also on days of 23 and 25 hours.
    void reminderDay_data() {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<double>("hours");
        QTest::newRow("ordinary day") << QDate(2024, 6, 12) << 24.0;
        // The clocks go from 02:00 to 03:00 that night, so the next midnight is 23 hours away.
        // Adding a flat 86400 seconds would land at 01:00 on April 1.
        QTest::newRow("spring change") << QDate(2024, 3, 31) << 23.0;
        // The hour from 02:00 to 03:00 runs twice, so the day lasts 90000 seconds.
        QTest::newRow("autumn change") << QDate(2024, 10, 27) << 25.0;
        // The deadline falls in the next year.
        QTest::newRow("new year's eve") << QDate(2024, 12, 31) << 24.0;
    }
    void reminderDay() {
        QFETCH(QDate, day);
        QFETCH(double, hours);
        const Calendar c = berlin();
        // An afternoon time, so that the cut to local midnight can be seen. In most rows the date
        // also differs from the fixture's June 12, which shows that the due date and not the start
        // time picks the day.
        const Instant due = scheduleLocal(c, day, QTime(15, 40));
        const Activity a =
            withBlock(activity(Type::reminder), Block::none)
                .updatingMetadata({SchedulingType::scheduled, std::nullopt, due, false});
        const Instant midnight = scheduleLocal(c, day, QTime(0, 0));
        QCOMPARE(a.reminderDate(c), std::optional<Instant>(midnight));
        QCOMPARE(a.overdueDeadline(c),
                 std::optional<Instant>(scheduleLocal(c, day.addDays(1), QTime(0, 0))));
        // Measured in real seconds: 82800 for the spring change, 86400 for an ordinary day.
        QCOMPARE(a.overdueDeadline(c)->secondsSince1970 - midnight.secondsSince1970,
                 hours * 3600.0);

        // Normalised: an all-day item of that day, the due date moved to its midnight.
        Activity grouped = a;
        // These fields get values that normalising has to change, so a step left out makes a check
        // below fail.
        grouped.status = Status::working;
        grouped.groupId = parseUuid(u"aaaaaaaa-0000-0000-0000-000000000003");
        grouped.groupSortOrder = 4;
        grouped.duration = 30;
        const Activity n = grouped.normalizedReminder(c);
        QCOMPARE(n.startTime, midnight);
        QCOMPARE(n.endTime.secondsSince1970 - n.startTime.secondsSince1970, hours * 3600.0);
        QVERIFY(n.isAllDay);
        QVERIFY(!n.duration && !n.groupId);
        QCOMPARE(n.groupSortOrder, 0);
        // Working is not a state that reminders show, so effectiveStatus() stores ready.
        QCOMPARE(n.status, Status::ready);
        // Read back from the description, so this also checks that the changed block was encoded
        // again.
        QCOMPARE(n.schedulingMetadata().dueDate, std::optional<Instant>(midnight));
        QVERIFY(!n.schedulingMetadata().scheduledSlotAssigned);
    }

    void reminderWithoutDueDate() {
        const Calendar c = berlin();
        // The fixture has a start time, but a someday reminder without a due date must not fall
        // back to it.
        const Activity someday = withBlock(activity(Type::reminder), Block::someday);
        QVERIFY(!someday.reminderDate(c));
        QVERIFY(!someday.overdueDeadline(c));

        Activity plain = activity(Type::reminder);
        // The odd spacing would show if the text went through the encoder; without a due date it
        // must come back unchanged.
        plain.description = QStringLiteral("  keep me\n exactly  ");
        const Instant midnight = scheduleLocal(c, QDate(2024, 6, 12), QTime(0, 0));
        // With neither block nor message group the start time gives the day: 10:00 is cut to
        // 00:00.
        QCOMPARE(plain.reminderDate(c), std::optional<Instant>(midnight));
        const Activity n = plain.normalizedReminder(c);
        QCOMPARE(n.description, plain.description);
        QCOMPARE(n.startTime, midnight);
        QVERIFY(n.isAllDay);
    }

    void normalizingLeavesOtherKindsAlone() {
        for (Type t : {Type::task, Type::event}) {
            // Cancelled status, group and sort order are all things that normalising a reminder
            // would change, so equality shows that the early return was taken.
            Activity a = activity(t, Status::cancelled);
            a.groupId = parseUuid(u"aaaaaaaa-0000-0000-0000-000000000003");
            a.groupSortOrder = 2;
            QVERIFY(a.normalizedReminder(berlin()) == a);
        }
    }

    void defaultingToSomeday() {
        // The timeframe alone would be replaced; the due date is what protects this activity.
        const Activity dated = withBlock(activity(Type::task), Block::scheduledDue);
        QVERIFY(dated.defaultingToSomeday() == dated);
        const Activity week = withBlock(activity(Type::task), Block::scheduledThisWeek);
        // The whole block is compared, so nothing of the old thisWeek plan may remain.
        QCOMPARE(week.defaultingToSomeday().schedulingMetadata(), SchedulingMetadata::someday());
        Activity plain = activity(Type::event);
        // The text must survive when a first block is added to it.
        plain.description = QStringLiteral("Agenda");
        const Activity someday = plain.defaultingToSomeday();
        QCOMPARE(someday.schedulingMetadata(), SchedulingMetadata::someday());
        QCOMPARE(someday.cleanDescription(), QStringLiteral("Agenda"));
    }

    void replacingDescription() {
        Activity plain = activity(Type::task);
        plain.description = QStringLiteral("old");
        // No block to carry over, so even the outer spaces stay.
        QCOMPARE(plain.replacingDescription(QStringLiteral(" new text ")).description,
                 std::optional<QString>(QStringLiteral(" new text ")));
        // Removing the description must leave it absent, not empty.
        QVERIFY(!plain.replacingDescription(std::nullopt).description);

        // The block sits behind the text "old". Replacing the description has to drop that text
        // and keep the block.
        const Activity planned = withBlock(plain, Block::scheduledDue);
        const Activity replaced = planned.replacingDescription(QStringLiteral("Summary"));
        QCOMPARE(replaced.schedulingMetadata(), planned.schedulingMetadata());
        QCOMPARE(replaced.cleanDescription(), QStringLiteral("Summary"));
        // Together with the next check this fixes the stored layout: the user's text first, the
        // block after it, closed by "-->".
        QVERIFY(replaced.description->startsWith(u"Summary"));
        QVERIFY(replaced.description->endsWith(u"-->"));

        // A block holding only the slot marker is kept too.
        const Activity slot =
            plain.updatingMetadata({std::nullopt, std::nullopt, std::nullopt, true});
        QVERIFY(slot.replacingDescription(QStringLiteral("x"))
                    .schedulingMetadata()
                    .scheduledSlotAssigned);
    }

    void progress_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<int>("nowMinute");  // minutes after 10:00
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("done");
        // Expected progress values in the order the bars are returned, checklist before time.
        QTest::addColumn<QList<double>>("bars");
        const auto e = static_cast<int>(Type::event);
        const auto ready = static_cast<int>(Status::ready);
        // One minute before the start there is no time bar, leaving 1 of 4 items.
        QTest::newRow("checklist only, before start")
            << e << ready << false << -1 << 4 << 1 << QList<double>{0.25};
        // 15 of 60 minutes; a total of 0 gives no checklist bar and avoids a division by zero.
        QTest::newRow("no checklist, quarter way")
            << e << ready << false << 15 << 0 << 0 << QList<double>{0.25};
        // 1 of 2 items, then 30 of 60 minutes.
        QTest::newRow("both bars")
            << e << ready << false << 30 << 2 << 1 << QList<double>{0.5, 0.5};
        // The end itself still counts as running; one minute later, in the next row, the bar is
        // gone.
        QTest::newRow("at the end") << e << ready << false << 60 << 0 << 0 << QList<double>{1.0};
        QTest::newRow("after the end") << e << ready << false << 61 << 0 << 0 << QList<double>{};
        // More items done than there are in total gives 3 / 2, passed on as it is.
        QTest::newRow("not clamped checklist")
            << e << ready << false << -1 << 2 << 3 << QList<double>{1.5};
        // These inputs would give two bars of 0.25 on a timed, open event. All-day here and
        // completed in the next row each suppress both.
        QTest::newRow("all day") << e << ready << true << 15 << 4 << 1 << QList<double>{};
        QTest::newRow("completed")
            << e << static_cast<int>(Status::completed) << false << 15 << 4 << 1 << QList<double>{};
        // The time is within the item's hours, but a reminder is never a timed calendar item.
        QTest::newRow("reminder has no time bar") << static_cast<int>(Type::reminder) << ready
                                                  << false << 15 << 0 << 0 << QList<double>{};
    }
    void progress() {
        QFETCH(int, type);
        QFETCH(int, status);
        QFETCH(bool, allDay);
        QFETCH(int, nowMinute);
        QFETCH(int, total);
        QFETCH(int, done);
        QFETCH(QList<double>, bars);
        Activity a = activity(static_cast<Type>(type), static_cast<Status>(status));
        a.isAllDay = allDay;
        // Counted from the start, so 60 is exactly the end of the one-hour fixture.
        const Instant now{a.startTime.secondsSince1970 + nowMinute * 60.0};
        const auto indicators = a.progressIndicators(now, total, done);
        QList<double> got;
        for (const auto& i : indicators) {
            got.push_back(i.progress);
        }
        QCOMPARE(got, bars);
        // Whenever there is a checklist its bar comes first, so the first colour must be the
        // checklist green.
        if (total >= 1 && !indicators.isEmpty()) {
            QCOMPARE(indicators.first().color, palette::green);
        }
        // Picks the cases in which the last bar is the time bar: two bars, or a single one without
        // a checklist. A lone checklist bar is left to the check above.
        if (indicators.size() == 2 || (total == 0 && indicators.size() == 1)) {
            QCOMPARE(indicators.last().color, a.displayColor());
        }
    }

    void zeroLengthEventShowsNoProgress() {
        Activity a = activity(Type::event);
        // With now at that same instant the item counts as running, so one bar is expected,
        // showing 0 instead of the result of 0 / 0.
        a.endTime = a.startTime;
        const auto indicators = a.progressIndicators(a.startTime, 0, 0);
        QCOMPARE(indicators.size(), 1);
        QCOMPARE(indicators.first().progress, 0.0);
    }

    void providerPayload() {
        // The description holds a block and no text. It must not reach the payload, which is why
        // "description" is missing from the expected keys.
        Activity bare = activity(Type::event).updatingMetadata(SchedulingMetadata::someday());
        bare.attendees = QList<Attendee>{};
        bare.organizer = QStringLiteral("boss@example.org");
        // Set, but to an empty text; this must be left out just like an absent location.
        bare.location = QString();
        const QJsonObject minimal = bare.providerEventPayload();
        QStringList keys = minimal.keys();
        keys.sort();
        // The four keys that are written unconditionally. The empty attendee list adds none.
        QCOMPARE(keys, (QStringList{QStringLiteral("end_time"), QStringLiteral("is_all_day"),
                                    QStringLiteral("start_time"), QStringLiteral("title")}));
        QCOMPARE(minimal.value(u"start_time").toDouble(), bare.startTime.secondsSince1970);

        // The someday block is carried over behind the new text, so the check for plain "Agenda"
        // below shows that the payload is cleaned of it.
        Activity full = bare.replacingDescription(QStringLiteral("Agenda"));
        full.location = QStringLiteral("Room 1");
        full.recurrenceRule = QStringLiteral("FREQ=WEEKLY");
        // The fields are email, name, status and role in that order. The first attendee has an
        // empty name and no role, the second no status, so both ways of missing are covered.
        full.attendees = QList<Attendee>{
            {QStringLiteral("a@example.org"), QString(), QStringLiteral("accepted"), std::nullopt},
            {QStringLiteral("b@example.org"), QStringLiteral("B"), std::nullopt,
             QStringLiteral("chair")}};
        full.reminders = QList<ActivityReminder>{{QStringLiteral("popup"), 10}};
        const QJsonObject payload = full.providerEventPayload();
        QCOMPARE(payload.value(u"description").toString(), QStringLiteral("Agenda"));
        QCOMPARE(payload.value(u"location").toString(), QStringLiteral("Room 1"));
        QCOMPARE(payload.value(u"recurrence_rule").toString(), QStringLiteral("FREQ=WEEKLY"));
        // The organizer was set on the activity above, yet it is not part of the payload.
        QVERIFY(!payload.contains(u"organizer"));
        const QJsonArray attendees = payload.value(u"attendees").toArray();
        // Comparing whole objects also proves that no key was written for the empty name or the
        // absent role.
        QCOMPARE(attendees.at(0).toObject(),
                 (QJsonObject{{QStringLiteral("email"), QStringLiteral("a@example.org")},
                              {QStringLiteral("status"), QStringLiteral("accepted")}}));
        QCOMPARE(attendees.at(1).toObject(),
                 (QJsonObject{{QStringLiteral("email"), QStringLiteral("b@example.org")},
                              {QStringLiteral("name"), QStringLiteral("B")},
                              {QStringLiteral("role"), QStringLiteral("chair")}}));
        QCOMPARE(payload.value(u"reminders").toArray().at(0).toObject(),
                 (QJsonObject{{QStringLiteral("method"), QStringLiteral("popup")},
                              {QStringLiteral("minutes_before"), 10}}));
    }
};

// The tests need no windows, so they run without a GUI application. The moc file has to be
// included below because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(ActivityScheduleTest)
#include "activity_schedule_test.moc"
