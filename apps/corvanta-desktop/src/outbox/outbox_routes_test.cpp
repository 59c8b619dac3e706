// The workspace's Outbox and senders routes with the makers in place: each visit gets a fresh
// controller (the senders screen starts loading again), and leaving a route lets its
// controller go.
#include <QPointer>
#include <QPromise>
#include <QTest>

#include <QSettings>
#include <QTemporaryDir>

#include "app/qml/app_singletons.hpp"
#include "data/data_testutil.hpp"
#include "mainview/sync_status_testutil.hpp"
#include "outbox/outbox_qml.hpp"
#include "outbox/outbox_screens.hpp"
#include "outbox/outbox_testutil.hpp"
#include "outbox/sync_status_view.hpp"
#include "ui/ui_scene_testutil.hpp"
#include "workspace/sidebar.hpp"
#include "workspace/update_banner.hpp"
#include "workspace/workspace.hpp"
#include "workspace/workspace_qml.hpp"
#include "workspace/workspace_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// `controller` is filled in by the test through `setRootProperty` before the scene loads, so the
// workspace's bindings find it from the start.
constexpr const char* kRoutesScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Workspace

Window {
    property var controller
    width: 640
    height: 420
    visible: true
    Workspace { anchors.fill: parent; workspace: controller }
}
)";

// Both root properties are set before loading. The status view goes to the sidebar as a value, so
// the sidebar test can pass in one with known counts.
constexpr const char* kSidebarScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Workspace

Window {
    property var sidebarController
    property var statusModel
    width: 560
    height: 720
    visible: true
    color: Theme.cardBackground
    Sidebar { width: 260; height: parent.height; sidebar: sidebarController;
              syncStatus: statusModel }
}
)";

// Returns what the named loader shows at the moment. Null means that the loader was not found or
// holds nothing, and the tests use the latter to tell that a route has been left.
QQuickItem* routeItem(UiScene& scene, const char* loader) {
    QQuickItem* l = scene.item(QString::fromLatin1(loader));
    return l != nullptr ? l->property("item").value<QQuickItem*>() : nullptr;
}

}  // namespace

// The scheduler is a member so that it outlives the models that both tests create from it.
class OutboxRoutesTest : public QObject {
    Q_OBJECT
    ManualScheduler scheduler_;

  private slots:
    void sidebarSlot();
    // Goes from senders to the outbox and back to senders. The return visit is the real check: it
    // has to load again and not show the first visit's answer.
    void eachVisitMakesAFreshScreen() {
        auto model = quietModel(scheduler_);
        WorkspaceEnvironment env;
        env.model = model.get();
        Workspace workspace(env);
        ChangeCenter changes;
        QStringList calls;
        FakeOutboxEntries entries(calls);
        FakeScheduledSendDrafts drafts(calls);
        RecordingOutboxQueue queue(calls);
        RecordingOutboxModel outboxModel;
        FakeSendersStore senderStore;
        // The statistics stay pending until the test answers them, which keeps the loading state
        // on screen long enough to be checked. `stats` is a reference, so its size follows the
        // loads as they start.
        senderStore.holdStats = true;
        const auto& stats = senderStore.heldStats;
        // The screens get functions that make the services, not the services themselves, so a new
        // controller can be built for a visit. What the lambdas capture by reference has to
        // outlive `screens`.
        OutboxScreens screens(
            [&] { return OutboxServices{entries, drafts, queue, outboxModel, {}, &changes}; },
            [&] {
                return SendersServices{senderStore, outboxModel, &changes};
            });
        UiScene scene;
        // The modules are registered before the scene is loaded, since its imports and the routes'
        // screens are looked up by the engine.
        installAppControllers(scene.engine());
        installWorkspaceScreens(scene.engine());
        installOutboxScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("controller"), &workspace);
        scene.setController(screens);
        QVERIFY(scene.load(kRoutesScene));

        model->navigate(ViewState::plain(ViewState::Kind::senders));
        QQuickItem* senders = routeItem(scene, "route.senders");
        QVERIFY(senders != nullptr);
        QCOMPARE(senders->objectName(), QStringLiteral("senders.screen"));
        // A `QPointer` turns null when its object is destroyed, so it can later tell whether the
        // first controller was let go without keeping it alive.
        QPointer<QObject> first = senders->property("screen").value<QObject*>();
        QVERIFY(scene.item(QStringLiteral("senders.loading"))->isVisible());
        QCOMPARE(stats.size(), 1);
        stats.back()->addResult(QList<corvanta_core::SenderStat>());
        stats.back()->finish();
        QTRY_VERIFY(scene.item(QStringLiteral("senders.empty"))->isVisible());

