// The workspace's Outbox and senders routes with the makers in place: each visit gets a fresh
// controller (the senders screen starts loading again), and leaving a route lets its
// controller go.
#include <QPointer>
#include <QPromise>
#include <QTest>

#include "outbox/outbox_qml.hpp"
#include "outbox/outbox_screens.hpp"
#include "ui/ui_scene_testutil.hpp"
#include "workspace/workspace.hpp"
#include "workspace/workspace_qml.hpp"
#include "workspace/workspace_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

constexpr const char* kScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Workspace

Window {
    width: 640
    height: 420
    visible: true
    Workspace { anchors.fill: parent; workspace: controller }
}
)";

QQuickItem* routeItem(UiScene& scene, const char* loader) {
    QQuickItem* l = scene.item(QString::fromLatin1(loader));
    return l != nullptr ? l->property("item").value<QQuickItem*>() : nullptr;
}

}  // namespace

class OutboxRoutesTest : public QObject {
    Q_OBJECT
    ManualScheduler scheduler_;

  private slots:
    void eachVisitMakesAFreshScreen() {
        auto model = quietModel(scheduler_);
        WorkspaceEnvironment env;
        env.model = model.get();
        Workspace workspace(env);
        std::vector<std::shared_ptr<QPromise<QList<corvanta_core::SenderStat>>>> stats;
        ChangeCenter changes;
        OutboxScreens screens(
            [&changes] {
                OutboxServices s;
                s.loadSnapshot = [] { return QtFuture::makeReadyFuture(OutboxSnapshot{}); };
                s.changes = &changes;
                return s;
            },
            [&stats, &changes] {
                SendersScreenServices s;
                s.loadStats = [&stats] {
                    stats.push_back(std::make_shared<QPromise<QList<corvanta_core::SenderStat>>>());
                    stats.back()->start();
                    return stats.back()->future();
                };
                s.changes = &changes;
                return s;
            });
        UiScene scene;
        installWorkspaceScreens(scene.engine());
        installOutboxScreens(scene.engine());
        scene.setContextProperty(QStringLiteral("controller"), &workspace);
        scene.setContextProperty(QStringLiteral("outboxScreens"), &screens);
        QVERIFY(scene.load(kScene));

        model->navigate(ViewState::plain(ViewState::Kind::senders));
        QQuickItem* senders = routeItem(scene, "route.senders");
        QVERIFY(senders != nullptr);
        QCOMPARE(senders->objectName(), QStringLiteral("senders.screen"));
        QPointer<QObject> first = senders->property("screen").value<QObject*>();
        QVERIFY(scene.item(QStringLiteral("senders.loading"))->isVisible());
        QCOMPARE(stats.size(), std::size_t(1));
        stats.back()->addResult(QList<corvanta_core::SenderStat>());
        stats.back()->finish();
        QTRY_VERIFY(scene.item(QStringLiteral("senders.empty"))->isVisible());

        model->navigate(ViewState::plain(ViewState::Kind::scheduledMessages));
        QQuickItem* outbox = routeItem(scene, "route.scheduledMessages");
        QVERIFY(outbox != nullptr);
        QCOMPARE(outbox->objectName(), QStringLiteral("outbox.screen"));
        QVERIFY(routeItem(scene, "route.senders") == nullptr);
        QTRY_VERIFY(first.isNull());

        model->navigate(ViewState::plain(ViewState::Kind::senders));
        QVERIFY(scene.item(QStringLiteral("senders.loading"))->isVisible());
        QCOMPARE(stats.size(), std::size_t(2));
        QVERIFY(routeItem(scene, "route.scheduledMessages") == nullptr);
    }
};

QTEST_MAIN(OutboxRoutesTest)
#include "outbox_routes_test.moc"
