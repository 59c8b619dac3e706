#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <QPromise>
#include <QQuickWindow>
#include <QTest>
#include <optional>

#include "activities/activity_board.hpp"
#include "activities/activity_section_list.hpp"
#include "activities/activity_testutil.hpp"
#include "activities/drag_previews.hpp"
#include "activities/new_group_sheet.hpp"
#include "models/uuid_text.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

using T = Activity::ActivityType;
using S = Activity::Status;

// The toggle's strip takes 44 of the window's height and the board the rest. `shownMode` starts
// from the `grouping` root property; the first choice assigns it, which ends that binding, and
// from then on the toggle's own choices drive it.
constexpr const char* kBoardScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Activities
import Corvanta.Ui

Window {
    property var boardModel
    property var grouping
    property var newGroup
    width: 1000
    height: 640
    visible: true
    color: Theme.appBackground
    property string shownMode: grouping
    Column {
        anchors.fill: parent
        Item {
            width: parent.width
            height: 44
            ActivityGroupingToggle {
                objectName: "toggle"
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                // Bound both ways, as the list screen binds it to its mode.
                selection: shownMode
                onChosen: mode => { chosenModes.push(mode); shownMode = mode }
                property var chosenModes: []
            }
        }
        ActivityBoard {
            board: boardModel
            width: parent.width
            height: parent.height - 44
        }
    }
    NewGroupSheet { sheet: newGroup }
}
)";

// At 420 high the window is shorter than the sample sections, so the list has to scroll, which the
// pinned header check relies on.
constexpr const char* kListScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Activities
import Corvanta.Ui

Window {
    property var sectionList
    width: 520
    height: 420
    visible: true
    color: Theme.appBackground
    ActivitySectionedList {
        anchors.fill: parent
        sections: sectionList
    }
}
)";

// The sample dates and both calendars use this zone, and `initTestCase` makes it the ICU default
// too, so a due time falls on the same day wherever it is formatted.
const QTimeZone kZone("America/New_York");

// An instant in March 2026, New York time, held as seconds since the epoch: `at(11, 10)` is 10:00
// local, 14:00 UTC. The days used here, 9 to 20, come after the change to summer time on the 8th,
// so they share one UTC offset.
Instant at(int day, int hour) {
    return Instant{static_cast<double>(
        QDateTime(QDate(2026, 3, day), QTime(hour, 0), kZone).toSecsSinceEpoch())};
}

// A Wednesday morning in the middle of the sample due dates: an item due on the 9th is past, one
// due on the 12th is still ahead.
const Instant kNow = at(11, 10);

// Pads `n` to the 12 digits the last part of a UUID needs, so `uid(90)` ends in 000000000090.
// Activities use 1 to 7 and 20 to 25, groups 90 to 92 and 95; keep the ranges apart so that an id
// names one thing.
QUuid uid(int n) {
    return QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

// Each task gets the same start and end, so the due date and the status are what set the samples
// apart. The due date travels in the scheduling metadata, so the result of `updatingMetadata` has
// to be returned, not `a`.
Activity task(int n, const char* title, S status, std::optional<Instant> due) {
    Activity a;
    a.id = uid(n);
    a.type = T::task;
    a.title = QString::fromUtf8(title);
    a.startTime = at(11, 9);
    a.endTime = at(11, 10);
    a.status = status;
    SchedulingMetadata m;
    m.schedulingType = SchedulingType::scheduled;
    m.dueDate = due;
    return a.updatingMetadata(m);
}

// Built as a task and then given the other type, so it keeps scheduled metadata with a due time of
// 9:00 on `day`.
Activity reminder(int n, const char* title, int day) {
    Activity a = task(n, title, S::ready, at(day, 9));
    a.type = T::reminder;
    return a;
}

ActivityGroup group(int n, const char* name, qint64 order) {
    ActivityGroup g;
    g.id = uid(n);
    g.name = QString::fromUtf8(name);
    g.sortOrder = order;
    g.status = ActivityGroup::Status::pending;
    return g;
}

// Keys go to whatever has focus in the window, so wait for the field's focus first. A character
// outside Latin-1 would become a null character; keep the text plain.
void typeText(QWindow* window, const QString& text) {
    for (const QChar c : text) {
        QTest::keyClick(window, c.toLatin1());
    }
}

// Looks below one lane, card or header, because names such as the card title repeat across the
// scene and a search from the root could find another card's.
QQuickItem* within(QQuickItem* parent, const QString& name) {
    return UiScene::itemIn(parent, name);
}

// The New Group sheet's storage: each name created becomes group 95, storage answers `stored`,
// withdrawn groups are recorded.
class ScriptedGroupCreation final : public ActivityGroupCreation {
  public:
    QStringList created;
    QList<QUuid> withdrawn;
    // Read when `isGroupStored` is called, so a test sets it before it submits the sheet.
    bool stored = true;

    // The id is the same for each name, so a withdrawal can be compared with `uid(95)`. Sort order
    // 2 puts the group after the board's two, which have 0 and 1.
    ActivityGroup createGroup(const QString& name) override {
        created.push_back(name);
        return group(95, qPrintable(name), 2);
    }
    // The future is already finished when it is returned, but the sheet may act on it in a later
    // pass of the event loop, so the test waits for the withdrawal.
    QFuture<bool> isGroupStored(const QUuid&) override {
        QPromise<bool> p;
        p.start();
        p.addResult(stored);
        p.finish();
        return p.future();
    }
    void withdrawGroup(const QUuid& id) override { withdrawn.push_back(id); }
};

}  // namespace

