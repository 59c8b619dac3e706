// The activity properties panel without storage, with fixed clocks, zones and week starts:
// the rows and choices per type, the timeframes and event times of the scheduling section, and
// the repeat rules' round trips through the core, lossy rules left untouched and said in words,
// and the panel writing a repeat rule only when a field changes it.

#include <QTest>

#include "activities/editors/activity_properties.hpp"
#include "activities/editors/activity_properties_testutil.hpp"
#include "activities/editors/recurrence_editor.hpp"
#include "activities/editors/scheduling_editor.hpp"

using namespace corvanta::desktop;

namespace {

// The zone is fixed so that results do not depend on the machine's own. A firstWeekday of 1 starts
// the week on Sunday and 2 on Monday, as the en_US and de_DE rows of timeframes_data use it.
Calendar berlin(int firstWeekday) {
    Calendar c;
    c.timeZone = QTimeZone("Europe/Berlin");
    c.firstWeekday = firstWeekday;
    return c;
}

// Dereferences the calendar's answer at once, so the date and time given must exist in the zone.
// The calls below leave out the calendar and so mean Berlin wall time.
Instant at(QDate d, QTime t, const Calendar& c = berlin(1)) {
    return *c.instant(d, t);
}

// Turns an Instant's seconds into milliseconds and shows them as Berlin wall time. QDateTime
// compares points in time, so the zone does not decide a QCOMPARE; it makes a failed one readable
// next to the expected value.
QDateTime local(Instant t) {
    return QDateTime::fromMSecsSinceEpoch(qint64(t.secondsSince1970 * 1000),
                                          QTimeZone("Europe/Berlin"));
}

// The base activity for the tests: one hour long, with no repeat rule, due date, group or color
// set here. Its Tuesday start is why a weekly rule seeded from the start comes out as BYDAY=TU;
// moving the date would break those rows.
Activity activity(Activity::ActivityType type = Activity::ActivityType::task) {
    Activity a;
    // Each call gives a new id, so two calls make two different activities even with equal
    // contents. panelEditorFollowsTheActivity relies on that.
    a.id = QUuid::createUuid();
    a.type = type;
    a.title = QStringLiteral("Plan");
    // Tuesday 10 March 2026.
    a.startTime = at(QDate(2026, 3, 10), QTime(9, 0));
    // The 10:00 end is what eventTimes measures against: a start moved to 12:00 passes it, a start
    // moved to 07:00 does not.
    a.endTime = at(QDate(2026, 3, 10), QTime(10, 0));
    return a;
}

// The order is part of the contract: both edit helpers use a name's index as the numeric value of
// RecurrenceRule::Frequency, so "daily" is 0 and "monthly" is 2. Reordering the list would
// silently test another frequency.
const QStringList& frequencyNames() {
    static const QStringList names{QStringLiteral("daily"), QStringLiteral("weekly"),
                                   QStringLiteral("monthly"), QStringLiteral("yearly")};
    return names;
}

// Rules the editor's record cannot hold whole: an edit would rewrite what they say.
const char* const kLossyRules[] = {"FREQ=MONTHLY;BYDAY=2TU",
                                   "FREQ=MONTHLY;BYDAY=-1FR",
                                   "FREQ=HOURLY",
                                   "FREQ=MONTHLY;BYMONTHDAY=15",
                                   "FREQ=MONTHLY;BYMONTHDAY=1,15,-1",
                                   "FREQ=MONTHLY;BYDAY=TU;BYSETPOS=-1",
                                   "FREQ=YEARLY;BYMONTH=3",
                                   "FREQ=WEEKLY;BYDAY=MO;WKST=SU",
                                   "FREQ=WEEKLY;UNTIL=20261231",
                                   "FREQ=DAILY;UNTIL=20261231T090000",
                                   "FREQ=WEEKLY;BYDAY=MO;EXDATE=20260316"};

// One edit of the repeat controls: "preset:x", "freq:daily|weekly|monthly|yearly",
// "interval:n", "toggle:0..6" (Monday first).
std::expected<Activity, QString> edit(const Activity& a, const QString& action) {
    // Splits at the first colon: "interval:-2" gives the kind "interval" and the argument "-2",
    // and "preset:custom" gives "preset" and "custom".
    const QString kind = action.section(u':', 0, 0);
    const QString arg = action.section(u':', 1);
    if (kind == QStringLiteral("preset")) {
        return RecurrenceEditor::choosePreset(a, arg);
    }
    if (kind == QStringLiteral("freq")) {
        return RecurrenceEditor::setFrequency(
            a, static_cast<RecurrenceRule::Frequency>(frequencyNames().indexOf(arg)), berlin(1));
    }
    if (kind == QStringLiteral("interval")) {
        // Parsed as 64 bits so that 4294967298 reaches the editor whole. Narrowed to 32 bits
        // beforehand it would arrive as 2, a valid interval, and the row that expects a refusal
        // would prove nothing.
        return RecurrenceEditor::setInterval(a, arg.toLongLong(), berlin(1));
    }
    // Whatever is not one of the three kinds above is taken as a weekday toggle, so a new kind of
    // edit needs its own branch before this line. The argument counts from Monday, which makes
    // "toggle:2" Wednesday.
    return RecurrenceEditor::toggleWeekday(a, static_cast<RecurrenceRule::Weekday>(arg.toInt()),
                                           berlin(1));
}

// The same edit through the panel, as the QML calls it.
void edit(ActivityPropertiesPanel& panel, const QString& action) {
    // Unlike the overload above, this one returns nothing: whether an edit was taken shows in what
    // the host recorded and in the panel's own activity.
    const QString kind = action.section(u':', 0, 0);
    const QString arg = action.section(u':', 1);
    if (kind == QStringLiteral("preset")) {
        panel.choosePreset(arg);
    } else if (kind == QStringLiteral("freq")) {
        // The panel takes the frequency as a plain int, so the index is passed without the enum
        // cast that the direct call needs.
        panel.setRecurrenceFrequency(static_cast<int>(frequencyNames().indexOf(arg)));
    } else if (kind == QStringLiteral("interval")) {
        (void)panel.setRecurrenceInterval(arg);
    } else {
        panel.toggleRecurrenceWeekday(arg.toInt());
    }
}

}  // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its table. The tests share no members: each builds its own activity, calendar and
// panel, so their order does not matter. The static editor functions are tested directly, and the
// panel through a recording host.
class ActivityEditorsTest : public QObject {
    Q_OBJECT

