// The activity list screen without a screen: the displayed list over a table of activities and
// inputs, the filter's own rules, and the controller's selection, bulk actions, keys, menu
// commands, debounce and new activity over recording services.

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "activities/activity_list_controller.hpp"
#include "activities/activity_list_filtering.hpp"
#include "activities/activity_row.hpp"
#include "models/calendar/scheduling_metadata.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;

namespace {

// Every date in the tests is wall-clock time in this one zone, so the results do not depend on the
// machine's own time zone.
const QTimeZone kZone("America/New_York");
const Calendar kCalendar{kZone, 1};

// Takes a day of March 2026 and a New York wall-clock time. Daylight time starts on 8 March 2026,
// so at(1, 9) is five hours behind UTC and at(11, 9) four; whole days added with plus() across
// that date land an hour off on the clock.
Instant at(int day, int hour, int minute = 0) {
    return Instant{static_cast<double>(
        QDateTime(QDate(2026, 3, day), QTime(hour, minute), kZone).toSecsSinceEpoch())};
}
// Adds elapsed seconds, which may be negative: plus(kNow, -1) is 09:59:59.
Instant plus(Instant t, double s) {
    return Instant{t.secondsSince1970 + s};
}

// Now: Wednesday 11 March 2026, 10:00.
const Instant kNow = at(11, 10);

// Pads n to twelve decimal digits, so uid(7) ends in 000000000007. The same number gives the same
// id on each call, which lets separate copies of the table be matched by id.
QUuid uid(int n) {
    return QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

using Type = Activity::ActivityType;
using Status = Activity::Status;

// With the default start of 09:00 the activity ends at 10:00, exactly kNow. A default task without
// a due date is therefore not overdue, because overdue is strictly before now. Changing the
// default start, the one-hour length or kNow shifts the expected overdue lists.
Activity make(int n, const char* title, Type type = Type::task, Status status = Status::ready,
              Instant start = at(11, 9)) {
    Activity a;
    a.id = uid(n);
    a.title = QString::fromUtf8(title);
    a.type = type;
    a.status = status;
    a.startTime = start;
    a.endTime = plus(start, 3600);
    return a;
}

// Gives the activity a scheduling block whose due date is independent of its end time. The
// argument is a copy, so the caller's activity stays as it was.
Activity withDue(Activity a, Instant due) {
    SchedulingMetadata m;
    m.schedulingType = SchedulingType::scheduled;
    m.dueDate = due;
    return a.updatingMetadata(m);
}

// Reduces a list to its titles in order, so a comparison checks the sorting as well as which
// activities are there.
QStringList titles(const QList<Activity>& list) {
    QStringList out;
    for (const Activity& a : list) {
        out << a.title;
    }
    return out;
}

// The account every table row filters: out of start order on purpose.
QList<Activity> stored() {
    // The two snoozed tasks sit on either side of the boundary: a snooze that ends exactly at now
    // is over and the task is listed again, while one ending 60 seconds later still hides it.
    Activity snoozedNow = make(7, "Snooze ended now");
    snoozedNow.snoozedUntil = kNow;
    Activity snoozedLater = make(8, "Snoozed task");
    snoozedLater.snoozedUntil = plus(kNow, 60);
    Activity snoozedReminder = make(9, "Snoozed reminder", Type::reminder);
    snoozedReminder.snoozedUntil = plus(kNow, 3600);
    Activity background = make(10, "Background task");
    background.mode = Activity::Mode::background;
    return {
        make(1, "Review the budget", Type::task, Status::ready, at(11, 12)),
        make(2, "Prepare slides", Type::task, Status::working, at(11, 8)),
        make(3, "Standup", Type::event, Status::ready, at(11, 9)),
        make(4, "Cancelled task", Type::task, Status::cancelled),
        make(5, "Deleted task", Type::task, Status::deleted),
        make(6, "Done task", Type::task, Status::completed),
        snoozedNow,
        snoozedLater,
        snoozedReminder,
        background,
        // Due a second before now: overdue; due exactly now: not yet.
        withDue(make(11, "Due a second ago"), plus(kNow, -1)),
        withDue(make(12, "Due now"), kNow),
        // Reminders by day: yesterday (still due), tomorrow, none (never due).
        withDue(make(13, "Reminder yesterday", Type::reminder), at(10, 15)),
        withDue(make(14, "Reminder tomorrow", Type::reminder), at(12, 15)),
        withDue(make(15, "Completed overdue", Type::task, Status::completed), at(1, 9)),
    };
}

}  // namespace

// Test data columns store values by metatype, so the inputs struct has to be declared as one. The
// macro specializes a Qt template and so stands outside the anonymous namespace.
Q_DECLARE_METATYPE(ActivityListInputs)

class ActivityListTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