class ActivityBoardSceneTest : public QObject {
    Q_OBJECT

    ScriptedGroupCreation groups_;
    // The section list's writes, one line each ("place 91 before 90").
    QStringList writesLog_;
    testing::RecordingActivityWrites writes_{writesLog_};
    testing::RecordingListScreen screen_;
    std::unique_ptr<ActivityBoardModel> board_;
    std::unique_ptr<NewGroupSheet> sheet_;
    std::unique_ptr<ActivitySectionListModel> list_;

    // Task 1 belongs in In Progress, 2 to 4 in To-Do and 5 in Done; the reminders have no lane.
    // Tasks 1 and 3 are in group 90, 5 is in 91, and 2 and 4 are in none. The order counts: the
    // board test removes an entry by its index, and the section counts are worked out from these
    // groups.
    QList<Activity> activities() {
        Activity grouped =
            task(1, "Draft the launch plan for the spring campaign", S::working, at(12, 17));
        grouped.groupId = uid(90);
        grouped.priorityRaw = Activity::Priority::high;
        Activity late = task(2, "Send invoices", S::ready, at(9, 17));
        Activity enriching = task(3, "Summarise the thread", S::enriching, at(13, 17));
        enriching.groupId = uid(90);
        Activity untitled = task(4, "", S::pending, at(14, 17));
        Activity done = task(5, "Book the venue", S::completed, at(10, 17));
        done.groupId = uid(91);
        return {grouped,
                late,
                enriching,
                untitled,
                done,
                reminder(6, "Call the bank", 12),
                reminder(7, "Water the plants", 13)};
    }

