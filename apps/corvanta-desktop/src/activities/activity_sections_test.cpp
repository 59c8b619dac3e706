/*
 * Exercises the activity section models with Qt Test, replacing the write, focus and sidebar
 * services with recorders. Small integers stand for ids, so a log line such as "moveActivity 44 to
 * 01 at 3" can be read back to the records a test built. A section test creates a Calls, then a
 * CollapsedStore, then the models; the models receive pointers to the first two, and this order
 * destroys the models first. Some actions write at once and others only when the event loop runs,
 * so tests of drops call settle() before they read the log.
 */
#include <QAbstractItemModelTester>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "activities/activity_sections.hpp"
#include "activities/activity_testutil.hpp"
#include "models/uuid_text.hpp"
#include "records/message_drag_payload.hpp"

using namespace corvanta::desktop;

namespace {

// Pads n in decimal to the last twelve digits, so uid(3) ends in 000000000003 and the last two
// characters are the "03" seen in the log. Two digits tell ids apart only below 100. Groups and
// activities share this id space: group(1) and activity(1) would have the same id, which is why
// activities start at 11.
QUuid uid(int n) {
    return QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

// Position among other groups comes from order, not from n; a deleted group keeps its order and
// name and differs only in status.
ActivityGroup group(int n, qint64 order, bool deleted = false) {
    ActivityGroup g;
    g.id = uid(n);
    g.name = QStringLiteral("Group %1").arg(n);
    g.sortOrder = order;
    g.status = deleted ? ActivityGroup::Status::deleted : ActivityGroup::Status::pending;
    return g;
}

// inGroup sets only the activity's own groupId. Putting an activity in groupInput() does not set
// it, so the section a row is shown in and the group it names can differ; rowMenus relies on that.
Activity activity(int n, Activity::Status status = Activity::Status::working,
                  std::optional<int> inGroup = std::nullopt) {
    Activity a;
    a.id = uid(n);
    a.type = Activity::ActivityType::task;
    a.title = QStringLiteral("Task %1").arg(n);
    a.status = status;
    a.startTime = Instant{1000};
    a.endTime = Instant{2000};
    if (inGroup) {
        a.groupId = uid(*inGroup);
    }
    return a;
}

// The key is the same type string that the dragEnter and dragMove calls pass on its own, since a
// hover knows only the types and a drop also has the bytes.
QVariantMap activityDrag(int n) {
    return {{QStringLiteral("com.corvanta.activity"), transferBytes(ActivityTransfer{uid(n)})}};
}

QVariantMap groupDrag(int n) {
    return {{QStringLiteral("com.corvanta.activity-group"),
             transferBytes(ActivityGroupTransfer{uid(n)})}};
}

class FakeFocus : public FocusController {
  public:
    // A plain field, so a test can change it between offering a menu entry and choosing it.
    bool running = false;
    // Stays empty until the setter is called, which tells "never started" from any start time.
    std::optional<Instant> blockStart;
    [[nodiscard]] bool hasRunningSession() const override { return running; }
    void setCurrentBlockStartedAt(Instant at) override { blockStart = at; }
};

// Everything the sections call, written down.
struct Calls {
    // Must be declared before writes, which is constructed from it; members are initialised in
    // declaration order. The write recorder and the tap callback both append here, so the order
    // between different kinds of call can be checked too.
    QStringList log;
    FakeFocus focus;
    testing::RecordingActivityWrites writes{log};
    testing::RecordingSidebarDrops drops;

    // The group that the recorder hands back for a create request. Its id 99 turns up in rowMenus
    // as "moveActivity 11 to 99", showing that the move uses the returned group.
    Calls() { writes.created = group(99, 5); }
    // Copying is off because the tap callback captures this and the recorder is bound to this
    // object's log; a copy would go on reporting to the original.
    Calls(const Calls&) = delete;
    Calls& operator=(const Calls&) = delete;

    // The result points into this object, so the Calls has to outlive every model built from it.
    ActivitySectionLinks links() {
        ActivitySectionLinks c;
        c.onActivityTap = [this](const Activity& a) { log << u"tap "_qs + a.title; };
        c.edits = &writes;
        c.drops = &drops;
        return c;
    }

    ActivityServices services() {
        ActivityServices s;
        s.writes = &writes;
        s.focus = &focus;
        // A fixed clock, so that a start time can be compared exactly.
        s.now = [] { return Instant{5000}; };
        return s;
    }
};

// in.group gets sort order 0 whatever n is, while allGroups gives group 3 order 2. For group 3 the
// two disagree, and moveTests expects it to move up, which only its place in allGroups allows.
ActivitySectionInput groupInput(int n, QList<Activity> open, QList<Activity> rest = {}) {
    ActivitySectionInput in;
    in.group = group(n, 0);
    in.activities = std::move(open);
    in.restActivities = std::move(rest);
    in.allGroups = {group(1, 0), group(2, 1, true), group(3, 2)};
    return in;
}

// The second pass gives a turn to work that was queued while the first one ran.
void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

}  // namespace

class ActivitySectionsTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this before every test function and every data row. Collapsed state is kept in
    // the settings, so without the clear a group collapsed in one test would start collapsed in
    // the next.
    void init() { QSettings().clear(); }

