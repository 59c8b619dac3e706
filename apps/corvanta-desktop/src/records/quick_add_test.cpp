// Quick add: the core's parse in the application's terms, and the activity built and saved
// from it (times, all-day, tags, scheduling intent), including the save that does not land.

#include <QTest>
#include <QTimeZone>

#include "records/quick_add.hpp"

using namespace corvanta::desktop;

namespace {

// A fixed zone instead of `Calendar::current()` keeps the expected instants the same on every
// machine, and Berlin has the clock changes some rows need. It must stay above `kQuickAddNow`,
// whose initialiser reads it through `local`.
const Calendar kQuickAddBerlin{QTimeZone("Europe/Berlin"), 2};

// A Berlin wall time as an instant, with the offset of that date and not of today: `local(2025, 6,
// 11, 10)` is 08:00 UTC, `local(2027, 2, 10, 14)` is 13:00 UTC.
Instant local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return *kQuickAddBerlin.instant(QDate(y, mo, d), QTime(h, mi, s));
}

// Wednesday 11 June 2025, 10:00 in Berlin.
const Instant kQuickAddNow = local(2025, 6, 11, 10);

// A parse made by hand, so that a row about building does not depend on how the parser reads a
// text. The start and the explicit-time flag are set apart because a start without the flag means
// a whole day.
QuickAddParseResult parseOf(const QString& title, QuickAddParseResult::Intent intent,
                            std::optional<Instant> start = std::nullopt,
                            bool explicitTime = false) {
    QuickAddParseResult p;
    p.title = title;
    p.intent = intent;
    p.start = start;
    p.hasExplicitTime = explicitTime;
    return p;
}

constexpr auto kTask = QuickAddParseResult::Intent::task;
constexpr auto kEvent = QuickAddParseResult::Intent::event;

// The outcome of a quick add whose save answers at once, with what `stores` says.
std::expected<Activity, QuickAddError> madeAtOnce(
    const QuickAddParseResult& parse, const std::function<bool(const Activity&)>& stores,
    Instant now, const Calendar& calendar) {
    // The outer optional tells "not answered yet" from an answer; the expected inside it holds
    // success or failure. Capturing it by reference is enough because the save answers before the
    // call returns.
    std::optional<std::expected<Activity, QuickAddError>> out;
    makeQuickAddActivity(
        parse,
        [&stores](const Activity& a, std::function<void(bool)> stored) { stored(stores(a)); }, now,
        calendar, [&out](std::expected<Activity, QuickAddError> made) { out = std::move(made); });
    // `qFatal` ends the run here because QVERIFY leaves a function with a bare `return`, which one
    // that returns a value cannot do.
    if (!out) {
        qFatal("a quick add whose save answered at once did not answer");
    }
    return *std::move(out);
}

}  // namespace

// Covers the path from text through parse and build to the save. A slot named with `_data` fills
// the table for the slot of the same name, which then runs once per row; the column names there
// must match the names given to QFETCH.
class QuickAddTest : public QObject {
    Q_OBJECT

  private slots:
    void parseConvertsTheCoreRecord() {
        // One text that carries all the parts at once. Now is 11 June, so "tomorrow at 1pm" has to
        // come out as 12 June, 13:00.
        const QuickAddParseResult p = QuickAddParseResult::parse(
            "Lunch with Ana and bob@example.com tomorrow at 1pm #Food #team", kQuickAddNow,
            kQuickAddBerlin);
        QCOMPARE(p.intent, kEvent);
        QCOMPARE(p.start, std::optional(local(2025, 6, 12, 13)));
        QVERIFY(p.hasExplicitTime);
        // Tags lose their "#" and capitals ("#Food" gives "food") and keep the order of the text.
        QCOMPARE(p.tags, (QStringList{"food", "team"}));
        // A name becomes a guest without address, an address one without name.
        QCOMPARE(p.attendees.size(), 2);
        // Qt compares a null and an empty string as equal, so this holds for either; the missing
        // name below is a real nullopt.
        QCOMPARE(p.attendees.at(0).email, QString());
        QCOMPARE(p.attendees.at(0).name, std::optional<QString>("Ana"));
        QCOMPARE(p.attendees.at(1).email, QStringLiteral("bob@example.com"));
        QCOMPARE(p.attendees.at(1).name, std::nullopt);
        for (const Attendee& a : p.attendees) {
            QCOMPARE(a.status, std::optional<QString>("needs_action"));
            QCOMPARE(a.role, std::nullopt);
        }

        const QuickAddParseResult weekly = QuickAddParseResult::parse(
            "Standup every weekday 9:30-9:45am", kQuickAddNow, kQuickAddBerlin);
        QVERIFY(weekly.recurrence.has_value());
        // The range stays on today, 11 June, although 9:45 has already passed at 10:00: the parse
        // does not move it to the next weekday.
        QCOMPARE(weekly.end, std::optional(local(2025, 6, 11, 9, 45)));

        const QuickAddParseResult vague = QuickAddParseResult::parse("Dentist sometime next month",
                                                                     kQuickAddNow, kQuickAddBerlin);
        // "Sometime next month" gives no start at all, not a guessed day, and the flag is what
        // tells the caller that a date was meant.
        QCOMPARE(vague.start, std::nullopt);
        QVERIFY(vague.needsAIAssist);
    }