  private slots:
    // Qt Test runs this slot once, before the first test function and its data.
    void initTestCase() { qRegisterMetaType<ActivityListInputs>(); }

    // ---- the displayed list

    void displayedList_data() {
        // The column names have to match the variable names in QFETCH, and the types too; a
        // mismatch shows up when the test runs, not when it compiles.
        QTest::addColumn<ActivityListInputs>("inputs");
        QTest::addColumn<QStringList>("expected");
        // Applies one change to freshly made inputs, so each row states just what differs from the
        // defaults and no row can affect another.
        const auto with = [](auto change) {
            ActivityListInputs in;
            change(in);
            return in;
        };
        // Sorted by start: Prepare slides at 08:00 comes first, Review the budget at 12:00 last
        // although it is stored first, and the 09:00 ones between them follow the table. A due
        // date does not move a row: Reminder yesterday keeps its 09:00 place.
        const QStringList open{"Prepare slides",    "Snooze ended now", "Background task",
                               "Due a second ago",  "Due now",          "Reminder yesterday",
                               "Reminder tomorrow", "Review the budget"};
        // Equal start times (09:00) keep the stored order; the search, the toggles and the
        // snooze split come before the filter.
        QTest::newRow("all: no events, cancelled, deleted, completed or snoozed")
            << ActivityListInputs{} << open;
        // The second index counts the first insertion. With Done task at 1 the list has nine
        // titles and Review the budget sits at 8, so Completed overdue goes in just before it,
        // after the other 09:00 rows.
        QStringList withDone = open;
        withDone.insert(1, QStringLiteral("Done task"));
        withDone.insert(8, QStringLiteral("Completed overdue"));
        QTest::newRow("completed shown under all")
            << with([](auto& in) { in.showCompleted = true; }) << withDone;
        // The upper-case RE finds the "re" inside Prepare as well as at the start of a title.
        // Snoozed reminder also contains it but stays out, since it is still snoozed under the
        // default filter.
        QTest::newRow("search lower-cases both sides, titles only")
            << with([](auto& in) { in.searchText = QStringLiteral("RE"); })
            << QStringList{"Prepare slides", "Reminder yesterday", "Reminder tomorrow",
                           "Review the budget"};
        QTest::newRow("search of nothing that matches")
            << with([](auto& in) { in.searchText = QStringLiteral("zzz"); }) << QStringList{};
        QTest::newRow("snoozed: only snoozes after now")
            << with([](auto& in) { in.selectedFilter.kind = ActivityListFilter::Kind::snoozed; })
            << QStringList{"Snoozed task", "Snoozed reminder"};
        // The task toggle applies under the snoozed filter too, so Snoozed task drops out and the
        // reminder remains.
        QTest::newRow("snoozed with tasks hidden") << with([](auto& in) {
            in.selectedFilter.kind = ActivityListFilter::Kind::snoozed;
            in.showTasks = false;
        }) << QStringList{"Snoozed reminder"};
        // Prepare slides has no due date and counts by its end, 09:00. Due now and the default
        // tasks ending at 10:00 equal kNow and stay out. Completed overdue stays out even with
        // completed ones shown.
        QTest::newRow("overdue: strictly before now, open only") << with([](auto& in) {
            in.selectedFilter.kind = ActivityListFilter::Kind::overdue;
            in.showCompleted = true;
        }) << QStringList{"Prepare slides", "Due a second ago", "Reminder yesterday"};
        QTest::newRow("due reminders: earlier days stay, no date never") << with([](auto& in) {
            in.selectedFilter.kind = ActivityListFilter::Kind::remindersToday;
        }) << QStringList{"Reminder yesterday"};
        QTest::newRow("mode") << with([](auto& in) {
            in.selectedFilter = ActivityListFilter::ofMode(Activity::Mode::background);
        }) << QStringList{"Background task"};
        // Choosing the event type neither brings in Standup nor drops the tasks. The two reminders
        // are missing because their toggle is off.
        QTest::newRow("type keeps everything: the toggles decide") << with([](auto& in) {
            in.selectedFilter = ActivityListFilter::ofType(Type::event);
            in.showReminders = false;
        }) << QStringList{"Prepare slides",   "Snooze ended now", "Background task",
                          "Due a second ago", "Due now",          "Review the budget"};
        // The pinned filter is optional in the inputs; once it is set, the chosen one has no part
        // in the result.
        QTest::newRow("a pinned filter wins over the chosen one") << with([](auto& in) {
            in.initialFilter = ActivityListFilter::of(ActivityListFilter::Kind::remindersToday);
            in.selectedFilter.kind = ActivityListFilter::Kind::snoozed;
        }) << QStringList{"Reminder yesterday"};
        // Completed ones are hidden by default, so turning off the two remaining toggles leaves
        // nothing to show.
        QTest::newRow("all three chips off") << with([](auto& in) {
            in.showTasks = false;
            in.showReminders = false;
        }) << QStringList{};
    }

