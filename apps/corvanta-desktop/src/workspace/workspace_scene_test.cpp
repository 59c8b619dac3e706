// The workspace's QML offscreen: screen identity across routes, the conversation pane's three
// states, the undo chip's routes, a group detail whose remote texts hold markup, the sidebar
// over a scratch account, the button gallery and the search row, with pictures light and dark.
#include <QPromise>
#include <QQmlEngine>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

#include "account/app_time_pulse.hpp"
#include "activities/activity_list_controller.hpp"
#include "activities/activity_timer.hpp"
#include "activities/message_rows.hpp"
#include "activitydetail/activity_detail_screens.hpp"
#include "app/qml/app_singletons.hpp"
#include "appmodel/app_data_model.hpp"
#include "data/data_testutil.hpp"
#include "records/message_drag_payload.hpp"
#include "ui/ui_scene_testutil.hpp"
#include "workspace/sidebar.hpp"
#include "workspace/update_banner.hpp"
#include "workspace/workspace.hpp"
#include "workspace/workspace_qml.hpp"
#include "workspace/workspace_testutil.hpp"

using namespace corvanta::desktop;
using corvanta::desktop::testing::Deferred;
using corvanta::desktop::testing::FakeUndo;

namespace {

// The window declares `controller` so that the workspace can be handed over as a root property;
// the tests set it before loading, so the bindings see it from the start.
constexpr const char* kWorkspaceScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Workspace

Window {
    property var controller
    width: 720
    height: 480
    visible: true
    Workspace { anchors.fill: parent; workspace: controller }
}
)";

// The window's property names differ from the Sidebar's own on purpose of scope: inside the
// Sidebar a binding such as `timer: timer` would resolve to the Sidebar's own property and bind it
// to itself.
constexpr const char* kSidebarScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Workspace

Window {
    property var bannerController
    property var idleTimer
    property var sidebarController
    width: 400
    height: 900
    visible: true
    property AppTimePulse pulse
    Sidebar {
        anchors.fill: parent
        sidebar: sidebarController
        banner: bannerController
        timer: idleTimer
        timePulse: pulse
    }
}
)";

// The two clickable buttons add different amounts to `actions`: Go adds 1 and Busy adds 100, so a
// click that wrongly got through the loading button would read 101 and not 2. The search row's
// selection lives in `window.picked`: the row reports a toggle and gets the new state back through
// isSelected.
constexpr const char* kButtonScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Workspace
import Corvanta.Activities

Window {
    property var goodSvg
    property var searchItem
    id: window
    width: 640
    height: 420
    visible: true
    color: Theme.appBackground
    property int actions: 0
    property bool picked: false
    Column {
        x: 20
        y: 20
        spacing: 14
        Repeater {
            model: [ButtonKit.Primary, ButtonKit.Secondary, ButtonKit.Tertiary, ButtonKit.Destructive]
            delegate: Row {
                required property int modelData
                spacing: 12
                AppButton { title: "Normal"; icon: "envelope"; buttonStyle: modelData; size: ButtonKit.Small }
                AppButton { title: "Loading"; icon: "envelope"; buttonStyle: modelData; isLoading: true }
                AppButton { title: "Disabled"; buttonStyle: modelData; isDisabled: true; size: ButtonKit.Large }
                AppIconButton { icon: "arrow.right"; accessibilityLabel: "Next"; buttonStyle: modelData; size: 32 }
                AppIconButton { icon: "arrow.right"; accessibilityLabel: "Next"; buttonStyle: modelData; size: 32; isDisabled: true }
            }
        }
        Row {
            spacing: 12
            AppButton { objectName: "go"; title: "Go"; onAction: window.actions += 1 }
            AppButton { objectName: "busy"; title: "Busy"; icon: "envelope"; isLoading: true; onAction: window.actions += 100 }
            AppButton { objectName: "svgWins"; title: "SVG"; icon: "envelope"; iconSVG: goodSvg; buttonStyle: ButtonKit.Secondary }
            AppIconButton { objectName: "round"; icon: "arrow.right"; isLoading: true }
            SVGView { objectName: "badSvg"; width: 32; height: 20; svgString: "<svg" }
            SVGView { objectName: "wideSvg"; width: 48; height: 20; svgString: goodSvg }
        }
        ActivityMessageSearchRow {
            objectName: "searchRow"
            width: 560
            item: searchItem
            isSelected: window.picked
            onToggle: window.picked = !window.picked
        }
    }
}
)";

// A thread known by its summary alone: `messages` stays empty and loadState keeps its default, and
// a route to it makes the pane start a load.
MessageThread summary(const QString& id) {
    MessageThread t;
    t.id = id;
    Message m;
    m.id = QUuid::createUuid();
    m.title = QStringLiteral("Quarterly numbers");
    t.summaryMessage = m;
    return t;
}