  private slots:
    // Each row: the stored rule, the edits in order, then the stored text ("<refused>" when the
    // last edit is refused and the text stays), the menu's preset and whether it is read-only.
    void recurrence_data() {
        // The column names here must match the QFETCH names in recurrence(), since Qt Test looks
        // them up by text at run time.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("readOnly");
        // A null string, not an empty one: recurrence() tests isNull() and then leaves the rule
        // unset. Writing "" in its place would store an empty rule instead.
        const QString none;
        // "Custom" only opens the fields; what they show on a Tuesday start without a rule is
        // what the first field change starts from.
        QTest::newRow("custom without a rule writes nothing")
            << none << QStringList{"preset:custom"} << ""
            << "none" << false;
        // Choosing Custom counts as accepted, not refused, although it changes nothing; the preset
        // therefore still reads "monthly" when the rule is read again.
        QTest::newRow("custom on a preset rule keeps it")
            << "FREQ=MONTHLY" << QStringList{"preset:custom"} << "FREQ=MONTHLY"
            << "monthly" << false;
        // Monthly carries no BYDAY: the Tuesday that the weekly fields showed is not taken along,
        // so the result is exactly the monthly preset.
        QTest::newRow("custom, then Monthly")
            << none << QStringList{"preset:custom", "freq:monthly"} << "FREQ=MONTHLY"
            << "monthly" << false;
        // The fields showed weekly on Tuesday without storing it. The first real change writes
        // that whole starting point together with the new interval, hence BYDAY=TU beside
        // INTERVAL=2.
        QTest::newRow("custom, then every 2: the start's weekday")
            << none << QStringList{"preset:custom", "interval:2"}
            << "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU"
            << "custom" << false;
        // toggle:2 adds Wednesday to the Tuesday already shown. Starting from an empty set would
        // give BYDAY=WE alone.
        QTest::newRow("custom, then Wednesday: with the start's Tuesday")
            << none << QStringList{"preset:custom", "toggle:2"} << "FREQ=WEEKLY;BYDAY=TU,WE"
            << "custom" << false;
        // All three field edits ask for what is already shown: weekly, interval 1, and Tuesday,
        // which cannot be cleared as the last selected day. So no rule comes into being.
        QTest::newRow("custom, then the shown Weekly: nothing")
            << none << QStringList{"preset:custom", "freq:weekly", "toggle:1", "interval:1"} << ""
            << "none" << false;
        // Picking the frequency the rule already has is no change, so the weekdays and the EXDATE
        // stay. A real frequency change drops both, as rows further down show.
        QTest::newRow("the shown frequency keeps days and left-out dates")
            << "FREQ=WEEKLY;BYDAY=MO,WE;EXDATE=20260316T080000Z" << QStringList{"freq:weekly"}
            << "FREQ=WEEKLY;BYDAY=MO,WE;EXDATE=20260316T080000Z"
            << "custom" << false;
        // The prefix and the order WE,MO would show a rewrite, since the editor writes days from
        // Monday on. interval:1 equals the interval the rule has by default, so the text must come
        // back untouched.
        QTest::newRow("a provider's text stays as it is until a field changes it")
            << "RRULE:FREQ=WEEKLY;BYDAY=WE,MO" << QStringList{"preset:custom", "interval:1"}
            << "RRULE:FREQ=WEEKLY;BYDAY=WE,MO"
            << "custom" << false;
        // An UNTIL in UTC form passes through a day edit unchanged. The forms without a Z, a bare
        // date or a time with no zone, are in kLossyRules and block the edit instead.
        QTest::newRow("UNTIL as a UTC time survives a day change")
            << "FREQ=WEEKLY;BYDAY=MO;UNTIL=20991231T000000Z" << QStringList{"toggle:4"}
            << "FREQ=WEEKLY;BYDAY=MO,FR;UNTIL=20991231T000000Z"
            << "custom" << false;
        QTest::newRow("custom on a custom rule keeps it")
            << "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO" << QStringList{"preset:custom"}
            << "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO"
            << "custom" << false;
        // The test reads an absent rule and an empty one alike through value_or, so this row asks
        // that no rule text is left, not which of the two forms is stored.
        QTest::newRow("never removes the rule") << "FREQ=DAILY" << QStringList{"preset:none"} << ""
                                                << "none" << false;
        // Monday and Friday are lost at the step to monthly and not remembered. Going back to
        // weekly seeds the day from the Tuesday start, so the result is TU and not MO,FR.
        QTest::newRow("weekly to monthly to weekly re-seeds the weekday")
            << "FREQ=WEEKLY;BYDAY=MO,FR" << QStringList{"freq:monthly", "freq:weekly"}
            << "FREQ=WEEKLY;BYDAY=TU"
            << "custom" << false;
        // The step to daily drops BYDAY=TU, and an interval of 1 is not written out. Either one
        // left in the text would keep it from matching the daily preset.
        QTest::newRow("daily interval 1 is the daily preset")
            << "FREQ=WEEKLY;BYDAY=TU" << QStringList{"freq:daily"} << "FREQ=DAILY"
            << "daily" << false;
        QTest::newRow("daily every 3 days")
            << "FREQ=DAILY" << QStringList{"interval:3"} << "FREQ=DAILY;INTERVAL=3"
            << "custom" << false;
        // Monday is stored and the four toggles add Tuesday to Friday. The rule matches the
        // weekday preset after the fourth; until then it is a custom weekly rule.
        QTest::newRow("Monday to Friday is the weekday preset")
            << "FREQ=WEEKLY;BYDAY=MO" << QStringList{"toggle:1", "toggle:2", "toggle:3", "toggle:4"}
            << "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"
            << "weekdays" << false;
        // Clearing the one remaining day is accepted but changes nothing, which is not the same as
        // a refusal. A weekly rule with days never ends up with an empty BYDAY this way.
        QTest::newRow("the last day stays selected")
            << "FREQ=WEEKLY;BYDAY=WE" << QStringList{"toggle:2"} << "FREQ=WEEKLY;BYDAY=WE"
            << "custom" << false;
        // Traced: interval:2 adds INTERVAL=2, toggle:2 makes the days MO,WE, and freq:daily drops
        // the days. INTERVAL and COUNT do not depend on the frequency's days and stay.
        QTest::newRow("COUNT survives frequency, interval and day edits")
            << "FREQ=WEEKLY;BYDAY=MO;COUNT=5" << QStringList{"interval:2", "toggle:2", "freq:daily"}
            << "FREQ=DAILY;INTERVAL=2;COUNT=5"
            << "custom" << false;
        // The left-out date is a Monday, and Monday stays in the rule, so the exception still has
        // an occurrence to remove.
        QTest::newRow("EXDATE kept by interval and day edits")
            << "FREQ=WEEKLY;BYDAY=MO;EXDATE=20260316T080000Z"
            << QStringList{"interval:2", "toggle:4"}
            << "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR;EXDATE=20260316T080000Z"
            << "custom" << false;
        // In contrast to interval and day edits, a new frequency discards the exceptions together
        // with the days, which leaves the bare monthly preset.
        QTest::newRow("EXDATE dropped by a frequency change")
            << "FREQ=WEEKLY;BYDAY=MO;EXDATE=20260316T080000Z" << QStringList{"freq:monthly"}
            << "FREQ=MONTHLY"
            << "monthly" << false;
        // Text that cannot be parsed shows weekly with no days selected, so the toggle gives
        // Wednesday alone. With no rule at all the start's Tuesday would be there too. It also
        // counts as editable, unlike the lossy rules.
        QTest::newRow("unreadable text: pressing W")
            << "garbage" << QStringList{"toggle:2"} << "FREQ=WEEKLY;BYDAY=WE"
            << "custom" << false;
        // The upper end of the accepted range: 999 is written and 1000, below, is refused.
        QTest::newRow("interval 999 is taken")
            << "FREQ=DAILY" << QStringList{"interval:999"} << "FREQ=DAILY;INTERVAL=999"
            << "custom" << false;
        // The lower end of the range: an interval below 1 is refused, and the stored INTERVAL=3
        // must still be there afterwards.
        QTest::newRow("interval 0 refused")
            << "FREQ=DAILY;INTERVAL=3" << QStringList{"interval:0"} << "<refused>"
            << "custom" << false;
        QTest::newRow("interval -2 refused")
            << "FREQ=DAILY;INTERVAL=3" << QStringList{"interval:-2"} << "<refused>"
            << "custom" << false;
        QTest::newRow("interval 1000 refused, not cut")
            << "FREQ=DAILY;INTERVAL=3" << QStringList{"interval:1000"} << "<refused>"
            << "custom" << false;
        // Keeping just the low 32 bits would turn this number into 2, so the range has to be
        // checked on the wide value.
        QTest::newRow("interval 2^32+2 refused")
            << "FREQ=DAILY;INTERVAL=3" << QStringList{"interval:4294967298"} << "<refused>"
            << "custom" << false;
        // Rules the editor's record cannot hold whole are never rewritten by an edit, and
        // looking at them in the editor leaves them byte for byte...
        for (const char* lossy : kLossyRules) {
            // freq:weekly is included because it must be refused even for the rules that are
            // already weekly; being read-only is decided before asking whether the edit changes
            // anything.
            for (const char* e : {"interval:2", "toggle:2", "freq:weekly", "freq:monthly"}) {
                QTest::addRow("%s, %s refused", lossy, e) << lossy << QStringList{e} << "<refused>"
                                                          << "custom" << true;
            }
            // Opening Custom is accepted where the field edits are refused, since it writes
            // nothing. The rule still reads as custom and read-only.
            QTest::addRow("%s, custom leaves it", lossy)
                << lossy << QStringList{"preset:custom"} << lossy << "custom" << true;
        }
        // ... while a preset replaces them on purpose.
        QTest::newRow("a preset replaces a lossy rule")
            << "FREQ=MONTHLY;BYDAY=2TU" << QStringList{"preset:weekly"} << "FREQ=WEEKLY"
            << "weekly" << false;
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
        // Leaves the optional unset for a null string, so "no rule" and "an empty rule" remain
        // different inputs.
        if (!stored.isNull()) {
            a.recurrenceRule = stored;
        }
        // Holds the outcome of the last edit alone. A refusal earlier in the list would be
        // overwritten by the next edit, so a row that expects "<refused>" must end with the
        // refused edit.
        bool refused = false;
        for (const QString& e : edits) {
            // Each edit works on the result of the one before and returns a new activity. After a
            // refusal the activity stays as it was and the next edit starts from it.
            const auto next = edit(a, e);
            refused = !next.has_value();
            if (next) {
                a = *next;
            }
        }
        if (expected == QStringLiteral("<refused>")) {
            QVERIFY(refused);
            // Compared as an optional so that a refused edit that removed the rule would fail as
            // well as one that changed its text.
            QCOMPARE(a.recurrenceRule, std::optional<QString>(stored));
        } else {
            QVERIFY(!refused);
            QCOMPARE(a.recurrenceRule.value_or(QString()), expected);
        }
        // Read with two arguments, which means the user has not opened the editor by choosing
        // Custom. The fields then show exactly for rules whose preset is "custom".
        const RecurrenceEditor::State s = RecurrenceEditor::state(a, berlin(1));
        QCOMPARE(s.preset, preset);
        QCOMPARE(s.readOnly, readOnly);
        QCOMPARE(s.showsEditor, preset == QStringLiteral("custom"));
        // The note and the flag must go together: a read-only rule without a reason, or a reason
        // beside editable fields, fails here.
        QCOMPARE(s.readOnlyNote.isEmpty(), !readOnly);
    }