    // Runs once for each data row. Time and calendar are passed in rather than read from the
    // system, so the boundary rows give the same answer on any day.
    void displayedList() {
        QFETCH(ActivityListInputs, inputs);
        QFETCH(QStringList, expected);
        QCOMPARE(titles(filteredActivities(stored(), inputs, kNow, kNow, kCalendar)), expected);
    }

    void refinements() {
        ActivityListInputs in;
        // Showing completed ones adds rows rather than narrowing the list, so it does not count as
        // a refinement.
        in.showCompleted = true;
        QVERIFY(!in.hasActiveRefinements());
        // A single space counts as a search: the text is not trimmed before it is checked.
        in.searchText = QStringLiteral(" ");
        QVERIFY(in.hasActiveRefinements());
        in = {};
        in.showReminders = false;
        QVERIFY(in.hasActiveRefinements());
        // A pinned filter: the chosen one changes nothing.
        in = {};
        // A pinned default filter is still a pin. It hides the chosen snoozed filter from this
        // check and narrows nothing itself, so no refinement is reported.
        in.initialFilter = ActivityListFilter{};
        in.selectedFilter.kind = ActivityListFilter::Kind::snoozed;
        QVERIFY(!in.hasActiveRefinements());
        in.initialFilter = ActivityListFilter::of(ActivityListFilter::Kind::overdue);
        QVERIFY(in.hasActiveRefinements());
    }

    // ---- the filter's own rules

    void dueRules_data() {
        QTest::addColumn<Activity>("activity");
        QTest::addColumn<bool>("overdue");
        QTest::addColumn<bool>("lingering");
        // The week from 23 to 30 March, the same bounds dueRules() gives its lingering filter;
        // change both together. The overdue column also needs the shifted lower bound to fall
        // before kNow and the shifted upper bound after it, so moving the week or kNow can turn
        // those answers round.
        const Instant weekStart = at(23, 0);
        const Instant weekEnd = at(30, 0);
        const double shift = ActivityListFilter::kLingeringShiftSeconds;
        // The shifted window is half open: a due date exactly at the lower bound lingers, one
        // exactly at the upper bound does not.
        const Instant lower{weekStart.secondsSince1970 - shift};
        const Instant upper{weekEnd.secondsSince1970 - shift};
        Q_UNUSED(weekStart);
        QTest::newRow("due at the lower bound") << withDue(make(1, "a"), lower) << true << true;
        QTest::newRow("due at the upper bound, still ahead")
            << withDue(make(1, "a"), upper) << false << false;
        // Lies before the window, so it is overdue but no longer lingering. Twenty days of 86400
        // seconds before 23 March 00:00 is 2 March 23:00, because of the clock change.
        QTest::newRow("due 20 days before the week")
            << withDue(make(1, "a"), plus(weekStart, -20 * 86400.0)) << true << false;
        QTest::newRow("an event never")
            << withDue(make(1, "a", Type::event, Status::ready, at(1, 9)), lower) << false << false;
        QTest::newRow("completed never")
            << withDue(make(1, "a", Type::task, Status::completed), lower) << false << false;
        QTest::newRow("pending can")
            << withDue(make(1, "a", Type::task, Status::pending), lower) << true << true;
        // Overdue falls back to the end time, here 1 March 10:00, when there is no scheduling
        // block. Lingering has no such fallback.
        QTest::newRow("no scheduling block: ends before now, never lingers")
            << make(1, "a", Type::task, Status::ready, at(1, 9)) << true << false;
        Activity reminder = make(1, "a", Type::reminder);
        reminder = reminder.updatingMetadata(SchedulingMetadata::someday());
        QTest::newRow("a reminder without a date is never overdue") << reminder << false << false;
    }