  private slots:
    // Qt Test runs this once before the tests. ICU and Qt keep separate default locales, so both
    // are set, or dates and labels would follow the machine's settings. `adoptDefault` takes
    // ownership of the zone, so it is not deleted here.
    void initTestCase() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    }

    // Uses one scene throughout: lane layout, card contents, the toggle, then the sheet. `writes`
    // stays null, so no card can be moved here.
    void boardAtThreeWidths() {
        ActivityBoardServices services;
        services.now = [] { return kNow; };
        services.calendar = Calendar{kZone, 1};
        services.screen = &screen_;
        board_ = std::make_unique<ActivityBoardModel>(services);
        ActivityBoardInput input;
        input.activities = activities();
        // Index 4 is task 5, the one completed activity. With `completedHidden` set as well, Done
        // shows the placeholder that points to Show Done.
        input.activities.removeAt(4);  // the Done lane stays empty
        input.groups = {group(90, "Launch", 0), group(91, "Events", 1)};
        input.selectedIds = {uid(2)};
        input.completedHidden = true;
        board_->setInput(input);
        sheet_ = std::make_unique<NewGroupSheet>(groups_, screen_);

        UiScene scene;
        installActivityScreens(scene.engine());
        scene.setRootProperty(u"boardModel"_qs, board_.get());
        scene.setRootProperty(u"newGroup"_qs, sheet_.get());
        scene.setRootProperty(u"grouping"_qs, QVariant(u"kanban"_qs));
        QVERIFY(scene.load(kBoardScene));

        struct Case {
            int width;
            double lane;
            const char* shot;
        };
        // Worked from (W − 48) / 3: 700 gives 217.3, raised to 270; 1000 gives 317.3, kept as it
        // is; 1600 gives 517.3, cut to 380. The cases thus cover both limits and the range between
        // them.
        for (const Case c : {Case{700, 270, "activity-board-700"},
                             Case{1000, (1000.0 - 48) / 3, "activity-board-1000"},
                             Case{1600, 380, "activity-board-1600"}}) {
            // The resize and the layout after it may take effect later, so the window's width and
            // then the lane's are waited for before positions are read.
            scene.window()->resize(c.width, 640);
            QTRY_COMPARE(scene.window()->width(), c.width);
            QQuickItem* todo = scene.item(u"activities.kanban.todo"_qs);
            QQuickItem* done = scene.item(u"activities.kanban.done"_qs);
            QVERIFY(todo && done);
            QTRY_COMPARE(todo->width(), c.lane);
            // Narrow: the row starts at the padding and scrolls; wide: the row is centred.
            const double left = todo->mapToScene(QPointF(0, 0)).x();
            // At 1600 the row is 3 × 380 + 48 = 1188 wide, leaving 206 on each side, so the first
            // lane starts at 206 + 12 = 218. At 1000 the lanes fill the width exactly, and at 700
            // the row needs 858 and overflows; both start at 12.
            const double expectedLeft =
                c.width >= 1600 ? (c.width - (3 * 380.0 + 48)) / 2 + 12 : 12;
            QCOMPARE(left, expectedLeft);
            QVERIFY(scene.shoot(QString::fromLatin1(c.shot)));
        }
        // Only To-Do offers a new activity.
        QVERIFY(within(scene.item(u"activities.kanban.todo"_qs), u"activities.kanban.new"_qs));
        QVERIFY(
            !within(scene.item(u"activities.kanban.inProgress"_qs), u"activities.kanban.new"_qs));
        QCOMPARE(
            within(scene.item(u"activities.kanban.done"_qs), u"activities.kanban.emptyMessage"_qs)
                ->property("text")
                .toString(),
            u"Turn on Show Done to review finished work."_qs);
        QCOMPARE(scene.item(u"activities.kanban.reminderCount"_qs)->property("text").toString(),
                 u"2"_qs);
        QQuickItem* untitled = scene.item(u"activities.card."_qs + uuidUpper(uid(4)));
        QCOMPARE(within(untitled, u"activities.card.title"_qs)->property("text").toString(),
                 u"Untitled activity"_qs);
        // Titles are typed by users; as plain text, one containing tags is shown as written and
        // not formatted.
        QCOMPARE(within(untitled, u"activities.card.title"_qs)->property("textFormat").toInt(),
                 int(Qt::PlainText));
        QVERIFY(within(scene.item(u"activities.card."_qs + uuidUpper(uid(1))),
                       u"activities.card.priority"_qs)
                    ->isVisible());
        QCOMPARE(within(scene.item(u"activities.card."_qs + uuidUpper(uid(3))),
                        u"activities.card.badge"_qs)
                     ->property("text")
                     .toString(),
                 u"Enriching"_qs);

        // Choosing the selected segment changes nothing; another one reports its mode.
        QQuickItem* toggle = scene.item(u"toggle"_qs);
        // The board starts in kanban mode, so this click must add nothing to `chosenModes`. The
        // list checked after the second click holds "status" alone, which proves both.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(u"activities.view.kanban"_qs)));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(u"activities.view.status"_qs)));
        QTRY_COMPARE(toggle->property("chosenModes").toStringList(), QStringList{u"status"_qs});
        QCOMPARE(toggle->property("selection").toString(), u"status"_qs);
        QTest::qWait(300);  // the segments' colour change has ended
        QVERIFY(scene.shoot(u"activity-grouping-status"_qs));

        // The new group sheet: blank names create nothing; the name is trimmed.
        sheet_->open();
        QTRY_VERIFY(scene.item(u"activities.newGroupSheet.name"_qs) != nullptr);
        QQuickItem* field = scene.item(u"activities.newGroupSheet.name"_qs);
        QTRY_VERIFY(field->hasActiveFocus());
        typeText(scene.window(), u"   "_qs);
        // The disabled button and the Return key are separate ways to submit, so a blank name is
        // tried on both.
        QVERIFY(!scene.item(u"activities.newGroupSheet.create"_qs)->isEnabled());
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QVERIFY(groups_.created.isEmpty());
        QVERIFY(sheet_->shown());
        typeText(scene.window(), u"Q3 Launch "_qs);
        QVERIFY(scene.item(u"activities.newGroupSheet.create"_qs)->isEnabled());
        QVERIFY(scene.shoot(u"activity-new-group-sheet"_qs));
        // Storage refuses the group: it is taken away again and a toast says so.
        groups_.stored = false;
        // The sheet closes at once, before storage's answer is handled. The refusal then withdraws
        // the group by its id, and the toast is checked after that wait. The name typed had spaces
        // around it, and the one created has none.
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QCOMPARE(groups_.created, QStringList{u"Q3 Launch"_qs});
        QVERIFY(!sheet_->shown());
        QTRY_COMPARE(groups_.withdrawn, QList<QUuid>{uid(95)});
        QCOMPARE(screen_.toasts.last(), u"Couldn't create the group."_qs);
        // Escape closes without creating; the opener clears the name.
        sheet_->open();
        QCOMPARE(sheet_->name(), QString());
        QTRY_VERIFY(scene.item(u"activities.newGroupSheet.name"_qs)->hasActiveFocus());
        typeText(scene.window(), u"Home"_qs);
        QTest::keyClick(scene.window(), Qt::Key_Escape);
        QTRY_VERIFY(!sheet_->shown());
        // Still the one group from before: Escape added none.
        QCOMPARE(groups_.created.size(), 1);
    }

    void sectionedListPinsHeaders() {
        ActivitySectionListServices services;
        services.now = [] { return kNow; };
        services.calendar = Calendar{kZone, 1};
        services.writes = &writes_;
        list_ = std::make_unique<ActivitySectionListModel>(services);
        ActivitySectionListInput input;
        input.activities = activities();
        // Six more tasks for Launch bring it to 8 with tasks 1 and 3, and make the section long
        // enough to scroll through. They are due on the 15th to the 20th.
        for (int i = 0; i < 6; ++i) {
            Activity more = task(20 + i, qPrintable(QStringLiteral("Step %1").arg(i + 1)), S::ready,
                                 at(15 + i, 9));
            more.groupId = uid(90);
            input.activities.push_back(more);
        }
        input.groups = {group(90, "Launch", 0), group(91, "Events", 1), group(92, "Empty", 2)};
        input.grouping = ActivityGrouping::group;
        input.focusedActivityId = uid(2);
        list_->setInput(input);
        QStringList headers;
        // Entries are one flat list in which a header is followed by its rows; the header's
        // section carries the activities that are counted here.
        for (const auto& e : list_->entries()) {
            if (e.header) {
                headers << e.section.title + QStringLiteral(" ") +
                               QString::number(e.section.activities.size());
            }
        }
        // Reminders come first whatever their group, then the groups by sort order, then the tasks
        // without one (2 and 4). A group with no activities still gets a header, so that it can be
        // a drop target.
        QCOMPARE(headers,
                 (QStringList{"Reminders 2", "Launch 8", "Events 1", "Empty 0", "Ungrouped 2"}));

        UiScene scene;
        installActivityScreens(scene.engine());
        scene.setRootProperty(u"sectionList"_qs, list_.get());
        QVERIFY(scene.load(kListScene));
        QVERIFY(scene.shoot(u"activity-list-sections"_qs));
        // Reminders has no handle; a group header has one.
        QVERIFY(
            !within(scene.item(u"activities.section.reminders"_qs), u"activities.section.handle"_qs)
                 ->isVisible());
        QVERIFY(within(scene.item(u"activities.section."_qs + uuidUpper(uid(90))),
                       u"activities.section.handle"_qs)
                    ->isVisible());

        // Scrolled into the Launch rows: Launch's header stays pinned on top.
        auto* view =
            qobject_cast<QQuickItem*>(scene.item(u"activities.list"_qs)->childItems().at(0));
        QVERIFY(view);
        // Far enough to push Reminders off the top while Launch's rows are still passing, so the
        // pinned header must have changed to Launch.
        view->setProperty("contentY", 260);
        QQuickItem* pinned = scene.item(u"activities.section.pinned"_qs);
        QTRY_VERIFY(pinned->isVisible());
        QCOMPARE(pinned->property("sectionTitle").toString(), u"Launch"_qs);
        QVERIFY(scene.shoot(u"activity-list-pinned"_qs));

        // Group drops on a header: before above 20 points, after from 20; its own group nothing.
        const int launch = 3;  // Reminders header + 2 reminders, then Launch's header
        QCOMPARE(list_->entries().at(launch).section.title, u"Launch"_qs);
        const QStringList formats{u"com.corvanta.activity-group"_qs};
        QVERIFY(list_->headerDragMove(launch, formats, 19.9, true));
        // `placement` is the insertion mark: 0 before the header, 1 after it, −1 none. The pair
        // 19.9 and 20 tests the exact switch point.
        QCOMPARE(list_->entries().at(launch).placement, 0);
        QVERIFY(list_->headerDragMove(launch, formats, 20, true));
        QCOMPARE(list_->entries().at(launch).placement, 1);
        // The Reminders header refuses any group drag, and Launch refuses the same formats once
        // the last flag is false.
        QVERIFY(!list_->headerDragMove(0, formats, 5, true));
        QVERIFY(!list_->headerDragMove(launch, formats, 5, false));
        int eventsHeader = -1;
        for (int i = 0; i < list_->entries().size(); ++i) {
            if (list_->entries().at(i).header &&
                list_->entries().at(i).section.title == u"Events"_qs) {
                eventsHeader = i;
            }
        }
        // A drag move sees just the formats; the group's identity arrives with the data at the
        // drop. That is why a group over its own header is sorted out at the drop, where it is
        // accepted but writes nothing.
        const QVariantMap events{{formats[0], list_->groupDragText(eventsHeader)}};
        QVERIFY(list_->headerDrop(launch, events, 19.9, true));
        QCOMPARE(list_->entries().at(launch).placement, -1);
        QVERIFY(list_->headerDrop(launch, events, 20, true));
        QVERIFY(list_->headerDrop(launch, {{formats[0], list_->groupDragText(launch)}}, 5, true));
        QTRY_COMPARE(writesLog_.size(), 2);
        // One more pass of the event loop, so that a late third write, from the drop of Launch on
        // itself, would show up in the comparison.
        QCoreApplication::processEvents();
        QCOMPARE(writesLog_, (QStringList{u"place 91 before 90"_qs, u"place 91 after 90"_qs}));

        // The handle's keys do what its drag does: Alt+Up before the group above, Alt+Down after
        // the one below; the first group has none above (Reminders is no group), the last none
        // below (Ungrouped is none either), and a plain arrow moves nothing.
        struct Step {
            QUuid group;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            std::optional<std::pair<QUuid, bool>> moves;  // target, after
        };
        // Targets are worked out from the order 90, 91, 92 in each step: the writes are recorded
        // and no new input is set, so the list keeps its order. For example, Events with Alt+Up
        // gives "place 91 before 90".
        const Step steps[] = {
            {uid(91), Qt::Key_Up, Qt::AltModifier, std::pair{uid(90), false}},
            {uid(90), Qt::Key_Down, Qt::AltModifier, std::pair{uid(91), true}},
            {uid(91), Qt::Key_Down, Qt::AltModifier, std::pair{uid(92), true}},
            {uid(90), Qt::Key_Up, Qt::AltModifier, std::nullopt},
            {uid(92), Qt::Key_Down, Qt::AltModifier, std::nullopt},
            {uid(91), Qt::Key_Up, Qt::NoModifier, std::nullopt},
        };
        // The index of the group's header among all entries, rows included, which is what the view
        // positions by; −1 if the group has no header.
        const auto headerOf = [this](const QUuid& group) {
            for (int i = 0; i < list_->entries().size(); ++i) {
                const auto& e = list_->entries().at(i);
                if (e.header && e.section.groupId == group) {
                    return i;
                }
            }
            return -1;
        };
        for (const Step& step : steps) {
            // The header drawn at the list's top (a list view makes only the rows it shows).
            QVERIFY(QMetaObject::invokeMethod(view, "positionViewAtIndex",
                                              Q_ARG(int, headerOf(step.group)), Q_ARG(int, 1)));
            // Lets the view create the rows at the new position; the handle could not be found
            // before that.
            QCoreApplication::processEvents();
            QQuickItem* handle =
                within(scene.item(u"activities.section."_qs + uuidUpper(step.group)),
                       u"activities.section.handle"_qs);
            QVERIFY(handle != nullptr);
            handle->forceActiveFocus(Qt::TabFocusReason);
            QTRY_VERIFY(handle->hasActiveFocus());
            // The log still holds the lines of the drops and earlier steps, so each step is judged
            // by how much it grows: one line for a move, none otherwise.
            const qsizetype before = writesLog_.size();
            QTest::keyClick(scene.window(), step.key, step.modifiers);
            if (step.moves) {
                QCOMPARE(writesLog_.size(), before + 1);
                QCOMPARE(writesLog_.last(),
                         QStringLiteral("place %1 %2 %3")
                             .arg(testing::shortId(step.group),
                                  step.moves->second ? u"after"_qs : u"before"_qs,
                                  testing::shortId(step.moves->first)));
            } else {
                QCOMPARE(writesLog_.size(), before);
            }
        }
        QVERIFY(scene.shoot(u"activity-list-sections-handle-focus"_qs));
    }
};

// Supplies `main` with an application object, which the windows and events need. The include below
// it is required because the `Q_OBJECT` class is declared in a source file.
QTEST_MAIN(ActivityBoardSceneTest)
#include "activity_board_scene_test.moc"