    // What becomes an event: a time, a repeat or a meeting word, unless the text starts with
    // a to-do word, which keeps a task at its time.
    void whatBecomesAnEvent_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<Instant>("start");
        using T = Activity::ActivityType;
        QTest::newRow("a time") << "call mom tomorrow at 5pm" << int(T::event)
                                << local(2025, 6, 12, 17);
        QTest::newRow("todo at a time")
            << "todo call mom tomorrow at 5pm" << int(T::task) << local(2025, 6, 12, 17);
        // Friday counted from Wednesday 11 June is the 13th. The range alone would make an event;
        // the leading "task" wins.
        QTest::newRow("task word and a range")
            << "task review deck friday 9:30-10am" << int(T::task) << local(2025, 6, 13, 9, 30);
        // A day without a time does not make an event; the start is that day's midnight.
        QTest::newRow("a day only") << "dentist friday" << int(T::task) << local(2025, 6, 13);
        // Here and in the two rows below no date is read, so the build falls back to `now` as the
        // start.
        QTest::newRow("meeting word") << "meeting budget" << int(T::event) << kQuickAddNow;
        QTest::newRow("a repeat") << "pay rent every 2 months" << int(T::event) << kQuickAddNow;
        QTest::newRow("todo and a repeat")
            << "todo pay rent every 2 months" << int(T::task) << kQuickAddNow;
    }
    void whatBecomesAnEvent() {
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(Instant, start);
        // Parse and build get the same instant, as the callers must do; with two different ones a
        // text without a date could start at another moment than the one it was read against.
        const auto made = madeAtOnce(
            QuickAddParseResult::parse(text, kQuickAddNow, kQuickAddBerlin),
            [](const Activity&) { return true; }, kQuickAddNow, kQuickAddBerlin);
        QVERIFY(made.has_value());
        QCOMPARE(int(made->type), type);
        QCOMPARE(made->startTime, start);
    }

    void buildsTheActivity_data() {
        QTest::addColumn<QuickAddParseResult>("parse");
        QTest::addColumn<int>("type");
        QTest::addColumn<Instant>("start");
        QTest::addColumn<Instant>("end");
        QTest::addColumn<bool>("allDay");
        // The description without its block, and the block's fields ("" when absent).
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("scheduling");
        QTest::addColumn<QString>("timeframe");
        QTest::addColumn<std::optional<Instant>>("due");
        QTest::addColumn<bool>("slot");

        // The same Friday twice: as a bare day (midnight) and with a clock time. Rows that use
        // `at` also set the explicit-time flag.
        const Instant day = local(2025, 6, 13);
        const Instant at = local(2025, 6, 13, 15, 30);
        using T = Activity::ActivityType;
        // The title comes with blanks and a newline to show that the build trims it. Without a
        // date a task runs 1800 seconds from now, 10:00 to 10:30, and its block has no due date.
        QTest::newRow("task without date")
            << parseOf("  Pay rent \n", kTask) << int(T::task) << kQuickAddNow
            << Instant{kQuickAddNow.secondsSince1970 + 1800} << false << ""
            << "unscheduled"
            << "someday" << std::optional<Instant>() << false;
        // An event gets an hour, 10:00 to 11:00, where a task gets half of one, and it carries no
        // scheduling block, hence the empty fields.
        QTest::newRow("event without date")
            << parseOf("Sync", kEvent) << int(T::event) << kQuickAddNow
            << Instant{kQuickAddNow.secondsSince1970 + 3600} << false << ""
            << ""
            << "" << std::optional<Instant>() << false;
        // An all-day end is the last second of the same day, not the next midnight, which would
        // already belong to the 14th. The due date is the day's start, and no slot is assigned
        // because no time was given.
        QTest::newRow("task on a day without time: all day to 23:59:59")
            << parseOf("Report", kTask, day) << int(T::task) << day
            << local(2025, 6, 13, 23, 59, 59) << true << ""
            << "scheduled"
            << "custom" << std::optional(day) << false;
        // With a clock time the task takes a slot, 15:30 to 16:00, and is due at its start.
        QTest::newRow("task at a time: slot assigned")
            << parseOf("Call", kTask, at, true) << int(T::task) << at
            << Instant{at.secondsSince1970 + 1800} << false << ""
            << "scheduled"
            << "custom" << std::optional(at) << true;
        // An end in the parse beats the computed one: the event is all day, yet it ends on 15 June
        // at 12:00 and not at 23:59:59 of the 13th. The tags become the description, each with its
        // "#" back.
        QuickAddParseResult withEnd = parseOf("Trip", kEvent, day);
        withEnd.end = local(2025, 6, 15, 12);
        withEnd.tags = {"travel", "family"};
        QTest::newRow("explicit end kept for an all-day event; tags")
            << withEnd << int(T::event) << day << local(2025, 6, 15, 12) << true
            << "#travel #family"
            << ""
            << "" << std::optional<Instant>() << false;
        // Tags and block share the description field, so this row checks that the tags can be read
        // without the block and the block without the tags.
        QuickAddParseResult taggedTask = parseOf("Plan", kTask, at, true);
        taggedTask.tags = {"work"};
        QTest::newRow("task tags stay beside the block")
            << taggedTask << int(T::task) << at << Instant{at.secondsSince1970 + 1800} << false
            << "#work"
            << "scheduled"
            << "custom" << std::optional(at) << true;
        // The last Sunday of March: 23:59:59 exists, the day has 23 hours.
        const Instant springDay = local(2025, 3, 30);
        // Adding 86399 seconds to midnight would give 00:59:59 on 31 March here, so the end has to
        // come from the calendar's wall time.
        QTest::newRow("all day across the clock change")
            << parseOf("Clocks", kTask, springDay) << int(T::task) << springDay
            << local(2025, 3, 30, 23, 59, 59) << true << ""
            << "scheduled"
            << "custom" << std::optional(springDay) << false;
    }

    void buildsTheActivity() {
        QFETCH(QuickAddParseResult, parse);
        QFETCH(int, type);
        QFETCH(Instant, start);
        QFETCH(Instant, end);
        QFETCH(bool, allDay);
        QFETCH(QString, text);
        QFETCH(QString, scheduling);
        QFETCH(QString, timeframe);
        QFETCH(std::optional<Instant>, due);
        QFETCH(bool, slot);

        // Collects what reaches the save, to show that it is called exactly once and with the very
        // activity the caller gets back, id included.
        QList<Activity> saved;
        const auto made = madeAtOnce(
            parse,
            [&saved](const Activity& a) {
                saved << a;
                return true;
            },
            kQuickAddNow, kQuickAddBerlin);
        QVERIFY(made.has_value());
        QCOMPARE(saved.size(), 1);
        const Activity& a = *made;
        QCOMPARE(saved.first(), a);
        QCOMPARE(a.title, parse.title.trimmed());
        QCOMPARE(int(a.type), type);
        QCOMPARE(a.startTime, start);
        QCOMPARE(a.endTime, end);
        QCOMPARE(a.isAllDay, allDay);
        // The mode follows the type: an event is upcoming, a task active.
        QCOMPARE(a.mode, type == int(Activity::ActivityType::event) ? Activity::Mode::upcoming
                                                                    : Activity::Mode::active);
        QCOMPARE(a.status, Activity::Status::ready);
        QCOMPARE(a.priorityRaw, std::optional(Activity::Priority::normal));
        // The creation time is the instant passed in, not the clock, or this could not be compared
        // exactly.
        QCOMPARE(a.persistedCreatedAt, std::optional(kQuickAddNow));
        QVERIFY(!a.id.isNull());
        // Compared through `cleanDescription` because a task's raw description also holds the
        // scheduling block.
        QCOMPARE(a.cleanDescription(), text);
        // With neither tags nor block the description is absent, not an empty string.
        if (type == int(Activity::ActivityType::event) && text.isEmpty()) {
            QCOMPARE(a.description, std::nullopt);
        }
        // Fields the block lacks are turned into empty strings, to match the "" in the table.
        const SchedulingMetadata m = a.schedulingMetadata();
        QCOMPARE(m.schedulingType ? toText(*m.schedulingType) : QString(), scheduling);
        QCOMPARE(m.timeframe ? toText(*m.timeframe) : QString(), timeframe);
        QCOMPARE(m.dueDate, due);
        QCOMPARE(m.scheduledSlotAssigned, slot);
    }

    void recurrenceGuestsAndLink() {
        const QuickAddParseResult p = QuickAddParseResult::parse(
            "Standup every weekday 9:30-9:45am with Kim https://meet.google.com/abc-defg-hij",
            kQuickAddNow, kQuickAddBerlin);
        const auto made = madeAtOnce(
            p, [](const Activity&) { return true; }, kQuickAddNow, kQuickAddBerlin);
        QVERIFY(made.has_value());
        // The rule is stored as text: "every weekday" is a weekly rule with five days, not a daily
        // one.
        QCOMPARE(made->recurrenceRule, std::optional<QString>("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"));
        // A recurring event carries no scheduling block.
        QCOMPARE(made->description, std::nullopt);
        QVERIFY(made->attendees.has_value());
        QCOMPARE(made->attendees->first().name, std::optional<QString>("Kim"));
        // Compared with the parse, so the test does not fix how the parser writes the link; the
        // next check rules out that both are simply absent.
        QCOMPARE(made->conferenceUrl, p.conferenceUrl);
        QVERIFY(made->conferenceUrl.has_value());

        const auto plain = madeAtOnce(
            parseOf("Alone", kEvent), [](const Activity&) { return true; }, kQuickAddNow,
            kQuickAddBerlin);
        // An empty guest list in the parse becomes no list in the activity, and a missing repeat
        // no rule.
        QCOMPARE(plain->attendees, std::nullopt);
        QCOMPARE(plain->recurrenceRule, std::nullopt);
    }

    // Repeats and dates reach the activity as written: a weekday of the month in the rule text
    // and the series starting on its first day, a date's wall time in the calendar's zone
    // (Berlin is at +01:00 in February, +02:00 now), and a date that is not read left in the
    // title with its time, nothing put on today.
    void repeatsAndDatesAsWritten_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("type");
        QTest::addColumn<Instant>("start");
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<std::optional<QString>>("rule");
        using T = Activity::ActivityType;
        // June's second Tuesday was the 10th, a day before now, so the series starts in July, on
        // the 8th.
        QTest::newRow("second Tuesday of every month at 6pm")
            << "Reading group on the second Tuesday of every month at 6pm"
            << "Reading group" << int(T::event) << local(2025, 7, 8, 18) << false
            << std::optional<QString>("FREQ=MONTHLY;BYDAY=2TU");
        // The last Friday of June, the 27th, is still ahead, so this series starts in the current
        // month. No time was given, so it is all day.
        QTest::newRow("last friday of each month, all day")
            << "Team lunch last friday of each month"
            << "Team lunch" << int(T::event) << local(2025, 6, 27) << true
            << std::optional<QString>("FREQ=MONTHLY;BYDAY=-1FR");
        // The first Friday after now, the 13th, starts the series; the interval counts from there.
        QTest::newRow("every other friday")
            << "Payroll every other friday at 5pm"
            << "Payroll" << int(T::event) << local(2025, 6, 13, 17) << false
            << std::optional<QString>("FREQ=WEEKLY;INTERVAL=2;BYDAY=FR");
        // 14:00 in February is 13:00 UTC. With the offset of now, +02:00, it would be 12:00 UTC
        // and show as 13:00 in Berlin.
        QTest::newRow("ISO date and time in winter")
            << "review 2027-02-10 14:00"
            << "review" << int(T::event) << local(2027, 2, 10, 14) << false
            << std::optional<QString>();
        QTest::newRow("ISO date in winter, all day")
            << "release 2027-02-10"
            << "release" << int(T::task) << local(2027, 2, 10) << true << std::optional<QString>();
        // The time goes unread together with the date. Taking "at 9am" alone would put the call on
        // today, so the whole text stays as the title and the result is an undated task.
        QTest::newRow("a date not read") << "call 02/10 at 9am"
                                         << "call 02/10 at 9am" << int(T::task) << kQuickAddNow
                                         << false << std::optional<QString>();
    }
    void repeatsAndDatesAsWritten() {
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(int, type);
        QFETCH(Instant, start);
        QFETCH(bool, allDay);
        QFETCH(std::optional<QString>, rule);
        const QuickAddParseResult p =
            QuickAddParseResult::parse(text, kQuickAddNow, kQuickAddBerlin);
        // The structured rule is present for a weekday of the month too, though only the text can
        // hold which one it is.
        QCOMPARE(p.recurrence.has_value(), rule.has_value());
        const auto made = madeAtOnce(
            p, [](const Activity&) { return true; }, kQuickAddNow, kQuickAddBerlin);
        QVERIFY(made.has_value());
        QCOMPARE(made->title, title);
        QCOMPARE(int(made->type), type);
        QCOMPARE(made->startTime, start);
        QCOMPARE(made->isAllDay, allDay);
        QCOMPARE(made->recurrenceRule, rule);
        // Dates are compared in Berlin, where the end must fall on the start's own day; in UTC a
        // Berlin midnight belongs to the day before.
        if (allDay) {
            QCOMPARE(kQuickAddBerlin.date(made->endTime), kQuickAddBerlin.date(start));
        }
    }

    void failures() {
        int writes = 0;
        const auto counting = [&writes](const Activity&) {
            ++writes;
            return true;
        };
        // A title of blanks, a tab and a newline counts as empty. `madeAtOnce` also proves that
        // this failure is answered within the call, and the counter that the save was not reached.
        const auto blank =
            madeAtOnce(parseOf(" \t\n", kTask), counting, kQuickAddNow, kQuickAddBerlin);
        QVERIFY(!blank.has_value());
        QCOMPARE(blank.error().kind, QuickAddError::Kind::emptyTitle);
        QCOMPARE(blank.error().description(), QStringLiteral("Please enter a title"));
        QCOMPARE(writes, 0);

        // A write that did not land is a failure, never the built activity.
        const auto refused = madeAtOnce(
            parseOf("Pay rent", kTask), [](const Activity&) { return false; }, kQuickAddNow,
            kQuickAddBerlin);
        QVERIFY(!refused.has_value());
        QCOMPARE(refused.error().kind, QuickAddError::Kind::saveFailed);
        // Only that there is a sentence is checked, so its wording may change; the text for the
        // empty title above is fixed.
        QVERIFY(!refused.error().description().isEmpty());

        // The outcome waits for the save's answer, whichever it is.
        for (const bool stores : {true, false}) {
            // The save keeps the callback here instead of calling it, which stands for a write
            // that finishes later.
            std::function<void(bool)> answer;
            std::optional<std::expected<Activity, QuickAddError>> out;
            makeQuickAddActivity(
                parseOf("Pay rent", kTask),
                [&answer](const Activity&, std::function<void(bool)> stored) {
                    answer = std::move(stored);
                },
                kQuickAddNow, kQuickAddBerlin,
                [&out](std::expected<Activity, QuickAddError> made) { out = std::move(made); });
            // The save was reached and nothing is reported yet; an outcome at this point would
            // claim a capture before its write is known.
            QVERIFY(answer);
            QVERIFY(!out);
            answer(stores);
            QVERIFY(out);
            // `out` says that an answer came, `out->has_value()` that it was a success; the two
            // must not be mixed up.
            QCOMPARE(out->has_value(), stores);
            if (stores) {
                QCOMPARE((*out)->title, QStringLiteral("Pay rent"));
            }
        }
    }
};

// No window is needed, so the test runs on a core application and works without a display.
QTEST_GUILESS_MAIN(QuickAddTest)
#include "quick_add_test.moc"