    void dueRules() {
        QFETCH(Activity, activity);
        QFETCH(bool, overdue);
        QFETCH(bool, lingering);
        // The filter gets the plain week; the rows have already subtracted the shift from their
        // due dates, so matchesDueRule() has to apply the same shift itself.
        const auto linger = ActivityListFilter::lingering(at(23, 0), at(30, 0));
        QCOMPARE(ActivityListFilter::of(ActivityListFilter::Kind::overdue)
                     .matchesDueRule(activity, kNow, kCalendar),
                 overdue);
        QCOMPARE(linger.matchesDueRule(activity, kNow, kCalendar), lingering);
        // Lingering does not depend on now; the other cases never answer.
        QCOMPARE(linger.matchesDueRule(activity, plus(kNow, 1e6), kCalendar), lingering);
        // Reminders due today are included here: that filter selects its rows by another rule, so
        // this one answers false for it even where the activity is overdue.
        for (auto kind : {ActivityListFilter::Kind::all, ActivityListFilter::Kind::snoozed,
                          ActivityListFilter::Kind::remindersToday}) {
            QVERIFY(!ActivityListFilter::of(kind).matchesDueRule(activity, kNow, kCalendar));
        }
    }

    void equalityAndLabels() {
        // Both bounds take part in equality. The unequal case below differs just in the end of the
        // window, 9 March instead of 8.
        const auto a = ActivityListFilter::lingering(at(1, 0), at(8, 0));
        QCOMPARE(a, ActivityListFilter::lingering(at(1, 0), at(8, 0)));
        QVERIFY(a != ActivityListFilter::lingering(at(1, 0), at(9, 0)));
        QVERIFY(ActivityListFilter::ofType(Type::task) !=
                ActivityListFilter::ofType(Type::reminder));
        QVERIFY(ActivityListFilter{} != ActivityListFilter::of(ActivityListFilter::Kind::snoozed));
        QVERIFY(ActivityListFilter::ofMode(Activity::Mode::active) !=
                ActivityListFilter::ofType(Type::event));
        // A type filter keeps the neutral label, as if nothing had been chosen, which fits its
        // leaving the displayed list unchanged.
        const QList<std::pair<ActivityListFilter, QString>> labels{
            {ActivityListFilter::ofType(Type::task), "More Filters"},
            {ActivityListFilter::ofMode(Activity::Mode::upcoming), "Upcoming"},
            {a, "Lingering"},
            {ActivityListFilter{}, "More Filters"},
            {ActivityListFilter::of(ActivityListFilter::Kind::remindersToday), "Due Reminders"},
            {ActivityListFilter::of(ActivityListFilter::Kind::overdue), "Overdue"},
            {ActivityListFilter::of(ActivityListFilter::Kind::snoozed), "Snoozed"},
        };
        for (const auto& [filter, label] : labels) {
            QCOMPARE(filter.menuLabel(), label);
        }
    }

    // ---- the row's recurrence chip

