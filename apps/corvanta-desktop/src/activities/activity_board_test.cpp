/*
 * Tests how activities are ordered, split into sections and shown on a kanban board, and what a
 * move or drop on that board writes. Small builders at the top make activities, reminders and
 * groups with predictable ids around one fixed clock, and flatten results into string lists so
 * that a whole ordering is compared at once. The ordering, section and card tests call free
 * functions or an order object directly. The board tests hand a model an input, trigger a move or
 * drop, and read back both its lanes and a recorder standing in for screen and storage. The
 * recorder answers a write only when told to, so a test can look at the board before and after the
 * answer.
 */
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <QPromise>
#include <QTest>

#include "activities/activity_board.hpp"
#include "activities/activity_grouping.hpp"
#include "activities/activity_testutil.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;

namespace {

using T = Activity::ActivityType;
using S = Activity::Status;

// Must stay above kNow: at() reads this zone while kNow is being initialised, and globals in one
// source file are initialised from top to bottom.
const QTimeZone kZone("America/New_York");

// Builds a moment in March 2026 from wall-clock time in kZone, so at(12, 0) is midnight at the
// start of 12 March in New York, not in UTC.
Instant at(int day, int hour, int minute = 0) {
    return Instant{static_cast<double>(
        QDateTime(QDate(2026, 3, day), QTime(hour, minute), kZone).toSecsSinceEpoch())};
}

// Wednesday 11 March 2026, 10:30. Due dates on the 10th are therefore past and those on the 12th
// ahead, whatever day the tests run.
const Instant kNow = at(11, 10, 30);

Calendar calendar() {
    return Calendar{kZone, 1};
}

// Pads n with zeros to twelve decimal digits, so 7 ends in 000000000007. Ids then sort as text in
// the same order as their numbers, which the tie-break check in displayOrder relies on.
QUuid uid(int n) {
    return QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

// Gives every activity the slot from 9:00 to 10:00 on the 11th, which ended half an hour before
// kNow. Tests that need a due date add it through task() or reminder().
Activity make(int n, const char* title, T type, S status = S::ready) {
    Activity a;
    a.id = uid(n);
    a.type = type;
    a.title = QString::fromUtf8(title);
    a.startTime = at(11, 9);
    a.endTime = at(11, 10);
    a.status = status;
    return a;
}

// A task whose scheduling block holds a due date (none: an undated plan, not someday).
Activity task(int n, const char* title, std::optional<Instant> due, S status = S::ready) {
    Activity a = make(n, title, T::task, status);
    SchedulingMetadata m;
    m.schedulingType = SchedulingType::scheduled;
    m.dueDate = due;
    return a.updatingMetadata(m);
}

Activity someday(int n, const char* title) {
    return make(n, title, T::task).updatingMetadata(SchedulingMetadata::someday());
}

// Without a due date the reminder becomes someday, unlike task(), which keeps a scheduled block
// with no date in it.
Activity reminder(int n, const char* title, std::optional<Instant> due) {
    Activity a = make(n, title, T::reminder);
    if (due) {
        SchedulingMetadata m;
        m.schedulingType = SchedulingType::scheduled;
        m.dueDate = due;
        a = a.updatingMetadata(m);
    } else {
        a = a.updatingMetadata(SchedulingMetadata::someday());
    }
    return a;
}

// Draws its id from the same uid() numbers as activities, so the tests use numbers from 90 up for
// groups to keep the two apart.
ActivityGroup group(int n, const char* name, qint64 order,
                    ActivityGroup::Status status = ActivityGroup::Status::pending) {
    ActivityGroup g;
    g.id = uid(n);
    g.name = QString::fromUtf8(name);
    g.sortOrder = order;
    g.status = status;
    return g;
}

QStringList titles(const QList<Activity>& list) {
    QStringList out;
    for (const Activity& a : list) {
        out.push_back(a.title);
    }
    return out;
}

// "id:title[count]" per section.
QStringList outline(const QList<ActivitySection>& sections) {
    // A section Home holding Apple and Done becomes "Home:Apple,Done", and one without activities
    // keeps its bare colon, as in "Empty:". Empty sections thus stay visible in the comparison.
    QStringList out;
    for (const ActivitySection& s : sections) {
        out.push_back(s.title + QStringLiteral(":") + titles(s.activities).join(QLatin1Char(',')));
    }
    return out;
}

QStringList cardTitles(KanbanCardsModel& model) {
    QStringList out;
    for (const KanbanCardEntry& e : model.cards()) {
        out.push_back(e.activity.title);
    }
    return out;
}

// The board's services, recording; each store answers `stored`.
struct Recorder {
    // Declared before writes because members are initialised in declaration order and writes is
    // constructed from log.
    QStringList log;
    testing::RecordingActivityWrites writes{log};
    testing::RecordingListScreen screen;
    bool stored = true;

    // Hands out pointers into this recorder, so the recorder has to outlive the board. The tests
    // declare it first, which makes it the last of the two to be destroyed.
    ActivityBoardServices services() {
        ActivityBoardServices s;
        s.screen = &screen;
        s.writes = &writes;
        s.now = [] { return kNow; };
        s.calendar = calendar();
        return s;
    }
    // Reads stored at the moment of the call, so a test may start a move first and decide
    // afterwards whether it fails.
    void answer() { writes.answerStore(stored); }
};

}  // namespace

// Qt Test runs each private slot as a test, calling one named with a _data suffix first to fill
// the rows for its partner. Tests share no state beyond the process-wide defaults set at the
// start.
class ActivityBoardTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs once before the other slots. Expected labels such as "Wed, Mar 11, 9:00 AM" depend on
    // locale and time zone, so the ICU and Qt defaults are pinned here rather than taken from the
    // machine. adoptDefault takes ownership of the zone, so nothing deletes it here.
    void initTestCase() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    }

    void groupingRawValues() {
        QCOMPARE(storedActivityGrouping(u"group"_qs), ActivityGrouping::group);
        QCOMPARE(storedActivityGrouping(u"status"_qs), ActivityGrouping::status);
        // Matching is case-sensitive, and both unknown and missing text fall back to kanban.
        // activityGroupingFromRaw instead returns an empty result, which lets a caller tell an
        // unknown value from a real one.
        QCOMPARE(storedActivityGrouping(u"Group"_qs), ActivityGrouping::kanban);
        QCOMPARE(storedActivityGrouping(QString()), ActivityGrouping::kanban);
        QVERIFY(!activityGroupingFromRaw(u"board"_qs));
    }

    void displayOrder() {
        const ActivityDisplayOrder order(QLocale(u"en_US"_qs), calendar());
        Activity event = make(1, "Zed event", T::event);
        Activity dated = task(2, "Dated", at(12, 0));
        Activity earlier = task(3, "Earlier", at(10, 0));
        Activity banana = task(4, "Banana", std::nullopt);
        Activity apple = task(5, "apple", std::nullopt);
        Activity appleTwin = task(6, "apple", std::nullopt);
        Activity later = someday(7, "Aardvark someday");
        Activity sorted = task(8, "Sorted first", std::nullopt);
        // Puts this task ahead of the other undated ones, although its title would sort after both
        // apple and Banana.
        sorted.groupSortOrder = -1;
        // Input order scrambled on purpose.
        const QList<Activity> in{later, banana, appleTwin, dated, apple, sorted, earlier, event};
        // The event leads although Earlier is due a day before it. Dated tasks follow by date,
        // then undated ones by sort order and title without regard to case, so apple precedes
        // Banana. Someday comes last even with a title starting with A.
        QCOMPARE(titles(order.nonReminderActivities(in)),
                 (QStringList{"Zed event", "Earlier", "Dated", "Sorted first", "apple", "apple",
                              "Banana", "Aardvark someday"}));
        // Equal titles fall back to the ids' text.
        const QList<Activity> twins = order.nonReminderActivities({appleTwin, apple});
        QCOMPARE(twins.at(0).id, uid(5));
        // Status first inside a group: a working task before a ready one whatever the dates.
        Activity working = task(9, "Zulu working", at(20, 0), S::working);
        Activity cancelled = task(10, "Cancelled", at(1, 0), S::cancelled);
        // The due dates alone would give the reverse start: Cancelled is due on the 1st, Earlier
        // on the 10th and Zulu working on the 20th.
        QCOMPARE(titles(order.sortedByStatusThenDisplayOrder({earlier, cancelled, working})),
                 (QStringList{"Zulu working", "Earlier", "Cancelled"}));
    }

    void reminderOrder() {
        const ActivityDisplayOrder order(QLocale(u"en_US"_qs), calendar());
        Activity undatedB = reminder(1, "beta", std::nullopt);
        Activity undatedA = reminder(2, "Alpha", std::nullopt);
        Activity dated = reminder(3, "Zulu", at(12, 9));
        Activity twin1 = reminder(4, "Same", at(13, 9));
        Activity twin2 = reminder(5, "Same", at(13, 18));
        // The extra task must be left out of the result. Undated reminders go after dated ones and
        // sort by title ignoring case, so Alpha precedes beta although beta was passed in first.
        const QList<Activity> out =
            order.reminderActivities({undatedB, twin2, undatedA, twin1, dated, task(6, "T", {})});
        QCOMPARE(titles(out), (QStringList{"Zulu", "Same", "Same", "Alpha", "beta"}));
        // Same day and title: the input order stays.
        QCOMPARE(out.at(1).id, uid(5));
    }

    void sections_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("refined");
        QTest::addColumn<bool>("onlyReminders");
        QTest::addColumn<QStringList>("expected");
        // This local hides the group() helper, so groups cannot be built inside this function;
        // sections() builds them instead.
        const int group = int(ActivityGrouping::group);
        const int status = int(ActivityGrouping::status);
        // Home lists Working before Apple although Working is due on the 20th and Apple on the
        // 12th, because status is compared before date inside a group. Ungrouped collects tasks
        // with no group, an unknown group or a deleted one.
        QTest::newRow("group mode") << group << false << false
                                    << QStringList{"Reminders:Call", "Home:Working,Apple,Done",
                                                   "Empty:", "Ungrouped:Loose,Orphan,Gone"};
        QTest::newRow("group mode refined: no empty group")
            << group << true << false
            << QStringList{"Reminders:Call", "Home:Working,Apple,Done",
                           "Ungrouped:Loose,Orphan,Gone"};
        QTest::newRow("status mode")
            << status << false << false
            << QStringList{"Reminders:Call", "In Progress:Working", "To-Do:Loose,Orphan,Apple,Gone",
                           "Completed:Done"};
        QTest::newRow("kanban: reminders only")
            << int(ActivityGrouping::kanban) << false << false << QStringList{"Reminders:Call"};
        // With only reminders shown, the groups still appear as empty sections, but no Ungrouped
        // section does. Refining then removes the empty groups as well.
        QTest::newRow("only reminders, group mode")
            << group << false << true << QStringList{"Reminders:Call", "Home:", "Empty:"};
        QTest::newRow("only reminders, group mode refined")
            << group << true << true << QStringList{"Reminders:Call"};
        QTest::newRow("only reminders, status mode")
            << status << false << true << QStringList{"Reminders:Call"};
    }
    void sections() {
        QFETCH(int, mode);
        QFETCH(bool, refined);
        QFETCH(bool, onlyReminders);
        QFETCH(QStringList, expected);
        const ActivityDisplayOrder order(QLocale(u"en_US"_qs), calendar());
        // Home(1) and Empty(1, delivered later: the tie keeps it second), Deleted(0).
        const QList<ActivityGroup> groups{group(90, "Empty", 1), group(91, "Home", 1),
                                          group(92, "Deleted", 0, ActivityGroup::Status::deleted)};
        // Both live groups have sort order 1. Home is delivered first though Empty has the lower
        // id and the earlier name, so an outline that starts with Home shows that delivery order
        // settles the tie.
        const QList<ActivityGroup> delivered{groups[1], groups[0], groups[2]};
        Activity apple = task(1, "Apple", at(12, 0));
        apple.groupId = uid(91);
        Activity working = task(2, "Working", at(20, 0), S::working);
        working.groupId = uid(91);
        Activity done = task(3, "Done", at(9, 0), S::completed);
        done.groupId = uid(91);
        Activity loose = task(4, "Loose", at(10, 0));
        Activity orphan = task(5, "Orphan", at(11, 0));
        // No group in the list has id 99, so this task must land in Ungrouped rather than
        // disappear.
        orphan.groupId = uid(99);
        Activity gone = task(6, "Gone", at(13, 0));
        gone.groupId = uid(92);
        Activity call = reminder(7, "Call", at(12, 0));
        Activity cancelled = task(8, "Cancelled", at(12, 0), S::cancelled);
        QList<Activity> shown{call};
        if (!onlyReminders) {
            shown += {gone, orphan, loose, done, working, apple};
            // Cancelled is added only in status mode, where no expected section names it: the row
            // passes only if activitySections leaves it out.
            if (mode == int(ActivityGrouping::status)) {
                shown.push_back(cancelled);
            }
        }
        const QList<ActivitySection> sections =
            activitySections(shown, ActivityGrouping(mode), delivered, refined, order);
        QCOMPARE(outline(sections), expected);
        // A section carries a group id exactly when its own id is that group's uppercase uuid
        // text. Reminders and the status sections carry an accent colour instead, and Ungrouped
        // carries neither.
        for (const ActivitySection& s : sections) {
            QCOMPARE(s.groupId.has_value(),
                     s.id == uuidUpper(uid(90)) || s.id == uuidUpper(uid(91)));
            QCOMPARE(s.accentColor.has_value(), s.id != u"ungrouped"_qs && !s.groupId);
        }
        // With neither activities nor groups there is no section at all, not even an empty
        // Reminders one, in every mode tested.
        QVERIFY(activitySections({}, ActivityGrouping(mode), {}, refined, order).isEmpty());
    }

    void lanesAndWidths() {
        // A reminder has no lane even when its status is working; the board keeps reminders in a
        // list of their own.
        QCOMPARE(kanbanLaneFor(make(1, "r", T::reminder, S::working)), std::nullopt);
        QCOMPARE(kanbanLaneFor(make(1, "w", T::task, S::working)), ActivityKanbanLane::inProgress);
        QCOMPARE(kanbanLaneFor(make(1, "c", T::task, S::completed)), ActivityKanbanLane::done);
        QCOMPARE(kanbanLaneFor(make(1, "x", T::task, S::cancelled)), ActivityKanbanLane::done);
        QCOMPARE(kanbanLaneFor(make(1, "p", T::task, S::pending)), ActivityKanbanLane::todo);
        // The width is a third of what remains after 48 is taken off, held between 270 and 380.
        // For 700 that third is about 217 and is raised to 270; for 1000 it is about 317 and is
        // kept; for 1600 it is about 517 and is cut to 380.
        QCOMPARE(kanbanColumnWidth(700), 270.0);
        QCOMPARE(kanbanColumnWidth(1000), (1000.0 - 48) / 3);
        QCOMPARE(kanbanColumnWidth(1600), 380.0);
        QCOMPARE(laneEmptyMessage(ActivityKanbanLane::done, true),
                 u"Turn on Show Done to review finished work."_qs);
        QCOMPARE(laneAccessibilityIdentifier(ActivityKanbanLane::inProgress),
                 u"activities.kanban.inProgress"_qs);
    }

    // Every (kind, stored status, lane) cell: what the move writes.
    void moves_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("lane");
        QTest::addColumn<QString>("expected");
        const QList<std::pair<T, const char*>> types{{T::task, "task"}, {T::reminder, "reminder"}};
        const QList<S> statuses{S::ready,   S::enriching, S::error,
                                S::pending, S::working,   S::completed};
        for (const auto& [type, typeName] : types) {
            for (const S status : statuses) {
                for (const QString& lane : {u"todo"_qs, u"inProgress"_qs, u"done"_qs}) {
                    QString expected;
                    if (lane == u"todo"_qs) {
                        // Any status other than ready is written back as ready, including pending,
                        // whose task already sits in the To-Do lane.
                        expected = status == S::ready ? u"nothing"_qs : u"save ready"_qs;
                    } else if (lane == u"inProgress"_qs) {
                        // The kind is tested before the status, so a reminder gets the toast even
                        // if it is already working.
                        expected = type == T::reminder    ? u"toast"_qs
                                   : status == S::working ? u"nothing"_qs
                                                          : u"save working"_qs;
                    } else {
                        // Finishing goes through the separate completion write, not through a save
                        // with a completed status.
                        expected = status == S::completed ? u"nothing"_qs : u"complete"_qs;
                    }
                    QTest::addRow("%s %s to %s", typeName, qPrintable(toText(status)),
                                  qPrintable(lane))
                        << int(type) << int(status) << lane << expected;
                }
            }
        }
    }
    void moves() {
        QFETCH(int, type);
        QFETCH(int, status);
        QFETCH(QString, lane);
        QFETCH(QString, expected);
        Recorder rec;
        ActivityBoardModel board(rec.services());
        ActivityBoardInput input;
        input.activities = {make(1, "A", T(type), S(status))};
        board.setInput(input);
        board.move(uuidUpper(uid(1)), lane);
        // The recorder is read straight after move() without answering, so a write has to be
        // issued during the call itself to be seen.
        QString got = u"nothing"_qs;
        if (!rec.screen.toasts.isEmpty()) {
            got = u"toast"_qs;
            QCOMPARE(rec.screen.toasts.first(), u"Reminders can be To-Do or Complete."_qs);
        } else if (!rec.writes.stored.isEmpty()) {
            got = u"save "_qs + toText(rec.writes.stored.first().status);
        } else if (!rec.writes.completed.isEmpty()) {
            got = u"complete"_qs;
        }
        QCOMPARE(got, expected);
        // The chain above reports only the first kind of effect it finds, so a toast would mask a
        // write made alongside it. This sum catches such a double effect, and a repeated write
        // too.
        QVERIFY(rec.writes.stored.size() + rec.writes.completed.size() + rec.screen.toasts.size() <=
                1);
    }

    void failedMoveGoesBackAndToasts() {
        Recorder rec;
        ActivityBoardModel board(rec.services());
        ActivityBoardInput input;
        input.activities = {task(1, "Write", std::nullopt), task(2, "Read", std::nullopt)};
        board.setInput(input);
        // Undated cards sort by title, so Read comes before Write although Write has the lower id
        // and was passed in first.
        QCOMPARE(cardTitles(board.lane(ActivityKanbanLane::todo)), (QStringList{"Read", "Write"}));
        board.move(uuidUpper(uid(1)), u"inProgress"_qs);
        // Shown in its new lane before the write answers.
        QCOMPARE(cardTitles(board.lane(ActivityKanbanLane::inProgress)), QStringList{"Write"});
        // The move is still waiting for its answer here. Failing it must undo the shown move and
        // raise exactly one toast.
        rec.stored = false;
        rec.answer();
        QCOMPARE(cardTitles(board.lane(ActivityKanbanLane::inProgress)), QStringList{});
        QCOMPARE(cardTitles(board.lane(ActivityKanbanLane::todo)), (QStringList{"Read", "Write"}));
        QCOMPARE(rec.screen.toasts, QStringList{u"Couldn't move the activity."_qs});

        // A stored move stays until the list delivers the written activity.
        rec.stored = true;
        board.move(uuidUpper(uid(2)), u"inProgress"_qs);
        rec.answer();
        // The input still holds Read as ready, so it is the board's own record of the move that
        // keeps the card in this lane.
        QCOMPARE(cardTitles(board.lane(ActivityKanbanLane::inProgress)), QStringList{"Read"});
        // The write reached only the recorder, so the test plays the list's part and delivers the
        // new status itself. The card must neither jump back nor appear twice.
        input.activities[1].status = S::working;
        board.setInput(input);
        QCOMPARE(cardTitles(board.lane(ActivityKanbanLane::inProgress)), QStringList{"Read"});
        QCOMPARE(rec.screen.toasts.size(), 1);
        // An id the list does not hold moves nothing.
        board.move(uuidUpper(uid(77)), u"done"_qs);
        QVERIFY(rec.writes.completed.isEmpty());
    }

    void dropsTakeOnlyThisProcessActivities() {
        Recorder rec;
        ActivityBoardModel board(rec.services());
        ActivityBoardInput input;
        input.activities = {task(1, "Write", std::nullopt, S::pending)};
        board.setInput(input);
        const QVariantMap data{{u"com.corvanta.activity"_qs, board.dragText(uuidUpper(uid(1)))}};
        // The last argument decides on its own: false refuses even the right format, and true does
        // not help a foreign one.
        QVERIFY(!board.accepts({u"com.corvanta.activity"_qs}, false));
        QVERIFY(!board.accepts({u"com.corvanta.message"_qs}, true));
        QVERIFY(!board.drop(u"todo"_qs, data, false));
        // A drop on its own lane still resets a pending task to ready, after the drop returns.
        QVERIFY(board.drop(u"todo"_qs, data, true));
        // Accepting the drop only queues the move. QTRY_COMPARE then runs the event loop until the
        // write shows up or its timeout passes.
        QVERIFY(rec.writes.stored.isEmpty());
        QTRY_COMPARE(rec.writes.stored.size(), 1);
        QCOMPARE(rec.writes.stored.first().status, S::ready);
        // Bytes that do not decode move nothing.
        QVERIFY(board.drop(u"done"_qs, {{u"com.corvanta.activity"_qs, u"{\"activityId\":1}"_qs}},
                           true));
        // Lets a queued move run first; without this the check below would pass simply because
        // nothing had had time to happen.
        QCoreApplication::processEvents();
        QVERIFY(rec.writes.completed.isEmpty());
    }

    void boardLayout() {
        Recorder rec;
        ActivityBoardModel board(rec.services());
        ActivityBoardInput input;
        Activity grouped = task(1, "Grouped", at(12, 0), S::working);
        grouped.groupId = uid(91);
        Activity lost = task(2, "Lost group", at(12, 0));
        lost.groupId = uid(92);
        // Belongs to a live group on purpose, so the missing group name checked at the end comes
        // from its being a reminder and not from a lost group.
        Activity call = reminder(3, "Call", at(12, 0));
        call.groupId = uid(91);
        input.activities = {grouped, lost, call, task(4, "Finished", {}, S::completed)};
        input.groups = {group(91, "Home", 0), group(92, "Old", 1, ActivityGroup::Status::deleted)};
        input.selectedIds = {uid(1)};
        input.focusedActivityId = uid(1);
        board.setInput(input);
        QCOMPARE(cardTitles(board.reminders()), QStringList{"Call"});
        QCOMPARE(cardTitles(board.lane(ActivityKanbanLane::done)), QStringList{"Finished"});
        const KanbanCardEntry& g = board.lane(ActivityKanbanLane::inProgress).cards().at(0);
        QCOMPARE(g.state.groupName, std::optional<QString>(u"Home"_qs));
        QVERIFY(g.selected);
        // A deleted group's name is not shown; reminder cards never show a group.
        QCOMPARE(board.lane(ActivityKanbanLane::todo).cards().at(0).state.groupName, std::nullopt);
        QCOMPARE(board.reminders().cards().at(0).state.groupName, std::nullopt);
    }

    void cards_data() {
        QTest::addColumn<Activity>("activity");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("badge");
        // The empty title also exercises the title fallback checked in cards().
        Activity untitled = task(1, "", at(12, 0));
        QTest::newRow("due, ahead") << untitled << "calendar"
                                    << "Due Thu, Mar 12" << false << "";
        QTest::newRow("due, passed") << task(2, "Late", at(10, 0)) << "exclamationmark.clock"
                                     << "Due Tue, Mar 10" << true << "";
        // Completing an overdue task clears the warning but keeps the clock symbol and the date,
        // so the two are decided separately.
        QTest::newRow("due passed, completed")
            << task(3, "Late", at(10, 0), S::completed) << "exclamationmark.clock"
            << "Due Tue, Mar 10" << false << "";
        QTest::newRow("someday") << someday(4, "Later") << "archivebox"
                                 << "Someday" << false << "";
        // The bell symbol stays for reminders with or without a date; only the label changes.
        QTest::newRow("reminder undated") << reminder(5, "Ping", std::nullopt) << "bell"
                                          << "Someday" << false << "";
        QTest::newRow("reminder dated") << reminder(6, "Ping", at(13, 8)) << "bell"
                                        << "Reminder Fri, Mar 13" << false << "";
        // Labelled with its start, 9:00, without the word Due. It counts as passed because the
        // slot from make() ended at 10:00 and kNow is 10:30.
        QTest::newRow("event, ended") << make(7, "Meet", T::event) << "exclamationmark.clock"
                                      << "Wed, Mar 11, 9:00 AM" << true << "";
        QTest::newRow("enriching") << task(8, "E", at(12, 0), S::enriching) << "calendar"
                                   << "Due Thu, Mar 12" << false << "Enriching";
        QTest::newRow("pending") << task(9, "P", at(12, 0), S::pending) << "calendar"
                                 << "Due Thu, Mar 12" << false << "Preparing";
    }
    void cards() {
        QFETCH(Activity, activity);
        QFETCH(QString, symbol);
        QFETCH(QString, label);
        QFETCH(bool, warning);
        QFETCH(QString, badge);
        const KanbanCardState s = kanbanCardState(activity, std::nullopt, kNow, calendar());
        QCOMPARE(s.scheduleSymbol, symbol);
        QCOMPARE(s.scheduleLabel, label);
        QCOMPARE(s.metaWarning, warning);
        // An empty badge in a row stands for no badge, since a missing value is turned into an
        // empty string before comparing.
        QCOMPARE(s.statusBadge.value_or(QString()), badge);
        // A reminder offers one lane fewer than other kinds, in line with the toast that refuses
        // to move it to In Progress.
        QCOMPARE(s.menuLanes.size(), activity.type == T::reminder ? 2 : 3);
        // The visible title gets the fallback text, while the accessibility label starts with the
        // separator, because the empty title is what goes in front of it.
        if (activity.title.isEmpty()) {
            QCOMPARE(s.title, u"Untitled activity"_qs);
            QVERIFY(s.accessibilityLabel.startsWith(u", "_qs));
        }
    }
};

// Creates a QCoreApplication without any GUI, which supplies the event loop the drop test needs.
// The moc include that follows is required because the Q_OBJECT class is defined in a source file
// rather than a header.
QTEST_GUILESS_MAIN(ActivityBoardTest)
#include "activity_board_test.moc"