// The number is padded to twelve digits to fill the id's last group, so 1 ends in 000000000001.
// Equal numbers give equal ids, which lets a test rename an activity without changing which
// activity it is.
Activity activityNamed(int n, const QString& title) {
    Activity a;
    a.id = QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar(u'0')));
    a.title = title;
    return a;
}

// Gives the screen a route's Loader holds at the moment, or null both when no such Loader is found
// and when it has nothing loaded. The item belongs to the Loader, so a pointer kept across a route
// change is good for comparing addresses, not for use.
QQuickItem* workspaceLoadedItem(UiScene& scene, const char* loader) {
    QQuickItem* l = scene.item(QString::fromLatin1(loader));
    return l != nullptr ? l->property("item").value<QQuickItem*>() : nullptr;
}

// An update that stays ready, for the restart card. Status and handler are both needed, because a
// ready update without a relaunch handler shows no card.
class ReadyUpdate final : public UpdateStatusSource {
  public:
    using UpdateStatusSource::UpdateStatusSource;
    [[nodiscard]] Status status() const override { return Status::ready; }
    [[nodiscard]] std::optional<QString> version() const override {
        return QStringLiteral("2.4.1");
    }
    [[nodiscard]] std::function<void()> relaunchHandler() const override {
        // Does nothing when called, yet it makes a non-empty std::function, and that is what
        // counts as having a handler.
        return [] {};
    }
    void setIdle() override {}
};

const QString kGoodSvg = QStringLiteral(
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
    "<rect width=\"20\" height=\"10\" fill=\"red\"/></svg>");

// The activity routes' makers, counting the screens asked for: the detail they make is none,
// the list an empty controller. QML calls the most derived class's makers.
class FakeDetailMakers : public ActivityDetailScreens {
    Q_OBJECT

  public:
    // The base wants a maker of its own; this one yields null, and the invokable makeDetail below
    // takes its place for QML.
    FakeDetailMakers() : ActivityDetailScreens([] { return nullptr; }) {}
    int details = 0;
    Q_INVOKABLE QObject* makeDetail() {
        // Counted before returning null, so the tests can tell how many detail screens were asked
        // for without building a real one.
        ++details;
        return nullptr;
    }
    Q_INVOKABLE void releaseDetail() {}
};

// Every call of makeList hands out the same controller, so `lists` counts the requests, not the
// objects. The controller lives as long as this fake, which is why releaseList has nothing to
// free.
class FakeListMakers : public ActivityListScreens {
    Q_OBJECT

  public:
    FakeListMakers() : ActivityListScreens([] { return nullptr; }) {}
    int lists = 0;
    // The list stays this object's: handed to QML without a parent it would be QML's to
    // collect, and deleted twice.
    Q_INVOKABLE QObject* makeList() {
        ++lists;
        QQmlEngine::setObjectOwnership(list_.get(), QQmlEngine::CppOwnership);
        return list_.get();
    }
    Q_INVOKABLE void releaseList(QObject*) {}

  private:
    // The list screen takes an activity list controller: a headless one, over scratch settings.
    QTemporaryDir dir_;
    // Declared after dir_ because its path comes from there, and so destroyed before it: QSettings
    // may still write its file when it goes, and the folder has to exist then.
    QSettings settings_{dir_.filePath(QStringLiteral("list.ini")), QSettings::IniFormat};
    // Goes before the settings it reads.
    std::unique_ptr<ActivityListController> list_ =
        std::make_unique<ActivityListController>([this] {
            // Just the settings are filled in; the other services keep their defaults. The pointer
            // refers to this object's own member, so the controller must not outlive the fake.
            ActivityListServices services;
            services.settings = &settings_;
            return services;
        }());
};

// Both fakes in one place, with their counters bound by reference so that a test reads
// `activities.details` directly. The fakes stand before the references, so they are constructed
// when these are bound.
struct FakeActivityMakers {
    FakeDetailMakers detail;
    FakeListMakers list;
    int& details = detail.details;
    int& lists = list.lists;
};

}  // namespace

// Drives the real QML with simulated clicks and reads items back by object name. Each test builds
// its own objects in the same order: model, controllers, UiScene, the two install calls, root
// properties, then load. The scene comes after the controllers it shows, so it is destroyed before
// them and its bindings do not outlive the workspace or sidebar.
class WorkspaceSceneTest : public QObject {
    Q_OBJECT

    ManualScheduler scheduler_;

    // The scheduler is a member of the test object and so outlives each model made with it.
    std::unique_ptr<AppDataModel> model() { return testing::quietModel(scheduler_); }

