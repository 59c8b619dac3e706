// The activity properties panel without storage, with fixed clocks, zones and week starts:
// the rows and choices per type, the timeframes and event times of the scheduling section, and
// the repeat rules' round trips through the core, lossy rules left untouched.

#include <QTest>

#include "activities/activity_properties.hpp"
#include "activities/recurrence_editor.hpp"
#include "activities/scheduling_editor.hpp"

using namespace corvanta::desktop;

namespace {

// Sets zone and week start explicitly, so results do not depend on the machine. The week start
// counts from Sunday: 1 is Sunday and 2 is Monday.
Calendar berlin(int firstWeekday) {
    Calendar c;
    c.timeZone = QTimeZone("Europe/Berlin");
    c.firstWeekday = firstWeekday;
    return c;
}

Instant at(QDate d, QTime t, const Calendar& c = berlin(1)) {
    // Dereferences the calendar's answer without a check, so pass only a date and time that the
    // calendar can resolve.
    return *c.instant(d, t);
}

// Turns an instant back into Berlin wall time, which lets the expectations be written as local
// dates and hours on both sides of the clock change.
QDateTime local(Instant t) {
    return QDateTime::fromMSecsSinceEpoch(qint64(t.secondsSince1970 * 1000),
                                          QTimeZone("Europe/Berlin"));
}

// The start is a Tuesday on purpose: the recurrence rows expect TU when a weekday is seeded from
// it. The length of one hour, 9:00 to 10:00, is what the event time checks build on.
Activity activity(Activity::ActivityType type = Activity::ActivityType::task) {
    Activity a;
    a.id = QUuid::createUuid();
    a.type = type;
    a.title = QStringLiteral("Plan");
    // Tuesday 10 March 2026.
    a.startTime = at(QDate(2026, 3, 10), QTime(9, 0));
    a.endTime = at(QDate(2026, 3, 10), QTime(10, 0));
    return a;
}

// One edit of the repeat controls: "preset:x", "freq:daily|weekly|monthly|yearly",
// "interval:n", "toggle:0..6" (Monday first).
std::expected<Activity, QString> edit(const Activity& a, const QString& action) {
    const QString kind = action.section(u':', 0, 0);
    // Takes everything after the first colon, so the argument stays whole.
    const QString arg = action.section(u':', 1);
    if (kind == QStringLiteral("preset")) {
        return RecurrenceEditor::choosePreset(a, arg, berlin(1));
    }
    if (kind == QStringLiteral("freq")) {
        const QStringList names{QStringLiteral("daily"), QStringLiteral("weekly"),
                                QStringLiteral("monthly"), QStringLiteral("yearly")};
        // The position in the list is cast to the enum, so the names must stand in the enum's
        // order. "freq:monthly" gives index 2; a misspelt name would give -1.
        return RecurrenceEditor::setFrequency(
            a, static_cast<RecurrenceRule::Frequency>(names.indexOf(arg)), berlin(1));
    }
    if (kind == QStringLiteral("interval")) {
        // Parsed as 64 bits so that 4294967298 reaches the editor whole instead of being cut down
        // on the way.
        return RecurrenceEditor::setInterval(a, arg.toLongLong());
    }
    // Whatever is not one of the kinds above is treated as a toggle, with 0 for Monday, so
    // "toggle:2" presses Wednesday.
    return RecurrenceEditor::toggleWeekday(a, static_cast<RecurrenceRule::Weekday>(arg.toInt()));
}

}  // namespace

class ActivityEditorsTest : public QObject {
    Q_OBJECT