    // The list row's dot follows the stored status and its badge the effective one, so the
    // two differ for a pending reminder or a cancelled task; the flag shows for high only.
    void listRowStatusRoles_data() {
        // Enums cross the table as int and are cast back in the test. QFETCH must name the same
        // type as the column, so both places change together.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("priority");  // -1: none
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("effective");
        QTest::addColumn<bool>("flag");
        using T = Activity::ActivityType;
        using S = Activity::Status;
        using P = Activity::Priority;
        QTest::newRow("pending reminder") << int(T::reminder) << int(S::pending) << -1 << "pending"
                                          << "ready" << false;
        QTest::newRow("cancelled task")
            << int(T::task) << int(S::cancelled) << int(P::high) << "cancelled"
            << "completed" << true;
        QTest::newRow("working task")
            << int(T::task) << int(S::working) << int(P::normal) << "working"
            << "working" << false;
        // Has a priority, but not high: a flag shown for any priority that is set would fail here.
        QTest::newRow("low task") << int(T::task) << int(S::ready) << int(P::low) << "ready"
                                  << "ready" << false;
    }
    void listRowStatusRoles() {
        QFETCH(int, type);
        QFETCH(int, status);
        QFETCH(int, priority);
        QFETCH(QString, stored);
        QFETCH(QString, effective);
        QFETCH(bool, flag);
        ActivityRowEntry e;
        e.activity.type = static_cast<Activity::ActivityType>(type);
        e.activity.status = static_cast<Activity::Status>(status);
        // With -1 the field is left as constructed, which covers an activity that never had a
        // priority.
        if (priority >= 0) {
            e.activity.priorityRaw = static_cast<Activity::Priority>(priority);
        }
        using R = ActivityRowsModel::Role;
        QCOMPARE(activityRowData(e, R::StoredStatusRole).toString(), stored);
        QCOMPARE(activityRowData(e, R::EffectiveStatusRole).toString(), effective);
        // The expected label is taken from a copy holding the effective status, so the cancelled
        // task must be labelled as completed. Asking the record for the text keeps this test
        // independent of the wording.
        Activity asEffective = e.activity;
        asEffective.status = e.activity.effectiveStatus();
        QCOMPARE(activityRowData(e, R::StatusLabelRole).toString(), asEffective.statusLabel());
        QCOMPARE(activityRowData(e, R::HighPriorityRole).toBool(), flag);
        QVERIFY(activityRowData(e, R::SourceRole).toMap().isEmpty());
    }

    // A(0), B(1, deleted), C(2): the deleted group is no neighbour; a group not listed moves
    // neither way.
    void moveTests_data() {
        QTest::addColumn<int>("group");
        QTest::addColumn<bool>("up");
        QTest::addColumn<bool>("down");
        QTest::newRow("A") << 1 << false << true;
        QTest::newRow("C") << 3 << true << false;
        QTest::newRow("B deleted") << 2 << false << false;
        QTest::newRow("not listed") << 7 << false << false;
    }
    void moveTests() {
        QFETCH(int, group);
        QFETCH(bool, up);
        QFETCH(bool, down);
        Calls calls;
        CollapsedStore store;
        ActivitySectionModel s(uid(group), &store, calls.links(), calls.services());
        s.setInput(groupInput(group, {}), {});
        QCOMPARE(s.canMoveUp(), up);
        QCOMPARE(s.canMoveDown(), down);
        // Both moves are called whatever the flags say, so a refused move must also leave no
        // trace. For C the log may hold only "step 03 up".
        s.moveUp();
        s.moveDown();
        QStringList expected;
        if (up) {
            expected << QStringLiteral("step %1 up").arg(uuidUpper(uid(group)).right(2));
        }
        if (down) {
            expected << QStringLiteral("step %1 down").arg(uuidUpper(uid(group)).right(2));
        }
        QCOMPARE(calls.log, expected);
    }