  private slots:
    // Runs once before the tests. The expected texts are English, such as "Tuesday, December 15",
    // and must not depend on the locale of the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Thread A → B keeps the pane item, activity X → Y makes a new one, the two activity
    // lists are two screens; the pane's three states are drawn; the chip follows its routes;
    // the log names no title.
    void routesAndPane() {
        auto m = model();
        Deferred<std::optional<MessageThread>> loads;
        FakeUndo undo;
        QStringList lines;
        WorkspaceEnvironment env;
        env.model = m.get();
        // Each load gets a pending future, numbered from 0 in the order of the requests;
        // `loads.answer(n, ...)` completes the one with that number. Until then the pane stays in
        // its loading state.
        env.threadLoader = [&loads](const MessageThread&) { return loads.next(); };
        env.undo = &undo;
        env.log = [&lines](const QString& l) { lines << l; };
        Workspace ws(env);
        UiScene scene;
        // Both installs come before load, since the scene's imports have to resolve when it is
        // compiled.
        installAppControllers(scene.engine());
        installWorkspaceScreens(scene.engine());
        FakeActivityMakers activities;
        // Registered under the base type, the type the QML side looks up, and before load, so that
        // no screen is made with other makers.
        scene.setController<ActivityDetailScreens>(activities.detail);
        scene.setController<ActivityListScreens>(activities.list);
        scene.setRootProperty(QStringLiteral("controller"), &ws);
        QVERIFY(scene.load(kWorkspaceScene));
        // The test does not call appeared() itself, so the line proves that the QML does, and the
        // exact list proves it came once.
        QCOMPARE(lines, QStringList{"Desktop appeared with content: messageList"});

        m->navigate(ViewState::plain(ViewState::Kind::empty));
        QVERIFY(workspaceLoadedItem(scene, "route.empty") != nullptr);
        // The same object name is also used by the retry button of the failed pane, so the search
        // is limited to this route's item. The plain empty screen offers no action.
        QVERIFY(!UiScene::itemIn(workspaceLoadedItem(scene, "route.empty"),
                                 QStringLiteral("state.empty.action"))
                     ->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("workspace-empty")));