  private slots:
    // Each row: the stored rule, the edits in order, then the stored text ("<refused>" when the
    // last edit is refused and the text stays), the menu's preset and whether it is read-only.
    void recurrence_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("readOnly");
        // A null string means that no rule is stored at all. The slot tells it apart from an empty
        // one with isNull().
        const QString none;
        QTest::newRow("custom on a Tuesday start")
            << none << QStringList{"preset:custom"} << "FREQ=WEEKLY;BYDAY=TU"
            << "custom" << false;
        QTest::newRow("custom on a custom rule keeps it")
            << "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO" << QStringList{"preset:custom"}
            << "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO"
            << "custom" << false;
        QTest::newRow("never removes the rule") << "FREQ=DAILY" << QStringList{"preset:none"} << ""
                                                << "none" << false;
        // Going to monthly drops the weekdays, so coming back cannot restore MO and FR. The day is
        // taken from the Tuesday start instead.
        QTest::newRow("weekly to monthly to weekly re-seeds the weekday")
            << "FREQ=WEEKLY;BYDAY=MO,FR" << QStringList{"freq:monthly", "freq:weekly"}
            << "FREQ=WEEKLY;BYDAY=TU"
            << "custom" << false;
        QTest::newRow("daily interval 1 is the daily preset")
            << "FREQ=WEEKLY;BYDAY=TU" << QStringList{"freq:daily"} << "FREQ=DAILY"
            << "daily" << false;
        QTest::newRow("daily every 3 days")
            << "FREQ=DAILY" << QStringList{"interval:3"} << "FREQ=DAILY;INTERVAL=3"
            << "custom" << false;
        // Starts with Monday and adds the days 1 to 4. Only with the fifth day does the rule match
        // the preset and stop reading as custom.
        QTest::newRow("Monday to Friday is the weekday preset")
            << "FREQ=WEEKLY;BYDAY=MO" << QStringList{"toggle:1", "toggle:2", "toggle:3", "toggle:4"}
            << "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"
            << "weekdays" << false;
        // Pressing the only selected day is not a refusal: the edit returns a result, and its rule
        // is the same as before.
        QTest::newRow("the last day stays selected")
            << "FREQ=WEEKLY;BYDAY=WE" << QStringList{"toggle:2"} << "FREQ=WEEKLY;BYDAY=WE"
            << "custom" << false;
        // After the first two edits the rule has interval 2 and the days MO and WE. The change to
        // daily then drops the days but keeps the interval and the count.
        QTest::newRow("COUNT survives frequency, interval and day edits")
            << "FREQ=WEEKLY;BYDAY=MO;COUNT=5" << QStringList{"interval:2", "toggle:2", "freq:daily"}
            << "FREQ=DAILY;INTERVAL=2;COUNT=5"
            << "custom" << false;
        // The excluded time is Monday 16 March at 9:00 in Berlin, an occurrence of the stored
        // rule. Changing the interval or adding Friday must not lose it.
        QTest::newRow("EXDATE kept by interval and day edits")
            << "FREQ=WEEKLY;BYDAY=MO;EXDATE=20260316T080000Z"
            << QStringList{"interval:2", "toggle:4"}
            << "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR;EXDATE=20260316T080000Z"
            << "custom" << false;
        QTest::newRow("EXDATE dropped by a frequency change")
            << "FREQ=WEEKLY;BYDAY=MO;EXDATE=20260316T080000Z" << QStringList{"freq:monthly"}
            << "FREQ=MONTHLY"
            << "monthly" << false;
        // Text that cannot be read acts as a weekly rule with no days. The pressed day becomes the
        // only one, and the Tuesday of the start is not added.
        QTest::newRow("unreadable text: pressing W")
            << "garbage" << QStringList{"toggle:2"} << "FREQ=WEEKLY;BYDAY=WE"
            << "custom" << false;
        // The largest interval the rows accept; 1000 further down is refused.
        QTest::newRow("interval 999 is taken")
            << "FREQ=DAILY" << QStringList{"interval:999"} << "FREQ=DAILY;INTERVAL=999"
            << "custom" << false;
        QTest::newRow("interval 0 refused")
            << "FREQ=DAILY;INTERVAL=3" << QStringList{"interval:0"} << "<refused>"
            << "custom" << false;
        QTest::newRow("interval -2 refused")
            << "FREQ=DAILY;INTERVAL=3" << QStringList{"interval:-2"} << "<refused>"
            << "custom" << false;
        QTest::newRow("interval 1000 refused, not cut")
            << "FREQ=DAILY;INTERVAL=3" << QStringList{"interval:1000"} << "<refused>"
            << "custom" << false;
        // Cut to 32 bits this number would be 2, a valid interval, so the row fails if the value
        // is narrowed before its range is checked.
        QTest::newRow("interval 2^32+2 refused")
            << "FREQ=DAILY;INTERVAL=3" << QStringList{"interval:4294967298"} << "<refused>"
            << "custom" << false;
        // Rules the editor's record cannot hold whole are never rewritten by an edit...
        for (const char* lossy : {"FREQ=MONTHLY;BYDAY=2TU", "FREQ=HOURLY",
                                  "FREQ=MONTHLY;BYMONTHDAY=15", "FREQ=MONTHLY;BYDAY=TU;BYSETPOS=-1",
                                  "FREQ=YEARLY;BYMONTH=3", "FREQ=WEEKLY;BYDAY=MO;WKST=SU"}) {
            // Six rules times three edits make 18 rows. Each edit must be refused, leave the text
            // as it was and leave the editor read-only.
            for (const char* e : {"interval:2", "toggle:2", "freq:weekly"}) {
                QTest::addRow("%s, %s refused", lossy, e) << lossy << QStringList{e} << "<refused>"
                                                          << "custom" << true;
            }
        }
        // ... while a preset replaces them on purpose.
        QTest::newRow("a preset replaces a lossy rule")
            << "FREQ=MONTHLY;BYDAY=2TU" << QStringList{"preset:weekly"} << "FREQ=WEEKLY"
            << "weekly" << false;
        // Choosing custom here succeeds without changing anything, so the rule stays and so does
        // the read-only state.
        QTest::newRow("custom on a lossy rule leaves it")
            << "FREQ=MONTHLY;BYDAY=2TU" << QStringList{"preset:custom"} << "FREQ=MONTHLY;BYDAY=2TU"
            << "custom" << true;
    }
    void recurrence() {
        QFETCH(QString, stored);
        QFETCH(QStringList, edits);
        QFETCH(QString, expected);
        QFETCH(QString, preset);
        QFETCH(bool, readOnly);
        Activity a = activity(Activity::ActivityType::event);
        // Leaves the optional unset for the null string, so that row starts without a rule rather
        // than with an empty one.
        if (!stored.isNull()) {
            a.recurrenceRule = stored;
        }
        bool refused = false;
        for (const QString& e : edits) {
            const auto next = edit(a, e);
            // Overwritten by each edit, so after the loop it tells about the last one only. A
            // refused edit leaves the activity as the edit before it left it.
            refused = !next.has_value();
            if (next) {
                a = *next;
            }
        }
        if (expected == QStringLiteral("<refused>")) {
            QVERIFY(refused);
            QCOMPARE(a.recurrenceRule, std::optional<QString>(stored));
        } else {
            QVERIFY(!refused);
            // An unset rule and an empty one compare equal here, which is how the "never" row can
            // expect an empty text.
            QCOMPARE(a.recurrenceRule.value_or(QString()), expected);
        }
        const RecurrenceEditor::State s = RecurrenceEditor::state(a);
        QCOMPARE(s.preset, preset);
        QCOMPARE(s.readOnly, readOnly);
        // The detailed controls show for custom only. A read-only rule counts as custom too, so it
        // shows them together with a note.
        QCOMPARE(s.showsEditor, preset == QStringLiteral("custom"));
        QCOMPARE(s.readOnlyNote.isEmpty(), !readOnly);
    }

    void recurrenceReadings() {
        Activity a = activity();
        a.recurrenceRule = QStringLiteral("garbage");
        RecurrenceEditor::State s = RecurrenceEditor::state(a);
        // Unreadable text gets the weekly defaults for display: interval 1, no days selected, and
        // the unit in the singular.
        QCOMPARE(s.frequency, RecurrenceRule::Frequency::weekly);
        QCOMPARE(s.interval, 1);
        QVERIFY(s.days.empty());
        QCOMPARE(s.intervalUnit, QStringLiteral("week"));
        a.recurrenceRule = QStringLiteral("FREQ=DAILY;INTERVAL=3");
        QCOMPARE(RecurrenceEditor::state(a).intervalUnit, QStringLiteral("days"));
        QCOMPARE(RecurrenceEditor::presetLabel(RecurrenceEditor::presetOf(a)),
                 QStringLiteral("Custom"));
        // Assigning an empty string still leaves the optional set, so this checks that a stored
        // but empty rule reads as none.
        a.recurrenceRule = QString();
        QCOMPARE(RecurrenceEditor::presetOf(a), QStringLiteral("none"));
    }

    // Due dates per timeframe under a Sunday-first (en_US) and a Monday-first (de_DE) week,
    // then what the menu reads with the clock unchanged.
    void timeframes_data() {
        QTest::addColumn<int>("firstWeekday");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<int>("timeframe");
        QTest::addColumn<QDateTime>("due");
        // The timeframe shown afterwards is worked out from the due date, so it can differ from
        // the one chosen.
        QTest::addColumn<int>("reads");
        const QTimeZone z("Europe/Berlin");
        const auto t = [&](int y, int m, int d, int h, int min = 0) {
            return QDateTime(QDate(y, m, d), QTime(h, min), z);
        };
        using T = Timeframe;
        for (const int first : {1, 2}) {
            const char* loc = first == 1 ? "en_US" : "de_DE";
            // On Friday the 13th the week's Friday is the same day, so the due date is today at
            // 17:00 and the menu reads today.
            QTest::addRow("%s: this week on a Friday", loc)
                << first << t(2026, 3, 13, 9) << int(T::thisWeek) << t(2026, 3, 13, 17)
                << int(T::today);
            // On Saturday the Friday of this week has passed, so the due date moves to the 20th.
            // That day lies in the next week under either week start.
            QTest::addRow("%s: this week on a Saturday reads next week", loc)
                << first << t(2026, 3, 14, 9) << int(T::thisWeek) << t(2026, 3, 20, 17)
                << int(T::nextWeek);
            QTest::addRow("%s: next week on a Friday", loc)
                << first << t(2026, 3, 13, 9) << int(T::nextWeek) << t(2026, 3, 20, 17)
                << int(T::nextWeek);
            QTest::addRow("%s: this month in a leap February", loc)
                << first << t(2028, 2, 10, 9) << int(T::thisMonth) << t(2028, 2, 29, 17)
                << int(T::thisMonth);
            QTest::addRow("%s: this month on the month's last day reads today", loc)
                << first << t(2026, 4, 30, 9) << int(T::thisMonth) << t(2026, 4, 30, 17)
                << int(T::today);
            // The clocks go forward in the night to 29 March. The due time must still be 17:00 on
            // the wall, so the day has to be counted by the calendar and not as 24 hours.
            QTest::addRow("%s: tomorrow into the spring change", loc)
                << first << t(2026, 3, 28, 20) << int(T::tomorrow) << t(2026, 3, 29, 17)
                << int(T::tomorrow);
            // The due time of 17:00 has already passed at 19:00, yet it is not pushed to the next
            // day and still reads today.
            QTest::addRow("%s: today after 17:00", loc)
                << first << t(2026, 3, 10, 19) << int(T::today) << t(2026, 3, 10, 17)
                << int(T::today);
            // Without a due date the start value is one day on at the same wall time. Across the
            // clock change that is 10:30 again, where 24 hours would give 11:30.
            QTest::addRow("%s: specific date without a due date", loc)
                << first << t(2026, 3, 28, 10, 30) << int(T::custom) << t(2026, 3, 29, 10, 30)
                << int(T::custom);
        }
        // Sunday: the coming Friday is five days on, in the same week only when it starts on
        // Sunday.
        QTest::newRow("en_US: this week on a Sunday")
            << 1 << t(2026, 3, 15, 9) << int(T::thisWeek) << t(2026, 3, 20, 17) << int(T::thisWeek);
        // Same clock and same due date as the row above. With weeks from Monday, Sunday the 15th
        // ends one week and Friday the 20th belongs to the next.
        QTest::newRow("de_DE: this week on a Sunday lies in the next week")
            << 2 << t(2026, 3, 15, 9) << int(T::thisWeek) << t(2026, 3, 20, 17) << int(T::nextWeek);
    }
    void timeframes() {
        QFETCH(int, firstWeekday);
        QFETCH(QDateTime, now);
        QFETCH(int, timeframe);
        QFETCH(QDateTime, due);
        QFETCH(int, reads);
        const Calendar cal = berlin(firstWeekday);
        // Divides by a floating point number so that a part of a second is not lost.
        const Instant n{now.toMSecsSinceEpoch() / 1000.0};
        const Activity a = SchedulingEditor::chooseTimeframe(
            activity(), static_cast<Timeframe>(timeframe), n, cal);
        const auto stored = SchedulingEditor::dueDate(a);
        QVERIFY(stored.has_value());
        QCOMPARE(local(*stored), due);
        // Uses the same moment and calendar as the choice, so a difference between chosen and read
        // timeframe comes from the due date alone.
        QCOMPARE(int(SchedulingEditor::timeframeSelection(a, n, cal)), reads);
        QVERIFY(SchedulingEditor::showsRepeats(a));
    }

    void schedulingBlock() {
        const Calendar cal = berlin(2);
        const Instant now = at(QDate(2026, 3, 10), QTime(9, 0));
        Activity a = activity();
        // A task without scheduling data reads as someday, and without a due date it offers no
        // repeats.
        QCOMPARE(SchedulingEditor::timeframeSelection(a, now, cal), Timeframe::someday);
        QVERIFY(!SchedulingEditor::showsRepeats(a));
        // A stored "this-month" whose due date is tomorrow reads tomorrow; a past one today.
        SchedulingMetadata block;
        block.timeframe = Timeframe::thisMonth;
        block.dueDate = at(QDate(2026, 3, 11), QTime(17, 0));
        a = a.updatingMetadata(block);
        QCOMPARE(SchedulingEditor::timeframeSelection(a, now, cal), Timeframe::tomorrow);
        // The 9th is yesterday for this clock. An overdue task reads today rather than falling
        // back to the stored month.
        block.dueDate = at(QDate(2026, 3, 9), QTime(17, 0));
        a = a.updatingMetadata(block);
        QCOMPARE(SchedulingEditor::timeframeSelection(a, now, cal), Timeframe::today);
        // Specific date keeps an existing due date; a picked date stays "Specific Date...".
        a = SchedulingEditor::chooseTimeframe(a, Timeframe::custom, now, cal);
        QCOMPARE(local(*SchedulingEditor::dueDate(a)),
                 QDateTime(QDate(2026, 3, 9), QTime(17, 0), QTimeZone("Europe/Berlin")));
        // Two days ahead could also be read as part of this week, but a picked date keeps the
        // custom timeframe.
        a = SchedulingEditor::pickDueDate(a, at(QDate(2026, 3, 12), QTime(11, 0)));
        QCOMPARE(SchedulingEditor::timeframeSelection(a, now, cal), Timeframe::custom);
        // Someday removes the due date and unschedules.
        a = SchedulingEditor::chooseTimeframe(a, Timeframe::someday, now, cal);
        QVERIFY(!SchedulingEditor::dueDate(a).has_value());
        QCOMPARE(a.schedulingMetadata().schedulingType,
                 std::optional<SchedulingType>(SchedulingType::unscheduled));
        QVERIFY(!SchedulingEditor::showsRepeats(a));
        // An event has its own start time, so it offers repeats without a due date.
        QVERIFY(SchedulingEditor::showsRepeats(activity(Activity::ActivityType::event)));
    }

    void eventTimes() {
        const Calendar cal = berlin(2);
        Activity e = activity(Activity::ActivityType::event);
        // The event is not all-day yet, so switching that off changes nothing and returns no
        // activity to save.
        QVERIFY(!SchedulingEditor::setAllDay(e, false, cal).has_value());
        const Activity allDay = *SchedulingEditor::setAllDay(e, true, cal);
        QCOMPARE(local(allDay.startTime),
                 QDateTime(QDate(2026, 3, 10), QTime(0, 0), QTimeZone("Europe/Berlin")));
        // The end is exclusive: a single all-day event runs to midnight of the following day.
        QCOMPARE(local(allDay.endTime),
                 QDateTime(QDate(2026, 3, 11), QTime(0, 0), QTimeZone("Europe/Berlin")));
        // Switching all-day off keeps the midnight times. The earlier 9:00 and 10:00 are not
        // brought back, so the event still covers the whole day.
        const Activity back = *SchedulingEditor::setAllDay(allDay, false, cal);
        QCOMPARE(back.startTime, allDay.startTime);
        QCOMPARE(back.endTime, allDay.endTime);
        // The day of the spring change is 23 hours long.
        e.startTime = at(QDate(2026, 3, 29), QTime(9, 0));
        const Activity spring = *SchedulingEditor::setAllDay(e, true, cal);
        QCOMPARE(spring.endTime.secondsSince1970 - spring.startTime.secondsSince1970, 23 * 3600.0);
        // An end at or before the start is an hour after it; a start past the end moves it.
        e = activity(Activity::ActivityType::event);
        // An end equal to the start would leave no length, so it becomes 9:00 plus one hour.
        QCOMPARE(local(SchedulingEditor::setEnd(e, e.startTime).endTime),
                 QDateTime(QDate(2026, 3, 10), QTime(10, 0), QTimeZone("Europe/Berlin")));
        QCOMPARE(local(SchedulingEditor::setEnd(e, at(QDate(2026, 3, 10), QTime(8, 0))).endTime),
                 QDateTime(QDate(2026, 3, 10), QTime(10, 0), QTimeZone("Europe/Berlin")));
        // The new start of 12:00 lies past the end of 10:00, so the end moves to 13:00.
        const Activity later = SchedulingEditor::setStart(e, at(QDate(2026, 3, 10), QTime(12, 0)));
        QCOMPARE(local(later.endTime),
                 QDateTime(QDate(2026, 3, 10), QTime(13, 0), QTimeZone("Europe/Berlin")));
        // The end stays at 10:00 when the start moves to 7:00, so the event grows from one hour to
        // three.
        const Activity earlier = SchedulingEditor::setStart(e, at(QDate(2026, 3, 10), QTime(7, 0)));
        QCOMPARE(earlier.endTime, e.endTime);
    }

    void durations() {
        Activity a = activity();
        QCOMPARE(SchedulingEditor::customDurationText(std::nullopt), QStringLiteral("None"));
        // Zero minutes reads the same as no duration.
        QCOMPARE(SchedulingEditor::customDurationText(0), QStringLiteral("None"));
        QCOMPARE(SchedulingEditor::customDurationText(25), QStringLiteral("25m"));
        QCOMPARE(SchedulingEditor::customDurationText(300), QStringLiteral("5h"));
        // Splits 100 minutes into one hour and 40 minutes. A part that is zero is left out, as in
        // "25m" and "5h".
        QCOMPARE(SchedulingEditor::customDurationText(100), QStringLiteral("1h 40m"));
        a.duration = 25;
        // 25 minutes is a valid duration but not one of the presets, so no preset is selected.
        QVERIFY(!SchedulingEditor::durationPresetMinutes(a).has_value());
        a = SchedulingEditor::chooseDuration(a, 60);
        QCOMPARE(a.duration, std::optional<qint64>(60));
        QCOMPARE(SchedulingEditor::durationPresetMinutes(a), std::optional<int>(60));
        QCOMPARE(SchedulingEditor::durationPresetLabel(60), QStringLiteral("1 hr"));
        QCOMPARE(SchedulingEditor::durationPresetLabel(90), QStringLiteral("1.5 hr"));
        QCOMPARE(SchedulingEditor::durationPresetLabel(45), QStringLiteral("45 min"));
    }

    void propertiesChoices() {
        namespace P = ActivityProperties;
        using Type = Activity::ActivityType;
        QCOMPARE(P::rows(Type::task).size(), 5);
        QCOMPARE(P::rows(Type::reminder), (QStringList{"type", "status", "priority", "color"}));
        QCOMPARE(P::rows(Type::event), (QStringList{"calendar", "color"}));

        Activity task = activity();
        QVERIFY(!P::chooseType(task, Type::task).has_value());
        // A task cannot be turned into an event through this choice; the result is empty, just as
        // for its present type.
        QVERIFY(!P::chooseType(task, Type::event).has_value());
        task.status = Activity::Status::cancelled;
        // The reminder does not keep every task status: cancelled becomes completed, and working
        // becomes ready.
        QCOMPARE(P::chooseType(task, Type::reminder)->status, Activity::Status::completed);
        task.status = Activity::Status::working;
        QCOMPARE(P::chooseType(task, Type::reminder)->status, Activity::Status::ready);

        // No priority has been set on this task, and choosing normal gives nothing to save. High
        // is written out.
        QVERIFY(!P::choosePriority(task, Activity::Priority::normal).has_value());
        QCOMPARE(P::choosePriority(task, Activity::Priority::high)->priorityRaw,
                 std::optional(Activity::Priority::high));
        QCOMPARE(P::colorSelection(task), QStringLiteral("blue"));
        // Blue is what shows while no colour is stored, yet choosing it still returns an activity
        // with the colour written. Only a colour already stored, like teal below, gives no change.
        QCOMPARE(P::chooseColor(task, QStringLiteral("blue"))->color,
                 std::optional<QString>(QStringLiteral("blue")));
        task.color = QStringLiteral("teal");
        QVERIFY(!P::chooseColor(task, QStringLiteral("teal")).has_value());

        const auto group = [](const char* name, bool deleted = false) {
            ActivityGroup g;
            g.id = QUuid::createUuid();
            g.name = QString::fromUtf8(name);
            g.status = deleted ? ActivityGroup::Status::deleted : ActivityGroup::Status::pending;
            return g;
        };
        const QList<ActivityGroup> groups{group("beta"), group("Alpha"), group("gamma"),
                                          group("Old", true)};
        QStringList names;
        for (const ActivityGroup& g : P::openGroups(groups)) {
            names << g.name;
        }
        // The open groups come sorted by name, and the deleted one is left out.
        QCOMPARE(names, (QStringList{"Alpha", "beta", "gamma"}));
        task.groupId = groups[3].id;  // deleted
        // The task still holds the id of the deleted group, but the name shown is that of no
        // group.
        QCOMPARE(P::currentGroupName(task, groups), QStringLiteral("Ungrouped"));
        task.groupId = groups[0].id;
        QCOMPARE(P::currentGroupName(task, groups), QStringLiteral("beta"));
    }

    // The panel's model: a refused edit toasts and saves nothing; a group choice moves
    // without a save; a reminder is saved normalised.
    void panelWrites() {
        QList<Activity> saved;
        QList<std::optional<QUuid>> moves;
        QStringList toasts;
        ActivityPropertiesServices s;
        // The services capture the lists above by reference, so these lists must be declared
        // before the panel and outlive it.
        s.save = [&](const Activity& a) { saved << a; };
        s.moveToGroup = [&](const QUuid&, const std::optional<QUuid>& g) { moves << g; };
        s.showToast = [&](const QString& t) { toasts << t; };
        s.clock = [] { return at(QDate(2026, 3, 10), QTime(9, 0)); };
        s.calendar = [] { return berlin(2); };
        ActivityPropertiesPanel panel(s);
        Activity e = activity(Activity::ActivityType::event);
        e.recurrenceRule = QStringLiteral("FREQ=MONTHLY;BYDAY=2TU");
        panel.setActivity(e);
        QVERIFY(panel.recurrenceReadOnly());
        QVERIFY(!panel.setRecurrenceInterval(QStringLiteral("2")));
        panel.toggleRecurrenceWeekday(0);
        panel.setRecurrenceFrequency(0);
        QVERIFY(saved.isEmpty());
        // The interval, weekday and frequency edits each show one toast, and the rule held by the
        // panel stays as it was.
        QCOMPARE(toasts.size(), 3);
        QCOMPARE(panel.activity()->recurrenceRule, e.recurrenceRule);

        e.recurrenceRule = QStringLiteral("FREQ=DAILY;INTERVAL=3");
        panel.setActivity(e);
        // The text must be a number as a whole: "12abc" is not read as 12, while the blanks around
        // " 12 " further down are ignored.
        QVERIFY(!panel.setRecurrenceInterval(QStringLiteral("12abc")));
        QVERIFY(!panel.setRecurrenceInterval(QStringLiteral("1000")));
        QVERIFY(saved.isEmpty());
        QVERIFY(panel.setRecurrenceInterval(QStringLiteral(" 12 ")));
        QCOMPARE(saved.back().recurrenceRule,
                 std::optional<QString>(QStringLiteral("FREQ=DAILY;INTERVAL=12")));

        Activity task = activity();
        panel.setActivity(task);
        // An earlier edit has already saved once, so the group choice is checked against this
        // count and not against zero.
        const int before = saved.size();
        panel.chooseGroup(QUuid::createUuid().toString());
        QCOMPARE(saved.size(), before);
        QCOMPARE(moves.size(), 1);
        // An empty id means no group and arrives as an empty optional. It still counts as a move.
        panel.chooseGroup(QString());
        QCOMPARE(moves.size(), 2);
        QVERIFY(!moves.back().has_value());
        panel.chooseType(QStringLiteral("reminder"));
        QCOMPARE(saved.back().type, Activity::ActivityType::reminder);
        QCOMPARE(panel.rows().size(), 4);
        QCOMPARE(panel.swatchColor(QStringLiteral("#FF0000")), QColor(255, 0, 0));
    }
};

// No GUI application is started; the panel's model and its colours are used here without a window.
QTEST_GUILESS_MAIN(ActivityEditorsTest)
#include "activity_editors_test.moc"