    void renaming_data() {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("escape");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("trimmed") << "  Trip \n" << false << QStringList{u"rename 01 Trip"_qs};
        QTest::newRow("inner spaces kept")
            << "Big  trip" << false << QStringList{u"rename 01 Big  trip"_qs};
        // Trimming comes before the comparison: " Group 1 " becomes the current name, so nothing
        // is written.
        QTest::newRow("same name with spaces") << " Group 1 " << false << QStringList{};
        QTest::newRow("blank") << " \n\t" << false << QStringList{};
        // The draft differs from the current name, so only the cancel can explain the empty log.
        QTest::newRow("escape") << "Other" << true << QStringList{};
    }
    void renaming() {
        QFETCH(QString, draft);
        QFETCH(bool, escape);
        QFETCH(QStringList, calls);
        Calls c;
        CollapsedStore store;
        ActivitySectionModel s(uid(1), &store, c.links(), c.services());
        s.setInput(groupInput(1, {}), {});
        // The spy has to exist before startRename(), or an emission made inside that call would go
        // unseen.
        QSignalSpy focus(&s, &ActivitySectionModel::focusNameField);
        s.startRename();
        QCOMPARE(s.draftName(), QStringLiteral("Group 1"));
        QVERIFY(s.editingName());
        QVERIFY(focus.isEmpty());  // after the field exists
        // wait() runs the event loop, which lets the deferred signal arrive. If the signal were
        // emitted directly, the check above would fail.
        QVERIFY(focus.wait(1000));
        // Clicks while editing leave the collapsed state alone.
        s.toggleCollapsed();
        QVERIFY(!s.collapsed());
        s.setDraftName(draft);
        // Either way out must end editing, but only the commit may write.
        if (escape) {
            s.cancelRename();
        } else {
            s.commitRename();
        }
        QVERIFY(!s.editingName());
        QCOMPARE(c.log, calls);
    }

    // Two views of one group follow the same store; the state lives in the settings.
    void collapseIsSharedByEveryView() {
        Calls c;
        CollapsedStore store;
        ActivitySectionModel a(uid(1), &store, c.links(), c.services());
        ActivitySectionModel b(uid(1), &store, c.links(), c.services());
        ActivitySectionModel other(uid(3), &store, c.links(), c.services());
        QSignalSpy bChanged(&b, &ActivitySectionModel::collapsedChanged);
        QSignalSpy otherChanged(&other, &ActivitySectionModel::collapsedChanged);
        a.toggleCollapsed();
        QVERIFY(a.collapsed() && b.collapsed() && !other.collapsed());
        QCOMPARE(bChanged.size(), 1);
        QCOMPARE(otherChanged.size(), 0);
        // The key ends in the group's id without braces. Changing its form would lose the
        // collapsed state users already have stored.
        QCOMPARE(QSettings()
                     .value(u"activityGroup.collapsed.00000000-0000-4000-8000-000000000001"_qs)
                     .toBool(),
                 true);
        // A store created now has seen no toggle, so it can only know the state from the settings.
        CollapsedStore later;
        QVERIFY(later.isCollapsed(uid(1)));
        // Reopening through the other view shows that neither model keeps a private copy of the
        // flag.
        b.toggleCollapsed();
        QVERIFY(!a.collapsed());
    }