        m->navigate(ViewState::thread(summary(QStringLiteral("A"))));
        QQuickItem* pane = workspaceLoadedItem(scene, "route.thread");
        QVERIFY(pane != nullptr);
        QVERIFY(scene.item(QStringLiteral("thread.loading"))->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("thread-loading")));
        // Finding no conversation counts as a failure, so the pane swaps its spinner for the
        // notice with the retry button.
        loads.answer(0, std::nullopt);
        QQuickItem* failed = scene.item(QStringLiteral("thread.failed"));
        QVERIFY(failed->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("thread-failed")));
        QQuickItem* retry = UiScene::itemIn(failed, QStringLiteral("state.empty.action"));
        QVERIFY(retry != nullptr && retry->isVisible());
        // The click goes through the window at the button's centre, so it also proves that nothing
        // covers the button. It starts the second load, number 1.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(retry));
        QTRY_VERIFY(scene.item(QStringLiteral("thread.loading"))->isVisible());
        // The answer must carry the same id and be marked complete; an answer still marked as a
        // summary would put the pane back into its failed state.
        MessageThread whole = summary(QStringLiteral("A"));
        whole.messages = {*whole.summaryMessage};
        whole.loadState = MessageThread::LoadState::complete;
        loads.answer(1, whole);
        QTRY_VERIFY(scene.item(QStringLiteral("thread.detail"))->isVisible());
        // The subject is read from the one message of the loaded thread, whose title summary()
        // set.
        QCOMPARE(scene.item(QStringLiteral("thread.detail.subject"))->property("text").toString(),
                 QStringLiteral("Quarterly numbers"));
        QVERIFY(scene.shoot(QStringLiteral("thread-detail")));

        m->navigate(ViewState::thread(summary(QStringLiteral("B"))));
        // Thread routes share one screen key, so A to B leaves the Loader alone and the pointer
        // stays the same. B's load, number 2, is left unanswered.
        QCOMPARE(workspaceLoadedItem(scene, "route.thread"), pane);

        // A screen per activity: a new title keeps it, another activity makes a new one.
        m->navigate(ViewState::activity(activityNamed(1, QStringLiteral("Plan <b>X</b>"))));
        // Taken as a baseline; the checks below ask only whether the count moved.
        const int made = activities.details;
        QVERIFY(made > 0);
        m->navigate(ViewState::activity(activityNamed(1, QStringLiteral("Plan X, renamed"))));
        // The key holds the activity's id and not its title, so the rename under the same id asks
        // for no new detail.
        QCOMPARE(activities.details, made);
        m->navigate(ViewState::activity(activityNamed(2, QStringLiteral("Plan Y"))));
        // Activity 2 has another id and therefore another key, though the route's case is
        // unchanged, so the Loader has to ask again.
        QVERIFY(activities.details > made);

        m->navigate(ViewState::plain(ViewState::Kind::activityList));
        QQuickItem* list = workspaceLoadedItem(scene, "route.activityList");
        QVERIFY(list != nullptr);
        QCOMPARE(activities.lists, 1);
        m->navigate(ViewState::activityListFiltered(ActivityListFilter{}));
        // Each case has its own Loader, so entering the filtered list empties the plain one. The
        // two lists share their screen type but not the screen, which takes the request count from
        // 1 to 2.
        QVERIFY(workspaceLoadedItem(scene, "route.activityList") == nullptr);
        QVERIFY(workspaceLoadedItem(scene, "route.activityListFiltered") != nullptr);
        QVERIFY(workspaceLoadedItem(scene, "route.activityListFiltered") != list);
        QCOMPARE(activities.lists, 2);
        // The list screens go, and the collector runs, as it may at any time.
        m->navigate(ViewState::plain(ViewState::Kind::empty));
        // Objects dropped with deleteLater go when their DeferredDelete event is delivered, so
        // this forces that before the collector runs. The fake's list controller has to survive
        // both, because its unique_ptr deletes it at the end of the test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        scene.engine().collectGarbage();

        // The chip, route by route, with an action pending.
        undo.id = QStringLiteral("action-1");
        // The id is a plain field of the fake, so the workspace learns of it through this signal.
        emit undo.changed();
        // Every route here is entered with the same action pending, so the route alone decides. A
        // default ViewState is the message list. The last row is a route with the chip, and the
        // checks after the loop rely on it still being shown.
        const struct {
            ViewState route;
            bool chip;
        } chips[] = {
            {ViewState(), true},
            {ViewState::plain(ViewState::Kind::messagesHome), true},
            {ViewState::plain(ViewState::Kind::senders), true},
            {ViewState::plain(ViewState::Kind::settings), false},
            {ViewState::plain(ViewState::Kind::addConnection), false},
            {ViewState::activity(activityNamed(3, QStringLiteral("z"))), false},
            {ViewState::plain(ViewState::Kind::empty), false},
            {ViewState::plain(ViewState::Kind::scheduledMessages), true},
        };
        for (const auto& row : chips) {
            m->navigate(row.route);
            // The `shown` flag has to be right as soon as the route changes, while the item's
            // visibility is waited for, since it may follow later.
            QCOMPARE(scene.item(QStringLiteral("workspace.undoChip"))->property("shown").toBool(),
                     row.chip);
            QTRY_COMPARE(scene.item(QStringLiteral("workspace.undoChip"))->isVisible(), row.chip);
        }
        // The chip shown is the messages' own: checkmark, label, "·", the Undo button with its
        // shortcut, one accessible element; its button undoes the latest action.
        QQuickItem* chip = scene.item(QStringLiteral("workspace.undoChip"));
        QCOMPARE(UiScene::itemIn(chip, QStringLiteral("undoChip.label"))->property("text"),
                 QVariant(QStringLiteral("Archived")));
        // Plain text keeps an action title with markup from being rendered as rich text.
        QCOMPARE(
            UiScene::itemIn(chip, QStringLiteral("undoChip.label"))->property("textFormat").toInt(),
            int(Qt::PlainText));
        QVERIFY(UiScene::itemIn(chip, QStringLiteral("undoChip.capsule")) != nullptr);
        QVERIFY(UiScene::itemIn(chip, QStringLiteral("undoChip.shadow")) != nullptr);
        // Matches just the start, which leaves the spelling of the shortcut after it open.
        QVERIFY(UiScene::itemIn(chip, QStringLiteral("undoChip.button"))
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("Undo ")));
        QVERIFY(scene.shoot(QStringLiteral("workspace-undo-chip")));
        QTest::mouseClick(
            scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(UiScene::itemIn(chip, QStringLiteral("undoChip.button"))));
        QCOMPARE(undo.undone, 1);
        // "Plan" appears in the activity titles and "Quarterly" in the thread's subject, so either
        // one in a log line would mean a title had leaked into it.
        for (const QString& line : lines) {
            QVERIFY2(
                !line.contains(QLatin1String("Plan")) && !line.contains(QLatin1String("Quarterly")),
                qPrintable(line));
        }
    }

    // A workspace made on a route makes that route's screen once, as entering it later does.
    void aScreenOfTheFirstRouteIsMadeOnce() {
        // Each row gives a first route and how many detail and list screens it may ask for.
        const struct {
            const char* name;
            ViewState route;
            int details;
            int lists;
        } rows[] = {
            {"activity list", ViewState::plain(ViewState::Kind::activityList), 0, 1},
            {"filtered list", ViewState::activityListFiltered(ActivityListFilter{}), 0, 1},
            {"activity", ViewState::activity(activityNamed(1, QStringLiteral("Plan"))), 1, 0},
        };
        // Model, workspace, engine and counters are new for each row, so nothing from the previous
        // route can hide or add a request.
        for (const auto& row : rows) {
            auto m = model();
            // Navigating before the workspace exists is the point of the test: the route is
            // already set when the QML first reads it, and no key change follows to trigger the
            // Loader.
            m->navigate(row.route);
            WorkspaceEnvironment env;
            env.model = m.get();
            Workspace ws(env);
            UiScene scene;
            installAppControllers(scene.engine());
            installWorkspaceScreens(scene.engine());
            FakeActivityMakers activities;
            scene.setController<ActivityDetailScreens>(activities.detail);
            scene.setController<ActivityListScreens>(activities.list);
            scene.setRootProperty(QStringLiteral("controller"), &ws);
            QVERIFY2(scene.load(kWorkspaceScene), row.name);
            // Exact counts matter here. A screen made once when the Loader starts and once more
            // for the initial key would give 2.
            QCOMPARE(activities.details, row.details);
            QCOMPARE(activities.lists, row.lists);
        }
    }

    // Markup in a group's title and its messages' texts is shown as it stands, and no request
    // leaves for the image it names.
    void groupDetail() {
        // Listens on a free port of the local machine and accepts nothing, so a fetch of the image
        // would stay visible as a pending connection.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // The port is written into the image address, so rendering this title as rich text would
        // lead the request straight to the server above.
        const QString markup =
            QStringLiteral("<b>Trip</b><img src=http://127.0.0.1:%1/x>").arg(server.serverPort());
        auto m = model();
        Deferred<QList<Message>> loads;
        WorkspaceEnvironment env;
        env.model = m.get();
        env.membersLoader = [&loads](const QSet<QUuid>&) { return loads.next(); };
        // A fixed present, so that the relative times in the pictures come out the same on every
        // run. The group's creation time below is 86,400 seconds, one day, earlier.
        env.clock = [] { return Instant{1'767'225'600.0}; };
        Workspace ws(env);
        UiScene scene;
        installAppControllers(scene.engine());
        installWorkspaceScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("controller"), &ws);
        QVERIFY(scene.load(kWorkspaceScene));

        QList<Message> members;
        // The ages are seconds before the fixed clock: five minutes, two hours and twenty-five
        // hours, so the rows cover recent, same-day and older times. Types and priorities differ
        // from row to row as well.
        const struct {
            const char* title;
            Message::MessageType type;
            Message::Priority priority;
            double age;
        } rows[] = {
            {"Flight confirmation", Message::MessageType::email, Message::Priority::high, 300},
            {"Hotel <i>booking</i>", Message::MessageType::message, Message::Priority::normal,
             7200},
            {"Check in opens", Message::MessageType::notification, Message::Priority::low, 90000},
        };
        MessageGroup group;
        group.id = QUuid::createUuid();
        group.title = markup;
        group.createdAt = Instant{1'767'139'200.0};
        for (const auto& r : rows) {
            Message msg;
            msg.id = QUuid::createUuid();
            msg.title = QString::fromLatin1(r.title);
            msg.preview = QStringLiteral(
                "A preview long enough to need more than one line in a "
                "row of this width, so that it wraps to the second");
            msg.type = r.type;
            msg.priority = r.priority;
            msg.timestamp = Instant{1'767'225'600.0 - r.age};
            members << msg;
            group.messageIds << msg.id;
        }
        // Adds a repeated id and one that belongs to no message. The list then has 3 + 2 = 5 ids,
        // which is what the count shows, while the load yields three members.
        group.messageIds << members[0].id << QUuid::createUuid();
        m->navigate(ViewState::messageGroup(group));
        QQuickItem* title = scene.item(QStringLiteral("group.title"));
        QCOMPARE(title->property("text").toString(), markup);
        QCOMPARE(title->property("textFormat").toInt(), 0);  // Text.PlainText
        // Read before the load is answered: the count comes from the group's ids and does not wait
        // for its messages.
        QCOMPARE(scene.item(QStringLiteral("group.count"))->property("text").toString(),
                 QStringLiteral("5 items"));
        loads.answer(0, members);
        // Walks the whole item tree anew at each call, so the retrying comparison below sees rows
        // as they are created.
        const auto memberRows = [&scene] {
            const QList<QQuickItem*> all = UiScene::allItemsIn(scene.root());
            return std::count_if(all.begin(), all.end(), [](QQuickItem* i) {
                return i->objectName() == QLatin1String("group.member");
            });
        };
        QTRY_COMPARE(memberRows(), 3);
        QVERIFY(scene.shoot(QStringLiteral("group-detail")));
        // Gives the event loop time to start a request and the server time to notice it; checking
        // at once could pass simply because nothing had run yet.
        QTest::qWait(50);
        QVERIFY(!server.hasPendingConnections());
    }

    // The sidebar over a scratch account: the badges, the groups (one named with markup),
    // the "10+" to-dos, the filter and the restart card.
    void sidebar() {
        // Declared first and so removed last, after the account and the settings file that live in
        // it.
        QTemporaryDir dir;
        testing::Account account(dir.path());
        // Noon of today, the sidebar's clock too: both events fall on today whatever the hour of
        // the run (near midnight one of them would be tomorrow's).
        const double now = static_cast<double>(
            QDateTime(QDate::currentDate(), QTime(12, 0)).toMSecsSinceEpoch() / 1000);
        // Tasks without a planned time, so that only the two events are today's calendar.
        const std::string someday =
            Activity{}.updatingMetadata(SchedulingMetadata::someday()).description->toStdString();
        // The rows are written to storage before startup() below, so the data layer finds them on
        // its first read.
        account.seed([now, someday](const corvanta_core::StorageHandle& db) {
            testing::seedAccount(db);
            // Activity ids count up from 500 in the order of the add calls. The thirteen calls use
            // 500 to 512, clear of the group ids 600 and 601.
            int n = 500;
            // A QVERIFY that fails in here returns from this lambda alone: the test is marked as
            // failed, but the remaining rows are still added.
            const auto add = [&db, &n, now, &someday](const char* title, const char* status,
                                                      std::optional<int> group,
                                                      const char* type = "task", double start = 0,
                                                      double length = 3600) {
                corvanta_core::Activity a;
                a.id = testing::coreId(n++);
                a.title = title;
                a.type = type;
                a.status = status;
                // A start of 0 stands for "not given" and becomes ten minutes before now.
                a.start_time = start != 0 ? start : now - 600;
                a.end_time = a.start_time + length;
                if (group) {
                    a.group_id = testing::coreId(*group);
                }
                // The string_view makes this a comparison of text; comparing the two char pointers
                // would compare addresses.
                if (std::string_view(type) == "task") {
                    a.description = someday;
                }
                a.created_at = 1;
                a.updated_at = 1;
                QVERIFY(db.upsert_activity(a).has_value());
            };
            // The groups go in ahead of the activities that name them by id.
            for (const auto& [id, name, order] :
                 {std::tuple{600, "Launch <b>now</b>", 0}, std::tuple{601, "Errands", 1}}) {
                corvanta_core::ActivityGroup g;
                g.id = testing::coreId(id);
                g.name = name;
                g.sort_order = order;
                g.created_at = 1;
                g.updated_at = 1;
                QVERIFY(db.upsert_activity_group(g).has_value());
            }
            // Launch gets two activities in work, Errands below has ready ones only, and among the
            // ungrouped "Sort photos" is in work. The "Open" filter further down tells the groups
            // apart by this.
            add("Draft the announcement", "working", 600);
            add("Review pricing page", "working", 600);
            add("Book venue", "ready", 600);
            add("Order badges", "ready", 600);
            add("Send invites", "ready", 600);
            add("Pick up dry cleaning", "ready", 601);
            add("Renew passport", "ready", 601);
            add("Call the plumber", "ready", 601);
            add("Read the RFC", "ready", std::nullopt);
            add("Sort photos", "working", std::nullopt);
            add("Water the plants", "ready", std::nullopt, "reminder");
            // Runs from 11:50 to 12:20, so it is under way at the sidebar's noon, while the review
            // below starts at 12:30. These two make the calendar badge's "2".
            add("Standup", "ready", std::nullopt, "event", now - 600, 1800);
            add("Design review", "ready", std::nullopt, "event", now + 1800, 1800);
        });
        // Startup finishes on the event loop, so the test has to keep it spinning; settle() then
        // lets the data layer come to rest before the sidebar reads from it.
        const auto f = account.dm->startup();
        QVERIFY(QTest::qWaitFor([&] { return f.isFinished(); }, 20000));
        testing::settle(*account.dm);

        auto m = model();
        // A scratch file, so the group filter starts at its default, all groups, and the choice
        // made below stays out of the user's own settings.
        QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        SidebarEnvironment env;
        env.model = m.get();
        env.dataManager = account.dm.get();
        env.activityRows = account.activities.get();
        env.focusRows = account.focus.get();
        env.outboxRows = account.outbox.get();
        env.settings = &settings;
        env.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        // The same noon the events were placed around; another clock could move them out of today.
        env.clock = [now] { return Instant{now}; };
        testing::RecordingSidebarDrops drops;
        env.drops = &drops;
        Sidebar sidebar(env);
        // The scene is loaded after this, so the counts and badges below can be compared without
        // further waiting.
        QTRY_VERIFY_WITH_TIMEOUT(sidebar.hasLoaded(), 20000);
        ReadyUpdate updates;
        UpdateBanner banner(updates);

        UiScene scene;
        installAppControllers(scene.engine());
        installWorkspaceScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("sidebarController"), &sidebar);
        scene.setRootProperty(QStringLiteral("bannerController"), &banner);
        // No session: the header offers a Pomodoro beside the pulse's time.
        ActivityTimerController idleTimer(ActivityTimerController::Environment{});
        scene.setRootProperty(QStringLiteral("idleTimer"), &idleTimer);
        // The header's clock is separate from the sidebar's and fixed to another day, which is
        // where the expected date text comes from.
        AppTimePulse pulse([] { return QDateTime(QDate(2026, 12, 15), QTime(9, 41)); });
        scene.setRootProperty(QStringLiteral("pulse"), &pulse);
        QVERIFY(scene.load(kSidebarScene));
        QCOMPARE(scene.item(QStringLiteral("clock.date"))->property("text").toString(),
                 QStringLiteral("Tuesday, December 15"));
        QCOMPARE(scene.item(QStringLiteral("activities.timer.time"))->property("text").toString(),
                 QStringLiteral("25:00"));
        // The ten tasks and the reminder added above already make eleven, past what the badge
        // spells out.
        QCOMPARE(sidebar.todoCountText(), QStringLiteral("10+"));
        QCOMPARE(sidebar.calendarBadge(), QStringLiteral("2"));
        QQuickItem* markupName = nullptr;
        // Each group's heading has the same object name, so the one wanted is found by how its
        // text begins.
        for (QQuickItem* i : UiScene::allItemsIn(scene.root())) {
            if (i->objectName() == QLatin1String("activity.group.name") &&
                i->property("text").toString().startsWith(QLatin1String("Launch"))) {
                markupName = i;
            }
        }
        QVERIFY(markupName != nullptr);
        QCOMPARE(markupName->property("text").toString(), QStringLiteral("Launch <b>now</b>"));
        QCOMPARE(markupName->property("textFormat").toInt(), 0);
        // Follows from ReadyUpdate: ready, and with a handler.
        QVERIFY(scene.item(QStringLiteral("update.card"))->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("sidebar")));

        QQuickItem* filter = scene.item(QStringLiteral("sidebar.groupFilter"));
        QCOMPARE(filter->property("accessibleValue").toString(), QStringLiteral("All groups"));
        QQuickItem* open = scene.item(QStringLiteral("filter.Open"));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(open));
        QTRY_VERIFY(sidebar.showActiveGroupsOnly());
        QCOMPARE(filter->property("accessibleValue").toString(),
                 QStringLiteral("Open groups only"));
        // Errands drops out, having nothing in work.
        QCOMPARE(sidebar.groupSections().size(), 2);  // Launch and the ungrouped ones
        // The second click lands on the choice already made and must leave it on, unlike a toggle.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(open));
        QVERIFY(sidebar.showActiveGroupsOnly());
        QTest::qWait(500);  // the selection capsule's spring settles
        QVERIFY(scene.shoot(QStringLiteral("sidebar-open-groups")));

        // A calendar row opens its event and is marked selected.
        QQuickItem* standup = nullptr;
        for (QQuickItem* i : UiScene::allItemsIn(scene.item(QStringLiteral("sidebar.calendar")))) {
            // Takes the first calendar row; the title check after the click confirms that it is
            // the earlier event.
            if (i->objectName() == QLatin1String("activity.row") && standup == nullptr) {
                standup = i;
            }
        }
        QVERIFY(standup != nullptr);
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(standup));
        QTRY_COMPARE(m->view().kind(), ViewState::Kind::activity);
        QCOMPARE(m->selectedActivity()->title, QStringLiteral("Standup"));
        // The selection travels from the model back to the row, so this is waited for as well.
        QTRY_VERIFY(standup->property("isSelected").toBool());

        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("sidebar.inbox"))));
        QTRY_COMPARE(m->view().kind(), ViewState::Kind::messageList);
        // Going to the inbox starts the history afresh: the event opened just before leaves no
        // entry to go back to.
        QVERIFY(m->backStack().isEmpty());

        // The "To-Dos & Reminders" row takes dragged conversations and messages: highlighted
        // while a drag hovers, each drop tracked without a group; a foreign text does nothing.
        MessageDropTarget* target = sidebar.todosDropTarget();
        QQuickItem* highlight = scene.item(QStringLiteral("sidebar.activities.dropHighlight"));
        QVERIFY(highlight != nullptr);
        QVERIFY(!highlight->property("isTargeted").toBool());
        // The target decides by the formats a drag offers, before any of its content is read.
        const QStringList formats{QString(SidebarMessageDragPayload::textMimeType)};
        QVERIFY(target->accepts(formats));
        // Stands in for the drag entering the row, so the highlight can be checked without a real
        // drag.
        target->enter();
        QVERIFY(highlight->property("isTargeted").toBool());
        QVERIFY(scene.shoot(QStringLiteral("sidebar-todos-drop-target")));
        const QUuid message = QUuid::createUuid();
        // One payload with two threads is tracked as a single entry holding both ids, as the check
        // on the first recorded entry shows.
        QVERIFY(target->drop(
            formats,
            SidebarMessageDragPayload{SidebarMessageDragPayload::Kind::threads, {"t1", "t2"}}
                .textForm()));
        QTRY_VERIFY(!highlight->property("isTargeted").toBool());
        // The id travels as text without braces and comes back as the same QUuid in the recorded
        // drop.
        QVERIFY(target->drop(formats,
                             SidebarMessageDragPayload{SidebarMessageDragPayload::Kind::messages,
                                                       {message.toString(QUuid::WithoutBraces)}}
                                 .textForm()));
        // The drop still returns true although nothing is tracked, so the result tells that the
        // format was taken and not that a record was found in the text.
        QVERIFY(target->drop(formats, QByteArrayLiteral("just some text")));
        QTRY_COMPARE(drops.trackedThreads.size(), 1);
        QTRY_COMPARE(drops.trackedMessages.size(), 1);
        QCOMPARE(drops.trackedThreads.first().first, (QStringList{"t1", "t2"}));
        // No group was given: the drop landed on the row for all to-dos, not on a group.
        QCOMPARE(drops.trackedThreads.first().second, std::nullopt);
        QCOMPARE(drops.trackedMessages.first().first, QList<QUuid>{message});
        QCOMPARE(drops.trackedMessages.first().second, std::nullopt);
        QTest::qWait(50);
        // One entry for the threads and one for the message. The wait before it gives the foreign
        // text time to show up as a third, were it to be tracked.
        QCOMPARE(drops.trackedThreads.size() + drops.trackedMessages.size(), 2);
    }

    // The kit's looks side by side; a loading button ignores clicks; the SVG icon wins over
    // the symbol; bad markup shows the fallback; the search row toggles on a click.
    void buttonGallery() {
        UiScene scene;
        installAppControllers(scene.engine());
        installWorkspaceScreens(scene.engine());
        Message msg;
        msg.id = QUuid::createUuid();
        msg.title = QStringLiteral("Invoice <b>March</b>");
        msg.preview = QStringLiteral("Please find attached");
        msg.type = Message::MessageType::task;
        msg.timestamp = Instant{1'767'225'000.0};
        // The row's present is given here as 600 seconds after the message's timestamp, so its
        // relative time does not depend on when the test runs.
        scene.setRootProperty(QStringLiteral("searchItem"),
                              activityMessageSearchItem(msg, Instant{1'767'225'600.0}));
        scene.setRootProperty(QStringLiteral("goodSvg"), kGoodSvg);
        QVERIFY(scene.load(kButtonScene));
        // Lists the items that stick out of their parents; the names are joined into the failure
        // message to show which button overflows.
        const QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("buttons")));

        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("go"))));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("busy"))));
        // Go has added its 1 by now. The short wait and second check catch a late action from
        // Busy, which would make it 101.
        QTRY_COMPARE(scene.window()->property("actions").toInt(), 1);
        QTest::qWait(20);
        QCOMPARE(scene.window()->property("actions").toInt(), 1);

        QQuickItem* svgWins = scene.item(QStringLiteral("svgWins"));
        // This button is given both an icon name and an SVG. The two items exist side by side in
        // it, and visibility decides which one shows.
        QVERIFY(UiScene::itemIn(svgWins, QStringLiteral("button.svg"))->isVisible());
        QVERIFY(!UiScene::itemIn(svgWins, QStringLiteral("button.symbol"))->isVisible());
        QVERIFY(
            UiScene::itemIn(scene.item(QStringLiteral("busy")), QStringLiteral("button.spinner"))
                ->isVisible());
        // The text breaks off inside its opening tag, so there is no image to draw and the
        // fallback takes its place.
        QVERIFY(!scene.item(QStringLiteral("badSvg"))->property("showsImage").toBool());
        QVERIFY(
            UiScene::itemIn(scene.item(QStringLiteral("badSvg")), QStringLiteral("svg.fallback"))
                ->isVisible());
        QVERIFY(scene.item(QStringLiteral("wideSvg"))->property("showsImage").toBool());
        // The button has no accessibility label, so the spoken text falls back to the icon's name
        // and adds the loading state.
        QCOMPARE(scene.item(QStringLiteral("round"))->property("spokenLabel").toString(),
                 QStringLiteral("arrow.right, in progress"));

        QQuickItem* row = scene.item(QStringLiteral("searchRow"));
        QCOMPARE(UiScene::itemIn(row, QStringLiteral("search.title"))->property("text").toString(),
                 QStringLiteral("Invoice <b>March</b>"));
        // The symbol follows the message's type, which is task here.
        QCOMPARE(UiScene::itemIn(row, QStringLiteral("search.kind"))->property("name").toString(),
                 QStringLiteral("checkmark.circle"));
        // The message was given no channel, so that part of the row stays hidden.
        QVERIFY(!UiScene::itemIn(row, QStringLiteral("search.channel"))->isVisible());
        // A click on the padding toggles too.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          row->mapToScene(QPointF(row->width() - 4, 4)).toPoint());
        QTRY_VERIFY(scene.window()->property("picked").toBool());
        // The click flips `picked` in the window, which returns through isSelected and turns the
        // mark into its filled form.
        QCOMPARE(UiScene::itemIn(row, QStringLiteral("search.mark"))->property("name").toString(),
                 QStringLiteral("checkmark.circle.fill"));
        QVERIFY(scene.shoot(QStringLiteral("buttons-picked")));
    }
};

// The scenes open windows, so this needs the GUI application that QTEST_MAIN sets up. The moc
// include after it is required because Q_OBJECT classes are defined in this .cpp.
QTEST_MAIN(WorkspaceSceneTest)
#include "workspace_scene_test.moc"
