// The activity list screen on screen over a scratch account and the data manager: counts,
// the selection group and its confirmation, the keys (Backspace in the search field deletes
// nothing), the empty states; and the timer over fake controllers. Pictures light and dark.

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <QPromise>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "activities/activity_list_attach.hpp"
#include "activities/activity_list_controller.hpp"
#include "activities/activity_list_presentation.hpp"
#include "activities/activity_timer.hpp"
#include "activities/attach_testutil.hpp"
#include "activities/drag_previews.hpp"
#include "data/data_testutil.hpp"
#include "models/calendar/scheduling_metadata.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// The scene's `listController` starts undefined; the tests set it through setRootProperty before
// load, so the screen's bindings see the controller from their first evaluation.
constexpr const char* kListScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Activities
import Corvanta.Ui

Window {
    property var listController
    width: 1100
    height: 640
    visible: true
    color: Theme.appBackground
    ActivityList { anchors.fill: parent; controller: listController }
}
)";

// The smallest main window the screens lay out for: the sidebar (400 points and its border)
// beside the screen, which the window clips.
const QByteArray kNarrowListScene =
    narrowMainWindowScene("import Corvanta.Activities",
                          "ActivityList { anchors.fill: parent; controller: listController }",
                          "property var listController");

constexpr const char* kGroupedScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Activities

Window {
    property var listController
    width: 800
    height: 500
    visible: true
    ActivityList {
        anchors.fill: parent
        controller: listController
        boardComponent: Component { Item { objectName: "board"; property var controller: null } }
    }
}
)";

constexpr const char* kAttachScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Activities

Window {
    property var attachSheet
    width: 600
    height: 500
    visible: true
    ActivityListAttachSheet { anchors.fill: parent; controller: attachSheet }
}
)";

// The timers stand side by side so that one picture shows the three states: no session, a focus
// session and a pomodoro. They share their object names, so a test that wants one of them has to
// tell them apart by content.
constexpr const char* kTimerScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Activities
import Corvanta.Ui

Window {
    property var focusTimer
    property var idleTimer
    property var pomodoroTimer
    width: 520
    height: 120
    visible: true
    color: Theme.cardBackground
    Row {
        anchors.centerIn: parent
        spacing: 40
        ActivityTimer { controller: idleTimer }
        ActivityTimer { controller: focusTimer }
        ActivityTimer { controller: pomodoroTimer }
    }
}
)";

// JavaScript months count from 0, so month 11 is December and the date is 15 December 2026. A
// fixed time keeps the date line and the picture the same on every run. The width of 400 puts the
// middle of the row at 200, which the divider check relies on.
constexpr const char* kClockRowScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Activities
import Corvanta.Ui

Window {
    property var focusTimer
    width: 400
    height: 110
    visible: true
    color: Theme.secondaryBackground
    QtObject {
        id: pulse
        property date now: new Date(2026, 11, 15, 9, 41)
    }
    SidebarClockRow {
        width: parent.width
        now: pulse.now
        timer: focusTimer
    }
}
)";

// A focus controller whose answers are the two public fields, with commands that do nothing.
// Writing a field notifies nobody: a test that changes one after the timer is built has to emit
// `changed` itself.
class ListSceneFakeFocus final : public FocusSessionController {
  public:
    std::optional<FocusSession> session;
    std::optional<PomodoroState> state;
    std::optional<FocusSession> runningSession() const override { return session; }
    std::optional<PomodoroState> pomodoroState() const override { return state; }
    // Passes the session's own `updatedAt` as the present moment, so the wall clock is never read
    // and the text stays put while a test runs. Without a session there is no text at all, not a
    // zero.
    std::optional<QString> elapsedText() const override {
        return session ? std::optional<QString>(session->formattedElapsed(session->updatedAt))
                       : std::nullopt;
    }
    void startSession(const std::optional<QUuid>&) override {}
    void startPomodoro(const std::optional<QUuid>&, qint64, qint64) override {}
    void pause(Instant) override {}
    void resume(Instant) override {}
    void restartPomodoroPhase(Instant) override {}
    void advancePomodoroPhase(Instant) override {}
    void resetPomodoro(Instant) override {}
    void stopSession(Instant) override {}
};

// Pairs a fixed remaining time with a fake focus controller that it points to but does not own, so
// the focus fake has to be declared first and live longer.
class ListSceneFakePomodoro final : public PomodoroController {
  public:
    explicit ListSceneFakePomodoro(ListSceneFakeFocus* f) : focus_(f) {}
    FocusSessionController* focus() const override { return focus_; }
    std::optional<QString> remainingText() const override { return QStringLiteral("4:59"); }

  private:
    ListSceneFakeFocus* focus_;
};

// A stored activity of an hour from `start`, changed long ago.
corvanta_core::Activity coreActivity(int n, const char* title, const char* type, const char* status,
                                     double start) {
    // `n` becomes the id through coreId, and the rows are stored by upsert, so a number used twice
    // would replace the earlier activity instead of adding one. Times are in seconds, hence the
    // 3600 for the hour.
    corvanta_core::Activity a;
    a.id = testing::coreId(n);
    a.title = title;
    a.type = type;
    a.status = status;
    a.start_time = start;
    a.end_time = start + 3600;
    a.created_at = 1;
    a.updated_at = 1;
    return a;
}