    // The header: a group above 16 goes before, from 16 after, its own group nothing; an
    // activity goes after the open rows; the placeholder puts it first.
    void headerAndPlaceholderDrops() {
        Calls c;
        CollapsedStore store;
        ActivitySectionModel s(uid(1), &store, c.links(), c.services());
        s.setInput(
            groupInput(1, {activity(11), activity(12), activity(13, Activity::Status::ready)}), {});
        // Two working rows count; the ready one is open but not in progress.
        QCOMPARE(s.inProgressCount(), 2);
        const QStringList groupType{u"com.corvanta.activity-group"_qs};
        QVERIFY(s.dragEnter(ActivitySectionModel::Header, 0, groupType, 15.9, true));
        // Placement is 0 for before, 1 for after and -1 for no marker. At 15.9 the marker is
        // before, and at exactly 16 it moves to after.
        QCOMPARE(s.groupDropPlacement(), 0);
        QVERIFY(!s.contentDropTarget());
        QVERIFY(s.dragMove(ActivitySectionModel::Header, 0, groupType, 16, true));
        QCOMPARE(s.groupDropPlacement(), 1);
        QVERIFY(s.drop(ActivitySectionModel::Header, 0, groupDrag(3), 15.9, true));
        // A drop must also clear the marker, as no exit call follows it here.
        QCOMPARE(s.groupDropPlacement(), -1);
        QVERIFY(s.drop(ActivitySectionModel::Header, 0, groupDrag(3), 16, true));
        // Group 1 dropped on itself is accepted, yet the expected log below has no entry for it.
        QVERIFY(s.drop(ActivitySectionModel::Header, 0, groupDrag(1), 16, true));
        // Three open rows hold indexes 0 to 2, so the activity lands at 3.
        QVERIFY(s.drop(ActivitySectionModel::Header, 0, activityDrag(44), 0, true));
        // Not from this process: refused.
        QVERIFY(!s.drop(ActivitySectionModel::Header, 0, activityDrag(45), 0, false));
        // drop() only answers whether it accepts; the writes come later from the event loop, in
        // the order of the drops.
        QVERIFY(c.log.isEmpty());
        settle();
        QCOMPARE(c.log, (QStringList{u"place 03 before 01"_qs, u"place 03 after 01"_qs,
                                     u"moveActivity 44 to 01 at 3"_qs}));

        c.log.clear();
        ActivitySectionModel empty(uid(3), &store, c.links(), c.services());
        empty.setInput(groupInput(3, {}), {});
        QVERIFY(empty.showsPlaceholder());
        // The placeholder stands for activity rows, so a group is refused here although the header
        // takes one.
        QVERIFY(!empty.dragEnter(ActivitySectionModel::Placeholder, 0, groupType, 0, true));
        QVERIFY(empty.dragEnter(ActivitySectionModel::Placeholder, 0, {u"com.corvanta.activity"_qs},
                                0, true));
        QVERIFY(empty.contentDropTarget());
        empty.dragExit(ActivitySectionModel::Placeholder, 0);
        QVERIFY(!empty.contentDropTarget());
        QVERIFY(empty.drop(ActivitySectionModel::Placeholder, 0, activityDrag(44), 0, true));
        const QByteArray messages = SidebarMessageDragPayload{
            SidebarMessageDragPayload::Kind::messages,
            {uuidUpper(uid(5)),
             uuidUpper(uid(6))}}.textForm();
        // Message text is accepted with the last argument false, unlike the activity drag refused
        // above. It reaches the sidebar recorder and adds nothing to the log.
        QVERIFY(empty.drop(ActivitySectionModel::Placeholder, 0, {{u"text/plain"_qs, messages}}, 0,
                           false));
        settle();
        QCOMPARE(c.log, (QStringList{u"moveActivity 44 to 03 at 0"_qs}));
        QCOMPARE(c.drops.trackedMessages.size(), 1);
        QCOMPARE(c.drops.trackedMessages.first().first, (QList<QUuid>{uid(5), uid(6)}));
        QCOMPARE(c.drops.trackedMessages.first().second, std::optional(uid(3)));
    }

    // Open rows take activities at their index; further rows do not, but still link messages.
    void rowDrops() {
        Calls c;
        CollapsedStore store;
        ActivitySectionModel s(uid(1), &store, c.links(), c.services());
        s.setInput(
            groupInput(1, {activity(11), activity(12)}, {activity(13, Activity::Status::ready)}),
            {});
        QVERIFY(s.drop(ActivitySectionModel::Row, 1, activityDrag(44), 0, true));
        QVERIFY(
            !s.dragEnter(ActivitySectionModel::RestRow, 0, {u"com.corvanta.activity"_qs}, 0, true));
        QVERIFY(!s.drop(ActivitySectionModel::RestRow, 0, activityDrag(44), 0, true));
        Message m;
        m.id = uid(50);
        // The row that has just refused an activity accepts a message, so acceptance depends on
        // the type as well as the target.
        QVERIFY(s.drop(ActivitySectionModel::RestRow, 0,
                       {{u"com.corvanta.message"_qs, messageDragBytes(m)}}, 0, true));
        settle();
        QCOMPARE(c.log, (QStringList{u"moveActivity 44 to 01 at 1"_qs}));
        QCOMPARE(c.drops.linkedMessages.size(), 1);
        QCOMPARE(c.drops.linkedMessages.first().first, QList<QUuid>{uid(50)});
        // Index 0 of RestRow is activity 13: further rows are numbered from their own start, not
        // after the two open rows.
        QCOMPARE(c.drops.linkedMessages.first().second, uid(13));
        QCOMPARE(s.dragText(0), QString::fromLatin1(transferBytes(ActivityTransfer{uid(11)})));
        // An index past the end gives empty text.
        QVERIFY(s.dragText(5).isEmpty());
    }