    void recurrenceChip() {
        // Each pair is a rule and its chip text, where nullopt means no chip. Monday to Friday
        // folds into Weekday, and a monthly rule on plain Mondays reads as weekly, since it falls
        // on every Monday of the month. A rule that cannot be used gives a text with the reason
        // instead of dropping the chip.
        const QList<std::pair<std::optional<QString>, std::optional<QString>>> cases{
            {QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"), QStringLiteral("Weekday")},
            {QStringLiteral("FREQ=WEEKLY;INTERVAL=2"), QStringLiteral("2 weeks")},
            {QStringLiteral("FREQ=DAILY"), QStringLiteral("Day")},
            // Days under other frequencies are said as they are stepped.
            {QStringLiteral("FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR"), QStringLiteral("Weekday")},
            {QStringLiteral("FREQ=DAILY;INTERVAL=2;BYDAY=SA,SU"),
             QStringLiteral("2 days on Sat, Sun")},
            {QStringLiteral("FREQ=MONTHLY;BYDAY=MO"), QStringLiteral("Weekly on Mon")},
            {std::nullopt, std::nullopt},
            {QString(), std::nullopt},
            // A rule the calendar cannot expand (it shows the first event alone) says why.
            {QStringLiteral("INTERVAL=2"),
             QStringLiteral("Repeat rule not read: the rule has no FREQ")},
            {QStringLiteral("FREQ=HOURLY"),
             QStringLiteral("Repeat rule not expanded: FREQ=HOURLY repeats within a day")},
            {QStringLiteral("FREQ=MONTHLY;BYDAY=2XX"),
             QStringLiteral("Repeat rule not read: BYDAY=2XX is not a valid value")},
        };
        for (const auto& [rule, text] : cases) {
            Activity a = make(1, "a");
            a.recurrenceRule = rule;
            QCOMPARE(ActivityRowPresenter::recurrenceText(a), text);
        }
        // On a provider's calendar the series goes by its text before the provider's id for it
        // is known, and the chip says so as it will after.
        Activity onCalendar = make(1, "a");
        onCalendar.recurrenceRule = QStringLiteral("FREQ=DAILY;INTERVAL=0");
        // A random id will do: what matters is that a channel is set, not which one.
        onCalendar.channelId = QUuid::createUuid();
        QCOMPARE(ActivityRowPresenter::recurrenceText(onCalendar),
                 QStringLiteral("Repeat rule not read: INTERVAL=0 is not a valid value"));
    }

    // ---- the controller

    void recomputesOncePerInputChange() {
        // Each controller test has its own ini file in the temporary directory. A grouping mode
        // saved by one test cannot reach the next, and the user's real settings are not touched.
        QSettings settings(dir_.filePath(QStringLiteral("a.ini")), QSettings::IniFormat);
        // Declared before the controller so that it is destroyed after it: the services hold plain
        // pointers to the recorder and to the settings.
        Recorder r(settings);
        ActivityListController list(r.services());
        list.setStoredActivities(stored());
        // Counts are compared with this base, so the test does not fix how many recomputes loading
        // the activities takes.
        const int base = list.recomputeCount();
        QSignalSpy filtered(&list, &ActivityListController::filteredChanged);
        list.toggleTasks();
        QCOMPARE(list.recomputeCount(), base + 1);
        QCOMPARE(filtered.size(), 1);
        // The same filter again is no change.
        list.chooseSnoozedFilter();
        // The total of two is one for toggleTasks() and one for the first choice of the snoozed
        // filter; the second choice adds none.
        list.chooseSnoozedFilter();
        QCOMPARE(list.recomputeCount(), base + 2);
        QCOMPARE(list.moreFiltersLabel(), QStringLiteral("Snoozed"));
        QVERIFY(list.showsClearFilters());
        QVERIFY(list.offersUnsnooze());
        list.clearMoreFilters();
        QVERIFY(!list.showsClearFilters());
        // Typing within the debounce filters once, by the whole text.
        const int beforeTyping = list.recomputeCount();
        // The 50 ms pause has to stay shorter than the controller's debounce. If the debounce ran
        // out in between, "Re" would be filtered by itself and the count would rise before the
        // check below.
        list.setSearchText(QStringLiteral("Re"));
        QTest::qWait(50);
        list.setSearchText(QStringLiteral("Rev"));
        // True while the list still holds the two reminders from before the typing, so this state
        // follows the typed text and not the filtered rows.
        QVERIFY(list.searchEmptyState());
        QCOMPARE(list.recomputeCount(), beforeTyping);
        // Waits in the event loop for the debounce timer. One recompute for two edits shows that
        // the second restarted or joined the first.
        QTRY_COMPARE(list.recomputeCount(), beforeTyping + 1);
        QCOMPARE(titles(list.filteredActivities()), QStringList{});  // tasks are hidden
        // A toggle recomputes at once, without the debounce, so the list can be checked on the
        // next line. The counts that follow are taken after the search: one task out of the whole
        // table.
        list.toggleTasks();
        QCOMPARE(titles(list.filteredActivities()), QStringList{"Review the budget"});
        QCOMPARE(list.totalCount(), 1);
        QCOMPARE(list.taskCount(), 1);
        QCOMPARE(list.reminderCount(), 0);
        // The rows follow the displayed list.
        QCOMPARE(list.rows().rowCount(), 1);
    }

    void pinnedFilterAndGrouping() {
        QSettings settings(dir_.filePath(QStringLiteral("b.ini")), QSettings::IniFormat);
        // Has to be written before the controller is made, because the mode is checked straight
        // after construction. The stored word for the kanban mode is "columns", not its enumerator
        // name.
        settings.setValue(ActivityListController::groupingKey(), QStringLiteral("columns"));
        Recorder r(settings);
        ActivityListController pinned(r.services(),
                                      ActivityListFilter::of(ActivityListFilter::Kind::overdue));
        QCOMPARE(pinned.groupingMode(), ActivityGrouping::kanban);
        QCOMPARE(pinned.completedChipTitle(), QStringLiteral("Show Done"));
        pinned.setStoredActivities(stored());
        // Taken before another filter is chosen, as the list that the pin has to preserve.
        const QStringList overdue = titles(pinned.filteredActivities());
        QCOMPARE(pinned.moreFiltersLabel(), QStringLiteral("Overdue"));
        QVERIFY(!pinned.showsClearFilters());
        // The choice is remembered, so the clear button appears, but the pinned filter still
        // decides both the label and the rows.
        pinned.chooseSnoozedFilter();
        QVERIFY(pinned.showsClearFilters());
        QCOMPARE(pinned.moreFiltersLabel(), QStringLiteral("Overdue"));
        QCOMPARE(titles(pinned.filteredActivities()), overdue);
        // Saves the mode as well as changing it, and the chip title follows: Done on the board,
        // Completed otherwise here.
        pinned.setGroupingMode(ActivityGrouping::status);
        QCOMPARE(pinned.completedChipTitle(), QStringLiteral("Show Completed"));
        // Another screen reads the same key.
        ActivityListController other(r.services());
        QCOMPARE(other.groupingMode(), ActivityGrouping::status);
        QCOMPARE(settings.value(ActivityListController::groupingKey()).toString(),
                 QStringLiteral("status"));
    }

    void selectionAndBulk() {
        QSettings settings(dir_.filePath(QStringLiteral("c.ini")), QSettings::IniFormat);
        Recorder r(settings);
        ActivityListController list(r.services());
        list.setStoredActivities(stored());
        // A copy, so these positions keep meaning the same activities while the toggles below
        // refilter the controller's list: 0 to 4 are tasks, 5 and 6 reminders, 7 the last task.
        const QList<Activity> shown = list.filteredActivities();
        const QUuid first = shown[0].id;  // Prepare slides
        const QUuid third = shown[2].id;  // Background task
        const QUuid last = shown.last().id;
        // Shift without an anchor selects only the clicked one.
        list.handleRowTap(third, {.shift = true});
        QCOMPARE(list.selectedCount(), 1);
        // The previous click left the anchor on row 2, so Shift on row 0 selects rows 0 to 2. A
        // range may run upwards.
        list.handleRowTap(first, {.shift = true});
        QCOMPARE(list.selectedCount(), 3);
        QCOMPARE(r.mirrored.size(), 3);
        // Command toggles and moves the anchor.
        list.handleRowTap(last, {.command = true});
        QCOMPARE(list.selectedCount(), 4);
        // A stale anchor (no longer displayed) falls back to the plain rule with Command.
        list.toggleTasks();
        // The anchor, Review the budget, is a task and now hidden, so there is no range to extend
        // and Command adds this one row. The selection then holds five ids, of which one is
        // displayed.
        list.handleRowTap(shown[5].id, {.shift = true, .command = true});  // Reminder yesterday
        // Hidden ids count for nothing: only the displayed selected ones act.
        QCOMPARE(list.selectedCount(), 1);
        QCOMPARE(list.selectedCountText(), QStringLiteral("1 selected"));
        list.toggleTasks();
        QCOMPARE(list.selectedCount(), 5);
        // The tasks are hidden again before the bulk action: only the reminder is completed.
        list.toggleTasks();
        // The four hidden tasks are left alone but do not stay selected: the action clears the
        // whole selection, the anchor and the mirrored ids.
        list.completeSelected();
        QCOMPARE(r.log, QStringList{"complete Reminder yesterday"});
        QVERIFY(!list.hasSelection());
        QVERIFY(!list.selection().anchor);
        QVERIFY(r.mirrored.isEmpty());
        list.toggleTasks();

        // A plain click opens the activity and clears the selection.
        r.log.clear();
        list.handleRowTap(first, {.command = true});
        list.handleRowTap(third, {});
        QCOMPARE(r.log, QStringList{"open Background task"});
        QVERIFY(!list.hasSelection());

        // The check circle completes an open row after the click returns, and reopens a done one.
        r.log.clear();
        // The second argument is the row's position in the displayed list. The write is postponed,
        // hence the empty log straight after the call and the waiting comparison next.
        list.toggleCompletion(3, 0);
        QVERIFY(r.log.isEmpty());
        QTRY_COMPARE(r.log, QStringList{"complete Prepare slides"});
        list.toggleCompleted();
        // Searching and subtracting iterators across several calls relies on filteredActivities()
        // giving the same list each time, so nothing may refilter between here and the
        // subtraction. The first completed row is Done task.
        const auto done =
            std::find_if(list.filteredActivities().cbegin(), list.filteredActivities().cend(),
                         [](const Activity& a) { return a.status == Status::completed; });
        list.toggleCompletion(3, static_cast<int>(done - list.filteredActivities().cbegin()));
        QTRY_COMPARE(r.log.size(), 2);
        // Reopening goes through an ordinary save with the status set back to ready, not through
        // completeActivity().
        QCOMPARE(r.log[1], QStringLiteral("save Done task ready"));
        list.toggleCompleted();

        // Snooze, unsnooze.
        r.log.clear();
        list.handleRowTap(first, {.command = true});
        list.snoozeSelected(plus(kNow, 7200));
        list.chooseSnoozedFilter();
        list.handleRowTap(list.filteredActivities()[0].id, {.command = true});
        list.unsnoozeSelected();
        QCOMPARE(r.log, (QStringList{"snooze Prepare slides", "unsnooze Snoozed task"}));
    }

    void deleteKeysAndCommands() {
        QSettings settings(dir_.filePath(QStringLiteral("d.ini")), QSettings::IniFormat);
        Recorder r(settings);
        ChangeCenter center;
        // Has to be set before services() is called, since that copies the pointer into the bundle
        // the controller receives.
        r.center = &center;
        ActivityListController list(r.services());
        list.setStoredActivities(stored());
        const QList<Activity> shown = list.filteredActivities();
        // Nothing selected: the keys pass on.
        QVERIFY(!list.handleListKey(Qt::Key_Backspace));
        QVERIFY(!list.handleListKey(Qt::Key_Escape));
        // One: deleted at once.
        list.handleRowTap(shown[0].id, {.command = true});
        QVERIFY(list.handleListKey(Qt::Key_Delete));
        QCOMPARE(r.log, QStringList{"delete Prepare slides"});
        // Two: the confirmation first; cancel keeps everything.
        r.log.clear();
        list.handleRowTap(shown[1].id, {.command = true});
        list.handleRowTap(shown[2].id, {.command = true});
        // Two pending deletes also show that the single delete above left nothing selected.
        // Backspace and Delete are handled alike; the number of selected rows decides whether to
        // ask.
        QVERIFY(list.handleListKey(Qt::Key_Backspace));
        QCOMPARE(list.pendingDeleteCount(), 2);
        QVERIFY(r.log.isEmpty());
        list.cancelDelete();
        QCOMPARE(list.selectedCount(), 2);
        // The direct call asks for confirmation just as the key does, so nothing is written until
        // confirmDelete().
        list.deleteSelected();
        list.confirmDelete();
        QCOMPARE(r.log, (QStringList{"delete Snooze ended now", "delete Background task"}));
        QVERIFY(!list.hasSelection());
        // Escape clears.
        list.handleRowTap(shown[3].id, {.command = true});
        QVERIFY(list.handleListKey(Qt::Key_Escape));
        QVERIFY(!list.hasSelection());

        // The menu commands: a snooze without a date changes nothing.
        r.log.clear();
        list.handleRowTap(shown[3].id, {.command = true});
        center.post({QStringLiteral("app.bulkAction.activities.snooze"), {}, {}});
        // Gives a queued handler time to run. Without this, the empty log could merely mean that
        // the command had not arrived yet.
        QTest::qWait(1);
        QCoreApplication::processEvents();
        QVERIFY(r.log.isEmpty());
        QVERIFY(list.hasSelection());
        // The same command with its date, sent as a date-time under the snoozedUntil key. It acts
        // on the selection the refused one left in place, then clears it.
        center.post({QStringLiteral("app.bulkAction.activities.snooze"),
                     {{QStringLiteral("snoozedUntil"),
                       QDateTime::fromSecsSinceEpoch(qint64(kNow.secondsSince1970) + 3600)}},
                     {}});
        QTRY_COMPARE(r.log, QStringList{"snooze Due a second ago"});
        QVERIFY(!list.hasSelection());
        // With nothing selected, the complete command does nothing.
        center.post({QStringLiteral("app.bulkAction.activities.complete"), {}, {}});
        QCoreApplication::processEvents();
        QCOMPARE(r.log.size(), 1);
    }

    void newActivity() {
        QSettings settings(dir_.filePath(QStringLiteral("e.ini")), QSettings::IniFormat);
        Recorder r(settings);
        ActivityListController list(r.services());
        // The log fixes the order: the row is published before the insert, and the update is
        // posted and the activity opened after the insert succeeds.
        list.newActivity();
        QCOMPARE(r.log.size(), 4);
        // Compared by prefix, because the new activity's id is not known to the test.
        QVERIFY(r.log[0].startsWith(QLatin1String("publish")));
        QCOMPARE(r.log.mid(1, 1), QStringList{"insert"});
        QCOMPARE(r.log[2], QStringLiteral("post"));
        QCOMPARE(r.log[3], QStringLiteral("open "));
        const Activity made = r.inserted.last();
        QCOMPARE(made.type, Type::task);
        QCOMPARE(made.color, QStringLiteral("#007AFF"));
        // The end is one hour after the services' now, yet the activity counts as someday and
        // unscheduled: these times do not plan it.
        QCOMPARE(made.endTime, plus(kNow, 3600));
        QCOMPARE(made.priorityRaw, Activity::Priority::normal);
        QVERIFY(made.isSomeday());
        QCOMPARE(made.schedulingMetadata().schedulingType, SchedulingType::unscheduled);

        // A refused write takes the optimistic row back, says so and opens nothing.
        r.log.clear();
        // The refusal arrives inside insertActivity() itself, so the log is complete as soon as
        // newActivity() returns.
        r.insertFails = true;
        list.newActivity();
        QCOMPARE(r.log.size(), 4);
        QCOMPARE(r.log[1], QStringLiteral("insert"));
        QVERIFY(r.log[2].startsWith(QLatin1String("unpublish")));
        QCOMPARE(r.log[3], QStringLiteral("toast Couldn't create the activity."));

        // Shown at once, opened once stored; an answer after the list went opens nothing.
        r.log.clear();
        r.insertFails = false;
        r.holdInserts = true;
        list.newActivity();
        QCOMPARE(r.log.size(), 2);
        QVERIFY(r.log[0].startsWith(QLatin1String("publish")));
        // Takes the held answer off the list and runs it. Removing it matters: the next
        // takeFirst() has to reach the insert made by the second controller.
        r.heldInserts.takeFirst()();
        QCOMPARE(r.log.mid(2), (QStringList{"post", "open "}));
        {
            // The controller dies at the end of this block while its insert is still unanswered;
            // the recorder keeps the callback. The callback has to notice this and do nothing,
            // even though the answer is success.
            ActivityListController gone(r.services());
            gone.newActivity();
        }
        r.log.clear();
        r.heldInserts.takeFirst()();
        QVERIFY(r.log.isEmpty());
    }

  private:
    // Stands in for both the navigation and the writes and puts them in a single log, so a test
    // can check the order between the two. It records calls and changes no activity. A controller
    // made from services() must not outlive it.
    struct Recorder final : ActivityListNavigation, ActivityListWrites {
        explicit Recorder(QSettings& s) : settings(&s) {}
        QSettings* settings;
        ChangeCenter* center = nullptr;
        QStringList log;
        // Holds the latest mirrored selection, replaced on each call, not a history.
        QSet<QUuid> mirrored;
        // Filled before the answer is given, so refused and held inserts are in here too.
        QList<Activity> inserted;
        bool insertFails = false;

        void selectActivity(const Activity& a) override { log << u"open "_qs + a.title; }
        void mirrorSelection(const QSet<QUuid>& ids) override { mirrored = ids; }
        void showToast(const QString& t) override { log << u"toast "_qs + t; }
        void showInbox() override {}
        void showActivityList() override {}
        std::optional<QString> latestSyncError() override { return std::nullopt; }
        void dismissSyncError() override {}
        [[nodiscard]] bool offersSyncRetry() const override { return false; }
        void retrySync() override {}

        void publishActivity(const Activity& a) override {
            log << u"publish "_qs + uuidUpper(a.id);
        }
        void unpublishActivity(const QUuid& id) override {
            log << u"unpublish "_qs + uuidUpper(id);
        }
        void insertActivity(const Activity& a, std::function<void(bool)> done) override {
            log << u"insert"_qs;
            inserted << a;
            if (holdInserts) {
                // The result is read from insertFails when the held answer runs, not when the
                // insert was made, so a test can still change it in between. The early return
                // keeps done from being called twice.
                heldInserts << [this, done = std::move(done)] { done(!insertFails); };
                return;
            }
            done(!insertFails);
        }
        // Inserts answered only when the test calls heldInserts, as the database queue answers.
        bool holdInserts = false;
        QList<std::function<void()>> heldInserts;
        void postActivitiesUpdated(const QUuid&) override { log << u"post"_qs; }
        void completeActivity(const Activity& a, Instant) override {
            log << u"complete "_qs + a.title;
        }
        // Logs the status as well, since that is what tells a reopened activity from one saved
        // unchanged.
        void saveActivity(const Activity& a) override {
            log << u"save "_qs + a.title + u" "_qs + toText(a.status);
        }
        void snoozeActivity(const Activity& a, Instant) override { log << u"snooze "_qs + a.title; }
        void unsnoozeActivity(const Activity& a) override { log << u"unsnooze "_qs + a.title; }
        // Receives just an id, so the title is looked up in a new copy of the table, which works
        // because the ids are fixed. An id outside the table logs nothing.
        void deleteActivity(const QUuid& id) override {
            for (const Activity& a : stored()) {
                if (a.id == id) {
                    log << u"delete "_qs + a.title;
                }
            }
        }

        // The clock and calendar callbacks return constants, so time stands still for the
        // controller even while a test waits for real timers. Each controller gets its own bundle,
        // but all bundles of one recorder share its log and settings.
        ActivityListServices services() {
            ActivityListServices s;
            s.navigation = this;
            s.writes = this;
            s.now = [] { return kNow; };
            s.calendar = [] { return kCalendar; };
            s.settings = settings;
            s.center = center;
            return s;
        }
    };
};

// Provides main() with an application object, which the timers and the waiting comparisons need.
// The moc file is included because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(ActivityListTest)
#include "activity_list_test.moc"