// Starts the scratch account's data manager and lets its first loads land.
bool startAccount(testing::Account& account) {
    // qWaitFor keeps the event loop running while it polls, which a plain blocking wait would not.
    // After 20 seconds it gives up and the caller's QVERIFY fails, rather than the run hanging.
    const auto started = account.dm->startup();
    if (!QTest::qWaitFor([&] { return started.isFinished(); }, 20000)) {
        return false;
    }
    testing::settle(*account.dm);
    return true;
}

// Counts the visible items whose name is the prefix followed by exactly 36 characters, the length
// of a UUID written without braces. With "activity.row." (13 characters) a row's name has 49,
// while "activity.row.title" has 18 and is passed over.
int visibleCount(QQuickItem* root, const QString& prefix) {
    int n = 0;
    for (QQuickItem* i : UiScene::allItemsIn(root)) {
        // Rows only ("activity.row." and the id), not their parts.
        if (i->objectName().startsWith(prefix) && i->objectName().size() == prefix.size() + 36 &&
            i->isVisible()) {
            ++n;
        }
    }
    return n;
}

// The model's side as the scenes need it: the titles opened and a sync error; the rest does
// nothing, and the banner offers no retry.
class SceneNavigation final : public ActivityListNavigation {
  public:
    // Both fields are open to the test: `opened` collects titles in the order they were opened, so
    // an empty list proves that no click opened anything, and `syncError` is set before the screen
    // loads and cleared by a dismissal.
    QStringList opened;
    std::optional<QString> syncError;
    void selectActivity(const Activity& a) override { opened << a.title; }
    void mirrorSelection(const QSet<QUuid>&) override {}
    void showToast(const QString&) override {}
    void showInbox() override {}
    void showActivityList() override {}
    std::optional<QString> latestSyncError() override { return syncError; }
    void dismissSyncError() override { syncError.reset(); }
    [[nodiscard]] bool offersSyncRetry() const override { return false; }
    void retrySync() override {}
};

}  // namespace