    // Rows follow by keyed diffs (no reset); a section and its state outlive a refresh.
    void listsUpdateByKeyWithoutReset() {
        Calls c;
        CollapsedStore store;
        ActivitySectionsModel sections(&store, c.links(), c.services());
        // Checks the model's signals and indexes on every change, so it has to be attached before
        // the first setSections().
        QAbstractItemModelTester tester(&sections);
        MessageGroup mg;
        mg.id = uid(70);
        mg.messageIds = {uid(71), uid(72), uid(73)};
        Activity linked = activity(11);
        // The message count is found through this id: it matches mg in the section's
        // messageGroups, whose three ids give "3 messages".
        linked.messageGroupId = mg.id;
        ActivitySectionInput g1 =
            groupInput(1, {linked, activity(12)}, {activity(14, Activity::Status::ready)});
        g1.messageGroups = {mg};
        ActivitySectionInput ungrouped;
        ungrouped.activities = {activity(21)};
        ActivityRowContext context;
        context.selectedId = uid(12);
        sections.setSections({g1, ungrouped}, context);
        QCOMPARE(sections.rowCount(), 2);
        ActivitySectionModel* first = sections.section(0);
        QVERIFY(first->isGroup() && !sections.section(1)->isGroup());
        QCOMPARE(sections.section(1)->name(), QStringLiteral("Ungrouped"));
        first->toggleRest();
        QVERIFY(first->showingRest());
        // This reference and the pointer first are used across later setSections() calls, which
        // works only because the section object is kept for as long as its key stays in the input.
        ActivityRowsModel& rows = first->rows();
        QAbstractItemModelTester rowTester(&rows);
        QCOMPARE(rows.data(rows.index(0), ActivityRowsModel::MessageCountTextRole).toString(),
                 QStringLiteral("\u2022 3 messages"));
        QCOMPARE(rows.data(rows.index(1), ActivityRowsModel::SelectedRole).toBool(), true);
        QCOMPARE(rows.data(rows.index(0), ActivityRowsModel::SelectedRole).toBool(), false);

        QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy sectionResets(&sections, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
        // The group loses its second task and gains a new one; the ungrouped section goes.
        g1.activities = {activity(13), linked};
        sections.setSections({g1}, context);
        QCOMPARE(sections.rowCount(), 1);
        QCOMPARE(sections.section(0), first);
        QVERIFY(first->showingRest());
        QCOMPARE(resets.size(), 0);
        QCOMPARE(sectionResets.size(), 0);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(rows.data(rows.index(0), ActivityRowsModel::TitleRole).toString(),
                 QStringLiteral("Task 13"));
        // The further rows stay expanded while they are gone, and show again when back.
        g1.restActivities.clear();
        sections.setSections({g1}, context);
        QCOMPARE(first->restCount(), 0);
        QVERIFY(first->showingRest());
        // The expanded state decides the text before the count does, so it says "Hide" even with
        // no further rows.
        QCOMPARE(first->restToggleText(), QStringLiteral("Hide To-Dos"));
        first->toggleRest();
        QCOMPARE(first->restToggleText(), QStringLiteral("See the rest (0)"));
        // A further row arriving while collapsed tells the toggle's text to bindings.
        QSignalSpy toggleText(first, &ActivitySectionModel::restToggleTextChanged);
        // Only the count changes here, from 0 to 1. The collapsed text contains that count, so the
        // signal must fire without a toggle.
        g1.restActivities = {activity(15, Activity::Status::ready)};
        sections.setSections({g1}, context);
        QCOMPARE(toggleText.size(), 1);
        QCOMPARE(first->restToggleText(), QStringLiteral("See the rest (1)"));
    }

    void rowMenus() {
        Calls c;
        CollapsedStore store;
        ActivitySectionModel s(uid(1), &store, c.links(), c.services());
        // The activity names group 3 while its section is group 1, so the check mark must come
        // from the activity itself.
        Activity mine = activity(11, Activity::Status::working, 3);
        mine.color = QStringLiteral("Blue");
        ActivitySectionInput in = groupInput(1, {mine, activity(12)});
        // Deliberately unsorted, with a deleted group and a tie. Group 1 comes first by order, 2
        // is dropped, and 3 and 4 share order 2 with 3 listed first.
        in.allGroups = {group(3, 2), group(1, 0), group(2, 0, true), group(4, 2)};
        s.setInput(in, {});
        const QVariantList groups = s.menuGroups(ActivitySectionModel::Row, 0);
        QStringList listed;
        for (const QVariant& g : groups) {
            const QVariantMap m = g.toMap();
            listed << m.value(u"name"_qs).toString() +
                          (m.value(u"checked"_qs).toBool() ? u"*"_qs : u""_qs);
        }
        QCOMPARE(listed, (QStringList{u"Group 1"_qs, u"Group 3*"_qs, u"Group 4"_qs}));
        QVERIFY(s.menuOffersRemove(ActivitySectionModel::Row, 0));
        // Activity 12 is shown in group 1 but has no groupId, so there is nothing to remove it
        // from.
        QVERIFY(!s.menuOffersRemove(ActivitySectionModel::Row, 1));
        QVERIFY(s.menuCheckedColor(ActivitySectionModel::Row, 0).isEmpty());  // exact match only

        s.assignToGroup(ActivitySectionModel::Row, 0, uuidUpper(uid(3)));
        s.removeFromGroup(ActivitySectionModel::Row, 0);
        QVERIFY(!s.createGroupFor(ActivitySectionModel::Row, 0, u" \n "_qs));
        // The outer spaces go and the two inner ones stay. Success logs two steps: the create,
        // then the move of activity 11 into the new group.
        QVERIFY(s.createGroupFor(ActivitySectionModel::Row, 0, u"  New  one "_qs));
        s.setColor(ActivitySectionModel::Row, 0, u"indigo"_qs);
        s.setColor(ActivitySectionModel::Row, 0, u"yellow"_qs);  // not in the menu
        QVERIFY(s.menuOffersFocus());
        // A session started after the menu was built: choosing "Start focus" does nothing.
        c.focus.running = true;
        s.startFocus(ActivitySectionModel::Row, 0);
        c.focus.running = false;
        s.startFocus(ActivitySectionModel::Row, 0);
        QCOMPARE(c.focus.blockStart, std::optional(Instant{5000}));
        // The complete log is compared, so the blank group name, the colour outside the menu and
        // the blocked focus start are also shown to have written nothing. Removing from a group is
        // recorded as a move to none.
        QCOMPARE(c.log, (QStringList{u"moveActivity 11 to 03 at end"_qs,
                                     u"moveActivity 11 to none at end"_qs, u"create New  one"_qs,
                                     u"moveActivity 11 to 99 at end"_qs, u"save indigo working"_qs,
                                     u"focus 11"_qs, u"save focus 0"_qs}));
        QCOMPARE(ActivityColorMenu::title(u"indigo"_qs), QStringLiteral("Indigo"));
    }

    // The check circle reopens a closed task and completes an open one, after the click.
    void checkCircle() {
        Calls c;
        CollapsedStore store;
        // Without a group id this is the ungrouped section, so the row actions are also covered
        // there.
        ActivitySectionModel s(std::nullopt, &store, c.links(), c.services());
        QStringList completed;
        ActivityServices services = c.services();
        ActivitySectionInput in;
        in.activities = {activity(11, Activity::Status::cancelled), activity(12)};
        s.setInput(in, {});
        s.toggleCompletion(ActivitySectionModel::Row, 0);
        QVERIFY(c.log.isEmpty());
        settle();
        // The cancelled activity goes back to ready, and the dash stands where a coloured activity
        // would show its colour.
        QCOMPARE(c.log, (QStringList{u"save - ready"_qs}));
        s.tapRow(ActivitySectionModel::Row, 1);
        // A tap is reported within the call, so no settle() is needed.
        QCOMPARE(c.log.last(), QStringLiteral("tap Task 12"));
    }
};

// Supplies main() and the application object that the event loop and the default QSettings need.
// The moc output is included after it because the Q_OBJECT class is defined in a source file
// rather than a header.
QTEST_MAIN(ActivitySectionsTest)
#include "activity_sections_test.moc"