        model->navigate(ViewState::plain(ViewState::Kind::scheduledMessages));
        QQuickItem* outbox = routeItem(scene, "route.scheduledMessages");
        QVERIFY(outbox != nullptr);
        QCOMPARE(outbox->objectName(), QStringLiteral("outbox.screen"));
        QVERIFY(routeItem(scene, "route.senders") == nullptr);
        // The loader is already empty here, but the controller may be destroyed a little later, so
        // the event loop runs until it is gone.
        QTRY_VERIFY(first.isNull());

        model->navigate(ViewState::plain(ViewState::Kind::senders));
        QVERIFY(scene.item(QStringLiteral("senders.loading"))->isVisible());
        // A second load shows that the new controller began from nothing; the first load's empty
        // answer is not reused. It is left unanswered, so the loading state stays.
        QCOMPARE(stats.size(), 2);
        QVERIFY(routeItem(scene, "route.scheduledMessages") == nullptr);
    }
};

// The sidebar's foot over a scratch account, with the application's status row in its slot.
void OutboxRoutesTest::sidebarSlot() {
    // Declared before the account and the settings, whose files lie in it, so the directory is
    // removed after both are gone.
    QTemporaryDir dir;
    testing::Account account(dir.path());
    // The rows are written before `startup`, so the sidebar's first load already finds them.
    account.seed([](const corvanta_core::StorageHandle& db) { seedAccount(db); });
    const auto started = account.dm->startup();
    QVERIFY(QTest::qWaitFor([&] { return started.isFinished(); }, 20000));
    settle(*account.dm);
    auto model = quietModel(scheduler_);
    QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    SidebarEnvironment env;
    env.model = model.get();
    env.dataManager = account.dm.get();
    env.activityRows = account.activities.get();
    env.focusRows = account.focus.get();
    env.outboxRows = account.outbox.get();
    env.settings = &settings;
    env.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    Sidebar sidebar(env);
    QTRY_VERIFY_WITH_TIMEOUT(sidebar.hasLoaded(), 20000);

    ChangeCenter changes;
    SyncStatusRig rig;
    // The third count is the one behind "2 items failed to sync"; the two zeros keep other states
    // from taking its place in the text.
    rig.counts = SyncStatusCounts{0, 0, 2};
    QStringList calls;
    RecordingOutboxQueue queue(calls);
    FixedOnDeviceAiLine ai;
    // The view gets a function that makes its model. The sources point at `changes` and `rig`,
    // which are declared earlier and so outlive the view.
    SyncStatusView status({[&changes, &rig] {
                               SyncStatusSources sources;
                               sources.changes = &changes;
                               sources.store = &rig;
                               sources.network = &rig;
                               return std::make_unique<SyncStatusModel>(std::move(sources));
                           },
                           queue,
                           ai,
                           {},
                           false});
    QTRY_COMPARE(status.text(), QStringLiteral("2 items failed to sync"));

    UiScene scene;
    installAppControllers(scene.engine());
    installWorkspaceScreens(scene.engine());
    installOutboxScreens(scene.engine());
    scene.setRootProperty(QStringLiteral("sidebarController"), &sidebar);
    scene.setRootProperty(QStringLiteral("statusModel"), &status);
    QVERIFY(scene.load(kSidebarScene));
    QQuickItem* slot = scene.item(QStringLiteral("sidebar.syncStatus"));
    // The search starts inside the slot, so a status row placed elsewhere in the sidebar would not
    // be found.
    QQuickItem* row = UiScene::itemIn(slot, QStringLiteral("syncStatus.row"));
    QVERIFY(row != nullptr);
    QCOMPARE(UiScene::itemIn(row, QStringLiteral("syncStatus.text"))->property("text").toString(),
             QStringLiteral("2 items failed to sync"));
    // The slot takes its height from the row, so the row is neither clipped nor followed by a gap.
    QCOMPARE(slot->height(), row->height());
    QVERIFY(scene.shoot(QStringLiteral("sidebar-sync")));
}

// These tests show QML windows, so they need the full GUI application, not just a core one.
QTEST_MAIN(OutboxRoutesTest)
#include "outbox_routes_test.moc"