    void recurrenceReadings() {
        Activity a = activity();
        // The third argument stands for an editor opened through Custom. It shows the fields for
        // an activity that has no rule, and the two checks on frequency and days below pin what
        // they start from.
        const RecurrenceEditor::State fresh = RecurrenceEditor::state(a, berlin(1), true);
        QVERIFY(fresh.showsEditor);
        QCOMPARE(fresh.frequency, RecurrenceRule::Frequency::weekly);
        QCOMPARE(fresh.days, std::set{RecurrenceRule::Weekday::tu});
        // The same activity without the open flag keeps the fields hidden, so having no rule does
        // not open them by itself.
        QVERIFY(!RecurrenceEditor::state(a, berlin(1)).showsEditor);
        a.recurrenceRule = QStringLiteral("FREQ=MONTHLY");
        QVERIFY(RecurrenceEditor::state(a, berlin(1), true).showsEditor);
        QCOMPARE(RecurrenceEditor::state(a, berlin(1), true).frequency,
                 RecurrenceRule::Frequency::monthly);
        // Unreadable text falls back to weekly with interval 1 but, unlike a missing rule, does
        // not seed the start's weekday.
        a.recurrenceRule = QStringLiteral("garbage");
        RecurrenceEditor::State s = RecurrenceEditor::state(a, berlin(1));
        QCOMPARE(s.frequency, RecurrenceRule::Frequency::weekly);
        QCOMPARE(s.interval, 1);
        QVERIFY(s.days.empty());
        // The unit follows the interval: singular for 1 here, plural for the 3 days below.
        QCOMPARE(s.intervalUnit, QStringLiteral("week"));
        a.recurrenceRule = QStringLiteral("FREQ=DAILY;INTERVAL=3");
        QCOMPARE(RecurrenceEditor::state(a, berlin(1)).intervalUnit, QStringLiteral("days"));
        QCOMPARE(RecurrenceEditor::presetLabel(RecurrenceEditor::presetOf(a)),
                 QStringLiteral("Custom"));
        // A rule that is set but empty reads as "none", so it is treated like a missing rule and
        // not like unreadable text.
        a.recurrenceRule = QString();
        QCOMPARE(RecurrenceEditor::presetOf(a), QStringLiteral("none"));
    }