// Each test slot builds its own controllers and scene, and those that need stored data their own
// temporary directory and account, so the slots can run alone or in any order. Only the ICU
// defaults set at the start are shared.
class ActivityListSceneTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this once before the other slots. Texts such as "Tuesday, December 15" are
    // compared literally, so the ICU locale and time zone are fixed instead of taken from the
    // machine. adoptDefault takes ownership of the new zone, so it is not deleted here.
    void initTestCase() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
    }

    // One long walk through the screen, in which later steps build on the state left by earlier
    // ones: five activities, two deleted, three left, one of these snoozed. A step moved or
    // removed changes the counts and row indexes of those after it.
    void listOverScratchAccount() {
        QTemporaryDir dir;
        testing::Account account(dir.path());
        const double now = testing::nowSeconds();
        // The undated mark has no field of its own here: it travels as scheduling metadata inside
        // the description, so the text is taken from an otherwise empty activity and copied into
        // the stored row.
        const std::string someday =
            Activity{}.updatingMetadata(SchedulingMetadata::someday()).description->toStdString();
        account.seed([now, &someday](const corvanta_core::StorageHandle& db) {
            testing::seedAccount(db);
            // Ids run from 500 upwards, one for each call of `add`. They have to stay clear of the
            // ids seedAccount uses, or the upsert would overwrite its rows.
            int n = 500;
            const auto add = [&](const char* title, const char* type, const char* status,
                                 double start, bool undated, const char* rule = nullptr) {
                corvanta_core::Activity a = coreActivity(n++, title, type, status, start);
                if (undated) {
                    a.description = someday;
                }
                if (rule != nullptr) {
                    a.recurrence_rule = rule;
                }
                // QVERIFY returns only from the function it stands in, here the `add` lambda. A
                // failed write marks the test as failed, but the remaining rows are still seeded.
                QVERIFY(db.upsert_activity(a).has_value());
            };
            add("Review <b>pricing</b> page", "task", "working", now - 7200, false);
            // The only call that passes a recurrence rule; the count of one recurrence chip
            // further down depends on it.
            add("Book the venue", "task", "ready", now + 3600, false, "FREQ=WEEKLY;INTERVAL=2");
            add("Order badges and lanyards for the whole team before the conference in Lisbon, "
                "with spares for the volunteers, the speakers and the press desk in the entrance "
                "hall",
                "task", "ready", now + 7200, true);
            add("Water the plants", "reminder", "ready", now - 600, false);
            add("Standup", "event", "ready", now - 600, false);
            add("Old cancelled task", "task", "cancelled", now, false);
        });
        QVERIFY(startAccount(account));

        QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        SceneNavigation navigation;
        QStringList& opened = navigation.opened;
        navigation.syncError = QStringLiteral("Mail: <i>token</i> expired");
        ActivityListWritesOver writes(*account.dm, *account.activities);
        ActivityListServices services;
        services.navigation = &navigation;
        services.writes = &writes;
        services.settings = &settings;
        ActivityListController list(services);
        list.followDataManager(account.dm.get());
        // The seeded "Write the plan" task and the four open ones; no event, no cancelled.
        QTRY_COMPARE_WITH_TIMEOUT(list.totalCount(), 5, 20000);

        // Declared after the controller and everything the controller points to. Locals are
        // destroyed in reverse order, so the scene and its bindings go first and never see a dead
        // controller.
        UiScene scene;
        scene.setRootProperty(QStringLiteral("listController"), &list);
        QVERIFY(scene.load(kListScene));
        QTRY_COMPARE(visibleCount(scene.root(), QStringLiteral("activity.row.")), 5);
        QCOMPARE(scene.item(QStringLiteral("activities.count.0"))->property("text").toString(),
                 QStringLiteral("5"));
        QCOMPARE(scene.item(QStringLiteral("activities.count.3"))->property("text").toString(),
                 QStringLiteral("4"));
        QCOMPARE(scene.item(QStringLiteral("activities.count.6"))->property("text").toString(),
                 QStringLiteral("1"));
        QVERIFY(!scene.item(QStringLiteral("activities.selectionGroup"))->isVisible());
        int chips = 0;
        for (QQuickItem* i : UiScene::allItemsIn(scene.root())) {
            // The condition is a bool added to an int, so each visible chip adds 1 and anything
            // else 0.
            chips += i->objectName() == QLatin1String("activity.row.recurrence") && i->isVisible();
        }
        QCOMPARE(chips, 1);
        QVERIFY(scene.itemsOutsideTheirParents().isEmpty());
        // A title, however long, ends before its row's trailing status badge.
        int rowsChecked = 0;
        // The prefix also matches the parts inside a row, such as its title; those hold no title
        // and badge of their own and are skipped. Because skipping is silent, the rows compared
        // are counted, and the total of 5 shows that no row escaped the check.
        for (QQuickItem* i : UiScene::allItemsIn(scene.root())) {
            if (!i->objectName().startsWith(u"activity.row.") || !i->isVisible()) {
                continue;
            }
            QQuickItem* title = UiScene::itemIn(i, u"activity.row.title"_qs);
            QQuickItem* badge = UiScene::itemIn(i, u"activity.row.statusBadge"_qs);
            if (title == nullptr || badge == nullptr || !badge->isVisible()) {
                continue;
            }
            // Title and badge may sit in different parents, so the title's right edge and the
            // badge's left edge are both mapped to scene coordinates before they are compared.
            const qreal titleEnd = title->mapToScene(QPointF(title->width(), 0)).x();
            const qreal badgeStart = badge->mapToScene(QPointF(0, 0)).x();
            QVERIFY2(titleEnd <= badgeStart,
                     qPrintable(QStringLiteral("%1 ends at %2, its badge starts at %3")
                                    .arg(title->property("text").toString())
                                    .arg(titleEnd)
                                    .arg(badgeStart)));
            ++rowsChecked;
        }
        QCOMPARE(rowsChecked, 5);
        // The sync error banner, as plain text, until dismissed.
        QQuickItem* banner = scene.item(QStringLiteral("activities.syncError"));
        QVERIFY(banner->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("activity-list-sync-error")));
        list.dismissSyncError();
        QTRY_VERIFY(!banner->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("activity-list")));

        // Ctrl-click two rows: the selection group with its count.
        const auto rowOf = [&](int index) {
            // Looks the row up afresh on each call, so an index means the list as it is displayed
            // at that moment: after the deletion, rowOf(0) is the first of the three that remain.
            // The index must be below the list's size.
            return scene.item(u"activity.row."_qs + uuidUpper(list.filteredActivities()[index].id));
        };
        QTest::mouseClick(scene.window(), Qt::LeftButton, Qt::ControlModifier,
                          UiScene::centreOf(rowOf(0)));
        // This click holds Shift, not Ctrl: it extends from the row just clicked to the next, so
        // rows 0 and 1 make the two selected. Neither click may open an activity, which the empty
        // `opened` confirms.
        QTest::mouseClick(scene.window(), Qt::LeftButton, Qt::ShiftModifier,
                          UiScene::centreOf(rowOf(1)));
        QTRY_COMPARE(list.selectedCount(), 2);
        QVERIFY(scene.item(QStringLiteral("activities.selectionGroup"))->isVisible());
        QCOMPARE(scene.item(QStringLiteral("activities.selectedCount"))->property("text"),
                 QVariant(QStringLiteral("2 selected")));
        QVERIFY(opened.isEmpty());
        QVERIFY(scene.shoot(QStringLiteral("activity-list-selection")));

        // Backspace in the empty search field reaches no activity.
        QQuickItem* search = scene.item(QStringLiteral("activities.search"));
        search->forceActiveFocus();
        QTest::keyClick(scene.window(), Qt::Key_Backspace);
        QTest::keyClick(scene.window(), Qt::Key_Delete);
        // The next checks expect that nothing happened, and a QTRY macro would pass at once on its
        // first look. Running the pending events first gives a wrongly handled key the chance to
        // show.
        QCoreApplication::processEvents();
        QCOMPARE(list.pendingDeleteCount(), 0);
        QCOMPARE(list.selectedCount(), 2);

        // From the list, the key asks first; confirmed, both go from the store.
        scene.item(QStringLiteral("activities.list"))->forceActiveFocus();
        QTest::keyClick(scene.window(), Qt::Key_Backspace);
        // Two deletions pending while the rows are still stored: the key only asks. The store
        // changes after confirmDelete, and the total then falls from 5 to 3.
        QTRY_COMPARE(list.pendingDeleteCount(), 2);
        QVERIFY(scene.shoot(QStringLiteral("activity-list-confirm-delete")));
        list.confirmDelete();
        testing::settle(*account.dm);
        QTRY_COMPARE_WITH_TIMEOUT(list.totalCount(), 3, 20000);
        QVERIFY(!list.hasSelection());

        // A plain click opens the activity.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(rowOf(0)));
        QTRY_COMPARE(opened.size(), 1);

        // A custom snooze date: the sheet opens at tomorrow 09:00, and Snooze snoozes the
        // selected activity until then.
        QTest::mouseClick(scene.window(), Qt::LeftButton, Qt::ControlModifier,
                          UiScene::centreOf(rowOf(1)));
        QTRY_COMPARE(list.selectedCount(), 1);
        // Kept before the snooze is applied: a snoozed activity may leave the displayed list, and
        // index 1 would then name another one.
        const QUuid snoozedId = list.filteredActivities()[1].id;
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("activities.bulk.snooze"))));
        QQuickItem* custom = nullptr;
        // The assignment inside the condition looks the item up again on each try, since the menu
        // entry may not exist yet when the button has just been clicked. A height above 0 shows
        // that it has been laid out, so its centre is worth clicking.
        QTRY_VERIFY((custom = scene.item(QStringLiteral("activities.bulk.snooze.custom"))) !=
                        nullptr &&
                    custom->isVisible() && custom->height() > 0);
        // Lets the menu come to rest before the entry's position is read; a centre taken while it
        // still moves could make the click miss. The longer wait below does the same for the
        // sheet, and for its picture.
        QTest::qWait(300);
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(custom));
        QQuickItem* pick = nullptr;
        QTRY_VERIFY((pick = scene.item(QStringLiteral("activities.snoozeDateSheet.pick"))) !=
                        nullptr &&
                    pick->isVisible());
        QTest::qWait(800);
        QVERIFY(scene.shoot(QStringLiteral("activity-list-snooze-date")));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(pick));
        QDateTime tomorrowNine(QDate::currentDate().addDays(1), QTime(9, 0));
        testing::settle(*account.dm);
        QTRY_VERIFY(account.dm->activity(snoozedId)->snoozedUntil.has_value());
        // QCOMPARE allows doubles a relative difference of about one in 10^12. On some 1.8 billion
        // seconds that is under 2 milliseconds, so the snooze has to end at 09:00 to the second.
        QCOMPARE(account.dm->activity(snoozedId)->snoozedUntil->secondsSince1970,
                 static_cast<double>(tomorrowNine.toSecsSinceEpoch()));
        QVERIFY(!list.hasSelection());

        // A search that matches nothing: the search empty state.
        list.setSearchText(QStringLiteral("zzz"));
        QTRY_VERIFY(scene.item(QStringLiteral("activities.empty"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("activities.list"))->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("activity-list-no-match")));
        list.clearSearch();
        QTRY_VERIFY(!scene.item(QStringLiteral("activities.empty"))->isVisible());

        // A board view given by its module takes the kanban grouping's place, with the
        // controller; the other groupings fall back to the flat list without their view.
        {
            // Set before the second scene loads, so that scene comes up in kanban. No
            // ActivityListPresentation is made in this test, which leaves the scene's own
            // `boardComponent` as the board on offer. The block ends the second scene before the
            // steps that follow.
            list.setGroupingMode(ActivityGrouping::kanban);
            UiScene grouped;
            grouped.setRootProperty(QStringLiteral("listController"), &list);
            QVERIFY(grouped.load(kGroupedScene));
            QQuickItem* board = grouped.item(QStringLiteral("board"));
            QVERIFY(board != nullptr);
            QCOMPARE(board->property("controller").value<QObject*>(), &list);
            QVERIFY(!grouped.item(QStringLiteral("activities.list"))->isVisible());
            list.setGroupingMode(ActivityGrouping::group);
            QTRY_VERIFY(grouped.item(QStringLiteral("board")) == nullptr);
            QVERIFY(grouped.item(QStringLiteral("activities.list"))->isVisible());
        }

        // Every chip off: the queue is empty, with the button to start one.
        list.toggleTasks();
        list.toggleReminders();
        QVERIFY(scene.item(QStringLiteral("activities.empty"))->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("activity-list-empty")));
    }

    // The screen's own board, sections and New Group sheet over the data manager: the toggle
    // switches views with the real activities (and persists the mode), the sheet makes a group
    // the sections then show, a board card click opens through the list's click rule.
    void groupedViewsOverScratchAccount() {
        QTemporaryDir dir;
        testing::Account account(dir.path());
        const double now = testing::nowSeconds();
        account.seed([now](const corvanta_core::StorageHandle& db) {
            testing::seedAccount(db);
            // Ids 700, 701 and 702 follow the order of the calls. "Send invitations" is second and
            // so 701, a number the checklist items and a later row lookup use directly; a call put
            // before it would attach the checklist to another activity.
            int n = 700;
            const auto add = [&](const char* title, const char* type, const char* status,
                                 double start) {
                QVERIFY(
                    db.upsert_activity(coreActivity(n++, title, type, status, start)).has_value());
            };
            add("Draft the <i>agenda</i>", "task", "working", now - 3600);
            add("Send invitations", "task", "ready", now + 3600);
            add("Call the caterer", "reminder", "ready", now + 600);
            // "Send invitations" has a checklist, one item of two done.
            for (int i = 0; i < 2; ++i) {
                corvanta_core::ActivityItem item;
                item.id = testing::coreId(790 + i);
                item.activity_id = testing::coreId(701);
                item.title = "Step";
                // True for the first item only, which gives one done out of two.
                item.is_completed = i == 0;
                item.position = i;
                QVERIFY(db.upsert_activity_item(item).has_value());
            }
        });
        QVERIFY(startAccount(account));

        QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        SceneNavigation navigation;
        QStringList& opened = navigation.opened;
        ActivityListWritesOver writes(*account.dm, *account.activities);
        ActivityListServices services;
        services.navigation = &navigation;
        services.writes = &writes;
        services.settings = &settings;
        ActivityListController list(services);
        list.followDataManager(account.dm.get());
        // The result is not kept because the constructor makes the object a child of `list` and
        // registers it there. The controller therefore owns it, and the next line finds it through
        // `presentation`.
        new ActivityListPresentation(list, *account.dm, *account.activities, *account.focus);
        QVERIFY(list.presentation() != nullptr);
        // The three activities added here and the one that seedAccount stores.
        QTRY_COMPARE_WITH_TIMEOUT(list.totalCount(), 4, 20000);
        // The settings file is new and empty, so this is the default mode, not a stored one.
        QCOMPARE(list.groupingMode(), ActivityGrouping::kanban);

        UiScene scene;
        // Applied to the engine before the scene loads. The scratch account test above leaves out
        // both this and the presentation, and gets the flat list from the same scene.
        installActivityScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("listController"), &list);
        QVERIFY(scene.load(kListScene));
        // Kanban: the board with one card per displayed activity, no flat rows.
        QTRY_VERIFY(scene.item(QStringLiteral("activities.kanban")) != nullptr);
        QTRY_COMPARE(visibleCount(scene.root(), QStringLiteral("activities.card.")), 4);
        QCOMPARE(visibleCount(scene.root(), QStringLiteral("activity.row.")), 0);
        QVERIFY(scene.shoot(QStringLiteral("activity-list-board")));

        // A Ctrl-click on a card selects through the list's rule; a plain click opens.
        const Activity first = list.filteredActivities().front();
        QQuickItem* card = scene.item(u"activities.card."_qs + uuidUpper(first.id));
        QVERIFY(card != nullptr);
        QTest::mouseClick(scene.window(), Qt::LeftButton, Qt::ControlModifier,
                          UiScene::centreOf(card));
        QTRY_COMPARE(list.selectedCount(), 1);
        QVERIFY(opened.isEmpty());
        // Starts the plain click from an empty selection. The card found earlier is clicked again,
        // so the board has to keep a card's item alive when only the selection changes.
        list.clearSelection();
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(card));
        QTRY_COMPARE(opened, QStringList{first.title});

        // New Group in the header opens the sheet; Create makes one group in the store.
        const auto groupsBefore = list.groups().size();
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("activities.newGroup"))));
        QQuickItem* name = nullptr;
        QTRY_VERIFY((name = scene.item(QStringLiteral("activities.newGroupSheet.name"))) !=
                        nullptr &&
                    name->isVisible());
        // The keys go to the window, with no click on the field first, so the name arrives only if
        // the sheet opens with the field focused.
        for (const char c : std::string_view("Launch")) {
            QTest::keyClick(scene.window(), c);
        }
        QTRY_COMPARE(name->property("text").toString(), QStringLiteral("Launch"));
        QVERIFY(scene.shoot(QStringLiteral("activity-list-new-group")));
        QTest::mouseClick(
            scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(scene.item(QStringLiteral("activities.newGroupSheet.create"))));
        testing::settle(*account.dm);
        // Searches the controller's current groups on every call, because the new group arrives
        // some time after Create. Code below dereferences the result directly, which is allowed
        // only once the wait for has_value has passed.
        const auto launch = [&list]() -> std::optional<ActivityGroup> {
            for (const ActivityGroup& g : list.groups()) {
                if (g.name == QLatin1String("Launch")) {
                    return g;
                }
            }
            return std::nullopt;
        };
        QTRY_VERIFY_WITH_TIMEOUT(launch().has_value(), 20000);
        QCOMPARE(list.groups().size(), groupsBefore + 1);
        QTRY_VERIFY(!name->isVisible());

        // The toggle: sections by group, with the new (empty) group's header and every row.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("activities.view.group"))));
        QTRY_COMPARE(list.groupingMode(), ActivityGrouping::group);
        // Read from the same settings object the controller was given, under the controller's own
        // key, so this shows that the click stored the mode as well as changing it.
        QCOMPARE(settings.value(ActivityListController::groupingKey()).toString(),
                 QStringLiteral("group"));
        QTRY_VERIFY(scene.item(QStringLiteral("activities.kanban")) == nullptr);
        QTRY_COMPARE(visibleCount(scene.root(), QStringLiteral("activity.row.")), 4);
        QTest::qWait(300);  // the toggle's segment colours ease over 200 ms
        QVERIFY(scene.shoot(QStringLiteral("activity-list-sections-group")));
        QQuickItem* header = nullptr;
        QTRY_VERIFY((header = scene.item(u"activities.section."_qs + uuidUpper(launch()->id))) !=
                        nullptr &&
                    header->isVisible());
        QCOMPARE(header->property("sectionTitle").toString(), QStringLiteral("Launch"));
        // The rows read their checklists: the one with a checklist draws its bar.
        QQuickItem* withChecklist =
            scene.item(u"activity.row."_qs +
                       uuidUpper(QUuid::fromString(QString::fromStdString(testing::coreId(701)))));
        QVERIFY(withChecklist != nullptr);
        QQuickItem* decor = nullptr;
        // findChildren goes through the whole object tree below the row, since the drawing item
        // need not be a direct child. Without a match `decor` stays null and the check after the
        // loop stops the test.
        for (QQuickItem* child : withChecklist->findChildren<QQuickItem*>()) {
            if (child->objectName() == QLatin1String("activity.row.decor")) {
                decor = child;
            }
        }
        QVERIFY(decor != nullptr);
        // Needs the wait because the rows appear first. The presentation feeds the sections with
        // the counts it holds, then asks for those of the shown rows, and a second refresh brings
        // the counts that draw the bar.
        QTRY_VERIFY(decor->property("barCount").toInt() >= 1);

        // By status: the same rows; the mode is stored for the next screen.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("activities.view.status"))));
        QTRY_COMPARE(list.groupingMode(), ActivityGrouping::status);
        QCOMPARE(settings.value(ActivityListController::groupingKey()).toString(),
                 QStringLiteral("status"));
        QTRY_COMPARE(visibleCount(scene.root(), QStringLiteral("activity.row.")), 4);
        QVERIFY(scene.itemsOutsideTheirParents().isEmpty());
        QTest::qWait(300);
        QVERIFY(scene.shoot(QStringLiteral("activity-list-sections-status")));
        // A second controller over the same settings stands for the next screen. It follows no
        // data manager, so its mode can only come from what was stored.
        ActivityListController next(services);
        QCOMPARE(next.groupingMode(), ActivityGrouping::status);
        // The pills follow the mode however it changes, after a click on one of them too.
        list.setGroupingMode(ActivityGrouping::kanban);
        // A click handler that assigned `isSelected` itself would replace the property's QML
        // binding, and the pills would then ignore this change made from code. Both pills are
        // checked so that the old one is seen to let go.
        QTRY_VERIFY(
            scene.item(QStringLiteral("activities.view.kanban"))->property("isSelected").toBool());
        QVERIFY(
            !scene.item(QStringLiteral("activities.view.status"))->property("isSelected").toBool());
    }

    // In the smallest window, beside the sidebar: the header and the filter bar keep every
    // control whole inside the screen, with and without a selection, over the board and the
    // sections.
    void laysOutAt1024By768() {
        QTemporaryDir dir;
        testing::Account account(dir.path());
        const double now = testing::nowSeconds();
        account.seed([now](const corvanta_core::StorageHandle& db) {
            testing::seedAccount(db);
            int n = 720;
            // The id also serves as the offset of the start time: 720, 721 and 722 seconds from
            // now. Distinct starts one second apart give the three a fixed order when the list is
            // sorted by start.
            for (const char* title : {"Draft the agenda", "Send invitations", "Book the room"}) {
                const int id = n++;
                QVERIFY(db.upsert_activity(coreActivity(id, title, "task", "ready", now + id))
                            .has_value());
            }
        });
        QVERIFY(startAccount(account));
        QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        ActivityListWritesOver writes(*account.dm, *account.activities);
        // No navigation is given, which the services allow: the presentation, for one, drops a
        // toast when there is none. The test clicks only with Ctrl, so it never needs an activity
        // to open.
        ActivityListServices services;
        services.writes = &writes;
        services.settings = &settings;
        ActivityListController list(services);
        list.followDataManager(account.dm.get());
        new ActivityListPresentation(list, *account.dm, *account.activities, *account.focus);
        QTRY_COMPARE_WITH_TIMEOUT(list.totalCount(), 4, 20000);

        UiScene scene;
        installActivityScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("listController"), &list);
        QVERIFY(scene.load(kNarrowListScene));
        QQuickItem* section = scene.item(QStringLiteral("section"));
        // 1024 less the sidebar's 400 and its border of 1 leaves 623. Should the sidebar change,
        // this fails first and explains the layout failures after it.
        QCOMPARE(section->width(), 623.0);
        // Gathers every misplaced control as text instead of stopping at the first, so one failed
        // run names them all. It is called again after each change of view or selection.
        const auto clipped = [&] {
            QStringList out = scene.itemsOutsideTheirParents();
            const QRectF area = section->mapRectToScene(section->boundingRect());
            for (const char* name :
                 {"activities.tab.todos", "activities.counts", "activities.search",
                  "activities.newGroup", "activities.new", "activities.chip.tasks",
                  "activities.chip.reminders", "activities.chip.completed", "activities.grouping",
                  "activities.moreFilters", "activities.selectionGroup"}) {
                QQuickItem* item = scene.item(QString::fromLatin1(name));
                // Some controls show only at times, such as the selection group without a
                // selection, so a hidden or missing one is passed over. A control renamed in the
                // screen must therefore be renamed in the list above too, since nothing reports a
                // name that is not found.
                if (item == nullptr || !item->isVisible()) {
                    continue;
                }
                const QRectF at = item->mapRectToScene(item->boundingRect());
                // Half a pixel on each side allows for fractional positions. The width test is
                // there for a control squeezed to nothing, which would still lie within the area
                // and pass as whole.
                if (!area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(at) || at.width() < 1) {
                    out << QStringLiteral("%1 at %2,%3 %4x%5")
                               .arg(QLatin1String(name))
                               .arg(at.x() - area.x())
                               .arg(at.y())
                               .arg(at.width())
                               .arg(at.height());
                }
            }
            return out;
        };
        QTRY_VERIFY(scene.item(QStringLiteral("activities.kanban")) != nullptr);
        QStringList out = clipped();
        QVERIFY2(out.isEmpty(), qPrintable(out.join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("activity-list-1024x768")));

        // A selection adds its group to the filter bar.
        const Activity first = list.filteredActivities().front();
        QTest::mouseClick(
            scene.window(), Qt::LeftButton, Qt::ControlModifier,
            UiScene::centreOf(scene.item(u"activities.card."_qs + uuidUpper(first.id))));
        QTRY_COMPARE(list.selectedCount(), 1);
        QTRY_VERIFY(scene.item(QStringLiteral("activities.selectionGroup"))->isVisible());
        out = clipped();
        QVERIFY2(out.isEmpty(), qPrintable(out.join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("activity-list-1024x768-selection")));
        // Takes the selection group away again, so the sections are measured with the plain filter
        // bar.
        list.clearSelection();

        // The sections: the same controls, whole.
        list.setGroupingMode(ActivityGrouping::status);
        QTRY_COMPARE(visibleCount(scene.root(), QStringLiteral("activity.row.")), 4);
        out = clipped();
        QVERIFY2(out.isEmpty(), qPrintable(out.join(QStringLiteral("; "))));
    }

    // The attach sheet: picks by click, a double click on "Add Selected" makes one group.
    void attachSheet() {
        Activity activity;
        activity.id = QUuid::createUuid();
        activity.title = QStringLiteral("Trip");
        // Store and host write to this one list, so what both were asked to do appears in a single
        // sequence. It is declared before them because they are built over it.
        QStringList log;
        testing::ScriptedAttachStore store(log);
        testing::RecordingAttachHost host(log);
        for (const auto& [title, preview] :
             {std::pair{"Flight <b>booked</b>", "Seat 14C, departs 9:05"},
              std::pair{"Hotel confirmation", "Check-in from 3 pm"},
              std::pair{"Car rental", "Pick-up at the airport"}}) {
            Message m;
            m.id = QUuid::createUuid();
            m.title = QString::fromUtf8(title);
            m.preview = QString::fromUtf8(preview);
            store.messages << m;
        }
        store.stored = activity;
        const ActivityMessageSearchServices s{.store = &store, .host = &host};
        ActivityMessageSearchController sheet(activity, s);
        QTRY_COMPARE(sheet.filteredMessages().size(), 3);
        UiScene scene;
        scene.setRootProperty(QStringLiteral("attachSheet"), &sheet);
        QVERIFY(scene.load(kAttachScene));
        QQuickItem* add = scene.item(QStringLiteral("activities.attach.add"));
        QVERIFY(!add->isEnabled());
        // Taken from the sheet's own order, not the order in which the messages were added, as the
        // two need not agree. The title check below reads the same index for that reason.
        const QString first =
            u"activities.attach.row."_qs + uuidUpper(sheet.filteredMessages()[0].id);
        const QString second =
            u"activities.attach.row."_qs + uuidUpper(sheet.filteredMessages()[1].id);
        QTRY_VERIFY(scene.item(first) != nullptr);
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(scene.item(first)));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(second)));
        QTRY_VERIFY(add->isEnabled());
        // Each result is the shared search row: the pick's mark, the kind's symbol, the title
        // as typed; the third stays unpicked.
        const QString third =
            u"activities.attach.row."_qs + uuidUpper(sheet.filteredMessages()[2].id);
        QTRY_COMPARE(
            UiScene::itemIn(scene.item(first), u"search.mark"_qs)->property("name").toString(),
            u"checkmark.circle.fill"_qs);
        QCOMPARE(UiScene::itemIn(scene.item(third), u"search.mark"_qs)->property("name").toString(),
                 u"circle"_qs);
        QCOMPARE(UiScene::itemIn(scene.item(first), u"search.kind"_qs)->property("name").toString(),
                 u"envelope"_qs);
        QQuickItem* title = UiScene::itemIn(scene.item(first), u"search.title"_qs);
        QCOMPARE(title->property("text").toString(), sheet.filteredMessages()[0].title);
        // Compared with the enum's number because QML hands the format over as an int. Together
        // with the unchanged text, it means that a title with tags in it is shown literally.
        QCOMPARE(title->property("textFormat").toInt(), int(Qt::PlainText));
        QTRY_VERIFY2(scene.itemsOutsideTheirParents().isEmpty(),
                     qPrintable(scene.itemsOutsideTheirParents().join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("activity-attach-sheet")));
        // A double click presses the button twice. The scripted store keeps the first request
        // open, so the second press falls while it is still running; one pending group shows that
        // the button sent a single request and ignored the repeat.
        QTest::mouseDClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(add));
        QCoreApplication::processEvents();
        QCOMPARE(store.pendingGroups.size(), std::size_t{1});
        QVERIFY(!add->isEnabled());
        MessageGroup g;
        g.id = QUuid::createUuid();
        // Completes the request by hand: the result has to be added before finish, which closes
        // the promise. Only then may the sheet dismiss itself, and the unchanged count afterwards
        // shows that completion did not send another request.
        store.pendingGroups[0]->addResult(g);
        store.pendingGroups[0]->finish();
        QTRY_VERIFY(log.contains(QStringLiteral("dismiss")));
        QCOMPARE(store.pendingGroups.size(), std::size_t{1});
    }

    // The sidebar's header: the clock with its date line beside the running timer, the
    // divider between them, each on its half of the width.
    void sidebarClockRow() {
        ListSceneFakeFocus focus;
        focus.session = FocusSession{};
        focus.session->status = FocusSession::Status::running;
        // 754 seconds are 12 minutes and 34 seconds.
        focus.session->durationSeconds = 754;
        // The second place is for a pomodoro controller; null means that this timer has only the
        // focus session to show.
        ActivityTimerController focusTimer({&focus, nullptr, {}});
        UiScene scene;
        scene.setRootProperty(QStringLiteral("focusTimer"), &focusTimer);
        QVERIFY(scene.load(kClockRowScene));
        const QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QQuickItem* clock = scene.item(QStringLiteral("sidebar.clockRow.clock"));
        QQuickItem* divider = scene.item(QStringLiteral("sidebar.clockRow.divider"));
        QQuickItem* timer = scene.item(QStringLiteral("activities.timer"));
        // The three items are dereferenced from here on, so a missing one has to end the test at
        // this point.
        QVERIFY(clock && divider && timer);
        QCOMPARE(scene.item(QStringLiteral("clock.date"))->property("text").toString(),
                 QStringLiteral("Tuesday, December 15"));
        QCOMPARE(divider->height(), 40.0);
        const qreal clockRight = clock->mapToScene(QPointF(clock->width(), 0)).x();
        const qreal dividerX = divider->mapToScene(QPointF(0, 0)).x();
        const qreal timerLeft = timer->mapToScene(QPointF(0, 0)).x();
        QVERIFY(clockRight <= dividerX && dividerX < timerLeft);
        // Half of the 400 wide window is 200; the divider may stand anywhere between 192 and 208,
        // which leaves room for its margins and for rounding.
        QVERIFY(qAbs(dividerX - 200) < 8);  // the two halves share the row
        QVERIFY(scene.shoot(QStringLiteral("sidebar-clock-row")));
    }

    void timer() {
        // Has neither a session nor a pomodoro state, so its timer shows the idle face.
        ListSceneFakeFocus idle;
        ListSceneFakeFocus focus;
        focus.session = FocusSession{};
        focus.session->status = FocusSession::Status::paused;
        // 3723 is 3600 + 2 * 60 + 3, shown as "1:02:03". The session is paused.
        focus.session->durationSeconds = 3723;
        ListSceneFakeFocus pomodoroFocus;
        pomodoroFocus.session = FocusSession{};
        pomodoroFocus.session->id = QUuid::createUuid();
        pomodoroFocus.state = PomodoroState{PomodoroState::Phase::rest, 2};
        ListSceneFakePomodoro pomodoro(&pomodoroFocus);
        ActivityTimerController idleTimer({&idle, nullptr, {}});
        ActivityTimerController focusTimer({&focus, nullptr, {}});
        ActivityTimerController pomodoroTimer({&pomodoroFocus, &pomodoro, {}});
        UiScene scene;
        scene.setRootProperty(QStringLiteral("idleTimer"), &idleTimer);
        scene.setRootProperty(QStringLiteral("focusTimer"), &focusTimer);
        scene.setRootProperty(QStringLiteral("pomodoroTimer"), &pomodoroTimer);
        QVERIFY(scene.load(kTimerScene));
        QVERIFY(scene.itemsOutsideTheirParents().isEmpty());
        // Digits sit in cells of one width: "1:02:03" and "0:00:00" are as wide.
        QQuickItem* times = nullptr;
        // All the timers name their time item alike, so the one wanted is found by its text. It
        // has to be looked up before the duration changes.
        for (QQuickItem* i : UiScene::allItemsIn(scene.root())) {
            if (i->objectName() == QLatin1String("activities.timer.time") &&
                i->property("text").toString() == QLatin1String("1:02:03")) {
                times = i;
            }
        }
        QVERIFY(times != nullptr);
        const qreal wide = times->width();
        // 4271 seconds in all. In a proportional font a 1 is narrower than a 0, 2 or 3, so text
        // laid out without cells would shrink here and the width comparison would fail.
        focus.session->durationSeconds = 3600 + 11 * 60 + 11;  // "1:11:11", narrow glyphs
        emit focus.changed();
        QTRY_COMPARE(times->property("text").toString(), QStringLiteral("1:11:11"));
        QCOMPARE(times->width(), wide);
        // Puts the first time back, so the picture at the end shows "1:02:03".
        focus.session->durationSeconds = 3723;
        emit focus.changed();
        // The idle tooltip quotes the chosen activity's title: shown as typed, never as markup.
        Activity chosen;
        // Holds a tag and an entity because a rich text item would alter both, showing "Plan &
        // review" with the first word in bold. Shown as plain text, the title keeps every
        // character.
        chosen.title = QStringLiteral("<b>Plan</b> &amp; review");
        idleTimer.setSelectedActivity(chosen);
        int tips = 0;
        for (QQuickItem* i : UiScene::allItemsIn(scene.root())) {
            for (QObject* child : i->children()) {
                // Reading a property an object does not have gives an invalid value, which
                // converts to a null pointer. Every child can therefore be asked, and those
                // without a tooltip drop out.
                auto* tip = child->property("tip").value<QObject*>();
                if (tip == nullptr) {
                    continue;
                }
                ++tips;
                auto* content = tip->property("contentItem").value<QQuickItem*>();
                QVERIFY(content != nullptr);
                QCOMPARE(content->property("textFormat").toInt(), 0);  // Text.PlainText
                if (tip->property("text").toString().contains(chosen.title)) {
                    // The content must hold exactly the tooltip's text, so nothing escaped or
                    // rewrote the title on the way to the item that draws it.
                    QCOMPARE(content->property("text").toString(), tip->property("text"));
                }
            }
        }
        // The loop would also pass if it found no tooltip at all; the count makes sure that three
        // were really examined.
        QCOMPARE(tips, 3);
        QVERIFY(scene.shoot(QStringLiteral("activity-timer")));
    }
};

// Supplies the main function and the application object that the windows need. The class is
// declared in a .cpp file, so its generated moc code has to be included below it.
QTEST_MAIN(ActivityListSceneTest)
#include "activity_list_scene_test.moc"