    // What the editor says above its fields: the stored rule in words when the fields do not
    // show all of it, nothing when they do.
    void recurrenceSummary_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("summary");
        const QString berlinZone = QStringLiteral("Europe/Berlin");
        // The fields can show frequency, interval and weekdays, so nothing remains to be said and
        // the summary is empty.
        QTest::newRow("plain weekly") << "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH" << berlinZone << "";
        QTest::newRow("second Tuesday")
            << "FREQ=MONTHLY;BYDAY=2TU" << berlinZone << "Every month on the second Tuesday";
        // BYSETPOS=-1 over a single weekday means the same as -1FR, so both spellings must give
        // the same words. This row also covers the "RRULE:" prefix.
        QTest::newRow("last Friday by BYSETPOS") << "RRULE:FREQ=MONTHLY;BYDAY=FR;BYSETPOS=-1"
                                                 << berlinZone << "Every month on the last Friday";
        QTest::newRow("last Friday")
            << "FREQ=MONTHLY;BYDAY=-1FR" << berlinZone << "Every month on the last Friday";
        // The five days Monday to Friday together read as "weekday" instead of being listed, and
        // position -2 counts from the month's end.
        QTest::newRow("second to last weekday")
            << "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-2" << berlinZone
            << "Every month on the second to last weekday";
        QTest::newRow("month days") << "FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=1,15,-1" << berlinZone
                                    << "Every 2 months on the 1st, the 15th and the last day";
        // TU without a number means each Tuesday in the month, while 1FR means just the first
        // Friday; the words must keep the two apart.
        QTest::newRow("every Tuesday of the month")
            << "FREQ=MONTHLY;BYDAY=TU,1FR" << berlinZone
            << "Every month on every Tuesday and the first Friday";
        QTest::newRow("last Sunday in March") << "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU" << berlinZone
                                              << "Every year on the last Sunday in March";
        // A rule can need words without being read-only: COUNT survives edits, but the summary is
        // what tells the user that the repeat ends.
        QTest::newRow("count") << "FREQ=MONTHLY;COUNT=6" << berlinZone << "Every month, 6 times";
        // Midnight UTC on December 31 is 01:00 in Berlin on the same day, so the date does not
        // move.
        QTest::newRow("UNTIL in Berlin") << "FREQ=WEEKLY;UNTIL=20991231T000000Z" << berlinZone
                                         << "Every week, until December 31, 2099";
        // The same instant is 19:00 on December 30 in New York, so the last day shown is one
        // earlier than the text of the rule suggests.
        QTest::newRow("UNTIL west of UTC") << "FREQ=WEEKLY;UNTIL=20991231T000000Z"
                                           << "America/New_York"
                                           << "Every week, until December 30, 2099";
        // A bare date has no time to convert. Read as midnight UTC it would slip to December 30 in
        // this zone, which is why the row does not use Berlin.
        QTest::newRow("UNTIL a date") << "FREQ=WEEKLY;UNTIL=20261231"
                                      << "America/New_York"
                                      << "Every week, until December 31, 2026";
        // 08:00 UTC on that Monday is 09:00 in Berlin, before the spring change, which is the
        // activity's own start time.
        QTest::newRow("one left-out date")
            << "FREQ=WEEKLY;BYDAY=MO;EXDATE=20260316T080000Z" << berlinZone
            << "Every week on Monday, except March 16, 2026";
        QTest::newRow("hourly") << "FREQ=HOURLY;INTERVAL=4" << berlinZone << "Every 4 hours";
        // A part that the summary has no words for makes it quote the whole rule, so the user
        // never sees a sentence that leaves something out.
        QTest::newRow("not in words") << "FREQ=YEARLY;BYWEEKNO=20" << berlinZone
                                      << "Repeats by the rule FREQ=YEARLY;BYWEEKNO=20";
    }
    void recurrenceSummary() {
        QFETCH(QString, stored);
        QFETCH(QString, zone);
        QFETCH(QString, summary);
        Activity a = activity(Activity::ActivityType::event);
        a.recurrenceRule = stored;
        // Just the zone is set, because the expected texts differ by zone and not by week start.
        Calendar c;
        c.timeZone = QTimeZone(zone.toLatin1());
        QCOMPARE(RecurrenceEditor::state(a, c).summary, summary);
    }

    // The panel as the QML drives it: each row's edits in order, then the rule texts saved
    // ("" for none) and whether the custom editor is still open.
    void panelRepeatWrites_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("edits");
        // One entry for each save, in order, so a row checks the number of writes as well as their
        // texts.
        QTest::addColumn<QStringList>("saves");
        QTest::addColumn<bool>("showsEditor");
        const QString none;
        QTest::newRow("custom alone writes nothing")
            << none << QStringList{"preset:custom"} << QStringList{} << true;
        // The saved rule now matches the monthly preset, which alone would hide the fields. They
        // stay because the panel remembers that the user opened them.
        QTest::newRow("custom, Monthly: one write, the editor stays")
            << none << QStringList{"preset:custom", "freq:monthly"} << QStringList{"FREQ=MONTHLY"}
            << true;
        QTest::newRow("custom again, only to look: nothing more")
            << none << QStringList{"preset:custom", "freq:monthly", "preset:custom"}
            << QStringList{"FREQ=MONTHLY"} << true;
        QTest::newRow("custom on a preset rule: nothing")
            << "FREQ=MONTHLY" << QStringList{"preset:custom", "preset:custom"} << QStringList{}
            << true;
        // The first freq:daily saves. The second asks for the same frequency and interval:1 for
        // the interval already in force, so neither saves again.
        QTest::newRow("the same field twice writes once")
            << "FREQ=WEEKLY;BYDAY=TU" << QStringList{"freq:daily", "freq:daily", "interval:1"}
            << QStringList{"FREQ=DAILY"} << true;
        // Toggling Thursday twice is two real changes, on and off, so it saves twice even though
        // the rule ends where it began.
        QTest::newRow("each change once")
            << "FREQ=WEEKLY;BYDAY=TU" << QStringList{"toggle:3", "toggle:3", "interval:2"}
            << QStringList{"FREQ=WEEKLY;BYDAY=TU,TH", "FREQ=WEEKLY;BYDAY=TU",
                           "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU"}
            << true;
        QTest::newRow("Never without a rule closes, writing nothing")
            << none << QStringList{"preset:custom", "preset:none"} << QStringList{} << false;
        // Choosing a named preset closes the editor even when it is the one already stored, and
        // that choice alone is not a write.
        QTest::newRow("the preset shown closes, writing nothing")
            << "FREQ=MONTHLY" << QStringList{"preset:custom", "preset:monthly"} << QStringList{}
            << false;
        QTest::newRow("a preset replaces a lossy rule")
            << "FREQ=MONTHLY;BYDAY=2TU" << QStringList{"preset:custom", "preset:weekly"}
            << QStringList{"FREQ=WEEKLY"} << false;
        // The actions run in one list, so the rule must survive them all and the editor must still
        // be open at the end, read-only as it is.
        for (const char* lossy : kLossyRules) {
            QTest::addRow("%s: looking and every field write nothing", lossy)
                << lossy << QStringList{"preset:custom", "freq:weekly", "freq:daily",
                                        "interval:3",    "toggle:0",    "preset:custom"}
                << QStringList{} << true;
        }
    }
    void panelRepeatWrites() {
        QFETCH(QString, stored);
        QFETCH(QStringList, edits);
        QFETCH(QStringList, saves);
        QFETCH(bool, showsEditor);
        // Declared before the panel, so it is destroyed after it: the services hand the panel a
        // plain pointer to this object.
        testing::RecordingPropertiesHost host;
        ActivityPropertiesServices s;
        s.host = &host;
        // The week starts on Monday here and on Sunday in the direct edits. The toggle numbers
        // count from Monday in both, so the same action strings work.
        s.calendar = [] { return berlin(2); };
        ActivityPropertiesPanel panel(s);
        Activity e = activity(Activity::ActivityType::event);
        if (!stored.isNull()) {
            e.recurrenceRule = stored;
        }
        panel.setActivity(e);
        for (const QString& action : edits) {
            edit(panel, action);
            // The detail hands the stored activity back after every store.
            panel.setActivity(panel.activity());
        }
        QStringList saved;
        // The host keeps whole activities; an activity saved without a rule becomes "" here, so it
        // would still count as a write.
        for (const Activity& a : host.saved) {
            saved << a.recurrenceRule.value_or(QString());
        }
        QCOMPARE(saved, saves);
        QCOMPARE(panel.showsRecurrenceEditor(), showsEditor);
        // With no save, the panel must not hold a changed rule of its own either, or it would show
        // something that was never stored.
        if (saves.isEmpty()) {
            QCOMPARE(panel.activity()->recurrenceRule, e.recurrenceRule);
        }
    }

    // The open editor belongs to the activity shown: another one starts closed.
    void panelEditorFollowsTheActivity() {
        // No host is set: the test opens the editor through Custom, which has nothing to save.
        ActivityPropertiesServices s;
        s.calendar = [] { return berlin(2); };
        ActivityPropertiesPanel panel(s);
        const Activity first = activity(Activity::ActivityType::event);
        panel.setActivity(first);
        panel.choosePreset(QStringLiteral("custom"));
        QVERIFY(panel.showsRecurrenceEditor());
        // Index 1 is Tuesday, the start's weekday, shown as selected although no rule is stored.
        QCOMPARE(panel.recurrenceWeekdays().value(1), QVariant(true));
        // Getting the same activity again, as happens after each store, must not close the editor
        // in the middle of an edit.
        panel.setActivity(first);
        QVERIFY(panel.showsRecurrenceEditor());
        // Same contents but a new id, so it is the id that tells the panel to start closed.
        panel.setActivity(activity(Activity::ActivityType::event));
        QVERIFY(!panel.showsRecurrenceEditor());
    }

    // Due dates per timeframe under a Sunday-first (en_US) and a Monday-first (de_DE) week,
    // then what the menu reads with the clock unchanged.
    void timeframes_data() {
        QTest::addColumn<int>("firstWeekday");
        QTest::addColumn<QDateTime>("now");
        // The timeframes travel as int, in this column and in "reads", which spares registering
        // the enum with Qt's meta-type system; timeframes() casts them back.
        QTest::addColumn<int>("timeframe");
        QTest::addColumn<QDateTime>("due");
        QTest::addColumn<int>("reads");
        const QTimeZone z("Europe/Berlin");
        // Builds times directly in the Berlin zone, so the rows around the spring change mean wall
        // time.
        const auto t = [&](int y, int m, int d, int h, int min = 0) {
            return QDateTime(QDate(y, m, d), QTime(h, min), z);
        };
        using T = Timeframe;
        for (const int first : {1, 2}) {
            const char* loc = first == 1 ? "en_US" : "de_DE";
            // Friday's 17:00 is the due time of "this week". On that Friday it is also today, and
            // the nearer reading wins in the menu.
            QTest::addRow("%s: this week on a Friday", loc)
                << first << t(2026, 3, 13, 9) << int(T::thisWeek) << t(2026, 3, 13, 17)
                << int(T::today);
            // On Saturday this week's Friday is over, so the choice takes March 20. The new week
            // starts on the 15th or the 16th, and the date falls into next week for both
            // calendars.
            QTest::addRow("%s: this week on a Saturday reads next week", loc)
                << first << t(2026, 3, 14, 9) << int(T::thisWeek) << t(2026, 3, 20, 17)
                << int(T::nextWeek);
            QTest::addRow("%s: next week on a Friday", loc)
                << first << t(2026, 3, 13, 9) << int(T::nextWeek) << t(2026, 3, 20, 17)
                << int(T::nextWeek);
            QTest::addRow("%s: this month in a leap February", loc)
                << first << t(2028, 2, 10, 9) << int(T::thisMonth) << t(2028, 2, 29, 17)
                << int(T::thisMonth);
            // The last day of April is the current day, so the stored choice "this month" reads
            // back as today.
            QTest::addRow("%s: this month on the month's last day reads today", loc)
                << first << t(2026, 4, 30, 9) << int(T::thisMonth) << t(2026, 4, 30, 17)
                << int(T::today);
            // The night skips an hour, so the due time is 20 hours ahead instead of 21. It must
            // still be 17:00 on the wall clock.
            QTest::addRow("%s: tomorrow into the spring change", loc)
                << first << t(2026, 3, 28, 20) << int(T::tomorrow) << t(2026, 3, 29, 17)
                << int(T::tomorrow);
            // The due time stays at 17:00 even when that is already two hours past, and a due date
            // earlier the same day still reads today.
            QTest::addRow("%s: today after 17:00", loc)
                << first << t(2026, 3, 10, 19) << int(T::today) << t(2026, 3, 10, 17)
                << int(T::today);
            // Without a due date, Specific Date starts from the same wall time tomorrow. Because
            // of the spring change that is 23 hours on; adding 24 hours would give 11:30.
            QTest::addRow("%s: specific date without a due date", loc)
                << first << t(2026, 3, 28, 10, 30) << int(T::custom) << t(2026, 3, 29, 10, 30)
                << int(T::custom);
        }
        // Sunday: the coming Friday is five days on, in the same week only when it starts on
        // Sunday.
        QTest::newRow("en_US: this week on a Sunday")
            << 1 << t(2026, 3, 15, 9) << int(T::thisWeek) << t(2026, 3, 20, 17) << int(T::thisWeek);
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
        // Instant counts seconds, so the milliseconds are divided by a floating-point 1000.0 and
        // keep their fraction.
        const Instant n{now.toMSecsSinceEpoch() / 1000.0};
        const Activity a = SchedulingEditor::chooseTimeframe(
            activity(), static_cast<Timeframe>(timeframe), n, cal);
        const auto stored = SchedulingEditor::dueDate(a);
        QVERIFY(stored.has_value());
        QCOMPARE(local(*stored), due);
        // Reads the result back with the same clock and calendar that made it, so a difference
        // between choice and reading comes from the rules and not from time passing.
        QCOMPARE(int(SchedulingEditor::timeframeSelection(a, n, cal)), reads);
        // Having a due date is what lets a task repeat; schedulingBlock checks the opposite for a
        // task without one.
        QVERIFY(SchedulingEditor::showsRepeats(a));
    }

    void schedulingBlock() {
        const Calendar cal = berlin(2);
        const Instant now = at(QDate(2026, 3, 10), QTime(9, 0));
        Activity a = activity();
        // A task without a due date reads as Someday, and the repeat controls stay hidden with it.
        QCOMPARE(SchedulingEditor::timeframeSelection(a, now, cal), Timeframe::someday);
        QVERIFY(!SchedulingEditor::showsRepeats(a));
        // A stored "this-month" whose due date is tomorrow reads tomorrow; a past one today.
        SchedulingMetadata block;
        block.timeframe = Timeframe::thisMonth;
        block.dueDate = at(QDate(2026, 3, 11), QTime(17, 0));
        a = a.updatingMetadata(block);
        QCOMPARE(SchedulingEditor::timeframeSelection(a, now, cal), Timeframe::tomorrow);
        block.dueDate = at(QDate(2026, 3, 9), QTime(17, 0));
        a = a.updatingMetadata(block);
        QCOMPARE(SchedulingEditor::timeframeSelection(a, now, cal), Timeframe::today);
        // Specific date keeps an existing due date; a picked date stays "Specific Date...".
        a = SchedulingEditor::chooseTimeframe(a, Timeframe::custom, now, cal);
        QCOMPARE(local(*SchedulingEditor::dueDate(a)),
                 QDateTime(QDate(2026, 3, 9), QTime(17, 0), QTimeZone("Europe/Berlin")));
        // March 12 is the Thursday of the current week, so going by the date alone would give
        // "this week". The stored choice of a specific date takes precedence.
        a = SchedulingEditor::pickDueDate(a, at(QDate(2026, 3, 12), QTime(11, 0)));
        QCOMPARE(SchedulingEditor::timeframeSelection(a, now, cal), Timeframe::custom);
        // Someday removes the due date and unschedules.
        a = SchedulingEditor::chooseTimeframe(a, Timeframe::someday, now, cal);
        QVERIFY(!SchedulingEditor::dueDate(a).has_value());
        // Clearing the date is not enough: the scheduling type must say unscheduled too, so that
        // both parts of the block agree.
        QCOMPARE(a.schedulingMetadata().schedulingType,
                 std::optional<SchedulingType>(SchedulingType::unscheduled));
        QVERIFY(!SchedulingEditor::showsRepeats(a));
        // An event needs no due date in order to repeat, unlike the task above.
        QVERIFY(SchedulingEditor::showsRepeats(activity(Activity::ActivityType::event)));
    }

    void eventTimes() {
        const Calendar cal = berlin(2);
        Activity e = activity(Activity::ActivityType::event);
        // Setting the state the event already has returns no activity, so a caller can tell that
        // there is nothing to save.
        QVERIFY(!SchedulingEditor::setAllDay(e, false, cal).has_value());
        const Activity allDay = *SchedulingEditor::setAllDay(e, true, cal);
        QCOMPARE(local(allDay.startTime),
                 QDateTime(QDate(2026, 3, 10), QTime(0, 0), QTimeZone("Europe/Berlin")));
        // The end is exclusive: a one-day event on March 10 runs until midnight of the 11th.
        QCOMPARE(local(allDay.endTime),
                 QDateTime(QDate(2026, 3, 11), QTime(0, 0), QTimeZone("Europe/Berlin")));
        const Activity back = *SchedulingEditor::setAllDay(allDay, false, cal);
        // Switching all-day off keeps the midnight bounds. The earlier 09:00 to 10:00 is not
        // remembered.
        QCOMPARE(back.startTime, allDay.startTime);
        QCOMPARE(back.endTime, allDay.endTime);
        // The day of the spring change is 23 hours long.
        e.startTime = at(QDate(2026, 3, 29), QTime(9, 0));
        // The end is still on March 10, before the new start, so the length has to come from the
        // start's day. A fixed 24 hours would end at 01:00 on March 30.
        const Activity spring = *SchedulingEditor::setAllDay(e, true, cal);
        QCOMPARE(spring.endTime.secondsSince1970 - spring.startTime.secondsSince1970, 23 * 3600.0);
        // An end at or before the start is an hour after it; a start past the end moves it.
        e = activity(Activity::ActivityType::event);
        QCOMPARE(local(SchedulingEditor::setEnd(e, e.startTime).endTime),
                 QDateTime(QDate(2026, 3, 10), QTime(10, 0), QTimeZone("Europe/Berlin")));
        QCOMPARE(local(SchedulingEditor::setEnd(e, at(QDate(2026, 3, 10), QTime(8, 0))).endTime),
                 QDateTime(QDate(2026, 3, 10), QTime(10, 0), QTimeZone("Europe/Berlin")));
        // The new start of 12:00 is past the 10:00 end, so the end moves to an hour after it,
        // 13:00.
        const Activity later = SchedulingEditor::setStart(e, at(QDate(2026, 3, 10), QTime(12, 0)));
        QCOMPARE(local(later.endTime),
                 QDateTime(QDate(2026, 3, 10), QTime(13, 0), QTimeZone("Europe/Berlin")));
        const Activity earlier = SchedulingEditor::setStart(e, at(QDate(2026, 3, 10), QTime(7, 0)));
        // A start moved earlier does not pass the end, so the end stays and the event grows to
        // three hours.
        QCOMPARE(earlier.endTime, e.endTime);
    }

    void durations() {
        Activity a = activity();
        QCOMPARE(SchedulingEditor::customDurationText(std::nullopt), QStringLiteral("None"));
        // Zero minutes means the same as no duration at all.
        QCOMPARE(SchedulingEditor::customDurationText(0), QStringLiteral("None"));
        QCOMPARE(SchedulingEditor::customDurationText(25), QStringLiteral("25m"));
        // 300 minutes divide evenly into 5 hours, so the minutes are left out; 100 minutes, below,
        // leave 40 over.
        QCOMPARE(SchedulingEditor::customDurationText(300), QStringLiteral("5h"));
        QCOMPARE(SchedulingEditor::customDurationText(100), QStringLiteral("1h 40m"));
        a.duration = 25;
        // A duration that is not among the presets gives no value instead of the nearest preset.
        QVERIFY(!SchedulingEditor::durationPresetMinutes(a).has_value());
        a = SchedulingEditor::chooseDuration(a, 60);
        QCOMPARE(a.duration, std::optional<qint64>(60));
        QCOMPARE(SchedulingEditor::durationPresetMinutes(a), std::optional<int>(60));
        QCOMPARE(SchedulingEditor::durationPresetLabel(60), QStringLiteral("1 hr"));
        // Ninety minutes are shown as a fraction of an hour, while 45 stay in minutes.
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
        // A task cannot be turned into an event here; the empty result is the same answer as for
        // choosing the type it already has.
        QVERIFY(!P::chooseType(task, Type::event).has_value());
        task.status = Activity::Status::cancelled;
        // The change to a reminder also maps the status: cancelled becomes completed and, below,
        // working becomes ready.
        QCOMPARE(P::chooseType(task, Type::reminder)->status, Activity::Status::completed);
        task.status = Activity::Status::working;
        QCOMPARE(P::chooseType(task, Type::reminder)->status, Activity::Status::ready);

        // Normal already applies to a task with no priority set, so choosing it is no change.
        QVERIFY(!P::choosePriority(task, Activity::Priority::normal).has_value());
        QCOMPARE(P::choosePriority(task, Activity::Priority::high)->priorityRaw,
                 std::optional(Activity::Priority::high));
        QCOMPARE(P::colorSelection(task), QStringLiteral("blue"));
        // Blue is shown for a task without a color, yet choosing it still stores it. A shown
        // default is not a stored value, unlike teal below, which is stored and so gives no
        // change.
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
        // The order is deliberately unsorted, and the checks below use the positions: 0 is "beta"
        // and 3 is the deleted group.
        const QList<ActivityGroup> groups{group("beta"), group("Alpha"), group("gamma"),
                                          group("Old", true)};
        QStringList names;
        for (const ActivityGroup& g : P::openGroups(groups)) {
            names << g.name;
        }
        QCOMPARE(names, (QStringList{"Alpha", "beta", "gamma"}));
        task.groupId = groups[3].id;  // deleted
        // The task still points at the deleted group, but the name shown is the one for no group.
        QCOMPARE(P::currentGroupName(task, groups), QStringLiteral("Ungrouped"));
        task.groupId = groups[0].id;
        QCOMPARE(P::currentGroupName(task, groups), QStringLiteral("beta"));
    }

    // The panel's model: a refused edit toasts and saves nothing; a group choice moves
    // without a save; a reminder is saved normalised.
    void panelWrites() {
        testing::RecordingPropertiesHost host;
        // References into the host, so the checks below see each new record without fetching the
        // lists again.
        const QList<Activity>& saved = host.saved;
        const QList<std::optional<QUuid>>& moves = host.moves;
        const QStringList& toasts = host.toasts;
        ActivityPropertiesServices s;
        s.host = &host;
        s.clock = [] { return at(QDate(2026, 3, 10), QTime(9, 0)); };
        s.calendar = [] { return berlin(2); };
        ActivityPropertiesPanel panel(s);
        Activity e = activity(Activity::ActivityType::event);
        e.recurrenceRule = QStringLiteral("FREQ=MONTHLY;BYDAY=2TU");
        panel.setActivity(e);
        QVERIFY(panel.recurrenceReadOnly());
        // The interval call reports refusal through its result. The two calls after it return
        // nothing, so the count of three toasts is what shows that each was refused.
        QVERIFY(!panel.setRecurrenceInterval(QStringLiteral("2")));
        panel.toggleRecurrenceWeekday(0);
        panel.setRecurrenceFrequency(0);
        QVERIFY(saved.isEmpty());
        QCOMPARE(toasts.size(), 3);
        QCOMPARE(panel.activity()->recurrenceRule, e.recurrenceRule);

        e.recurrenceRule = QStringLiteral("FREQ=DAILY;INTERVAL=3");
        // Handing the panel the same event with another rule replaces the one it held, so the
        // field is editable from here on.
        panel.setActivity(e);
        // The text must be a number as a whole; reading the leading 12 and dropping the rest would
        // save an interval the user did not type.
        QVERIFY(!panel.setRecurrenceInterval(QStringLiteral("12abc")));
        QVERIFY(!panel.setRecurrenceInterval(QStringLiteral("1000")));
        QVERIFY(saved.isEmpty());
        // Spaces around the number are accepted, and the saved rule holds the bare 12.
        QVERIFY(panel.setRecurrenceInterval(QStringLiteral(" 12 ")));
        QCOMPARE(saved.back().recurrenceRule,
                 std::optional<QString>(QStringLiteral("FREQ=DAILY;INTERVAL=12")));

        Activity task = activity();
        panel.setActivity(task);
        // The host still holds the save from the interval edit, so the group check compares with
        // this count instead of expecting an empty list.
        const int before = saved.size();
        panel.chooseGroup(QUuid::createUuid().toString());
        QCOMPARE(saved.size(), before);
        QCOMPARE(moves.size(), 1);
        panel.chooseGroup(QString());
        QCOMPARE(moves.size(), 2);
        // An empty id is a real move, recorded as "no group", and not a call to be ignored.
        QVERIFY(!moves.back().has_value());
        panel.chooseType(QStringLiteral("reminder"));
        QCOMPARE(saved.back().type, Activity::ActivityType::reminder);
        // The panel's own rows follow the new type at once, matching the four that
        // ActivityProperties gives for a reminder.
        QCOMPARE(panel.rows().size(), 4);
        QCOMPARE(panel.swatchColor(QStringLiteral("#FF0000")), QColor(255, 0, 0));
    }
};

// Runs the class without a window system, so the test needs no display. The moc include after it
// is needed because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(ActivityEditorsTest)
#include "activity_editors_test.moc"
