/*
 * Loads each pairing screen into a QML window with a live controller, clicks its buttons and
 * compares the controller's phase with what the window shows. The request test plays a new device
 * that nobody answers, including a failed post and a retry. The approval test runs a key holder
 * and a new device against one server, up to the finished transfer. The pause between polls is
 * held until a test releases it, so the tests decide when a next cycle runs; QTRY checks turn the
 * event loop while replies arrive.
 */
#include <qcoro/qcorofuture.h>
#include <QPromise>
#include <QTcpServer>
#include <QTest>

#include "account/pairing_device_testutil.hpp"
#include "account/sync_key_manager.hpp"
#include "pairing/pairing_screens.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;
using corvanta_base::json::Value;
using corvanta_core::provider_http::testing::FakeResponse;

namespace {

// The root property requestController must keep the name the test passes to setRootProperty. The
// backs counter makes the view's signal readable from C++.
constexpr const char* kRequestScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Pairing

Window {
    property var requestController
    width: 520
    height: 420
    visible: true
    property int backs: 0
    PairingRequestView {
        objectName: "screen"
        anchors.fill: parent
        controller: requestController
        onBack: backs += 1
    }
}
)";

// The view gets a width but no height, so its height follows from the view itself. The dones
// counter records its closing signal.
constexpr const char* kApprovalScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Pairing

Window {
    property var approvalController
    width: 480
    height: 420
    visible: true
    property int dones: 0
    PairingApprovalView {
        objectName: "screen"
        x: 20
        y: 20
        width: 440
        controller: approvalController
        onDone: dones += 1
    }
}
)";

// The ids are fixed so that server paths can be scripted before a device sends its first request.
const QUuid kHolder = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid kNewDevice = QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"));

const auto idText = testing::pairingIdText;

// Turns a test device into the services a controller takes. They point into the device without
// owning anything, so the device must be declared before its controller and outlive it.
struct SceneDevice : testing::PairingDevice {
    using PairingDevice::PairingDevice;
    PairingScreenServices services() {
        PairingScreenServices s;
        s.account = rig.manager.get();
        s.keys = &keys;
        s.keyHomes = keyHomes;
        // The wait between polls ends when the test finishes `release`, not after a period of
        // time.
        s.wait = waitUntilReleased();
        return s;
    }
};

// Returns false for a missing or hidden item instead of clicking, because a click goes to a window
// position and would land on whatever else is there.
bool clickItem(UiScene& scene, const char* name) {
    QQuickItem* item = scene.item(QString::fromLatin1(name));
    if (item == nullptr || !item->isVisible()) {
        return false;
    }
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(item));
    return true;
}

}  // namespace

class PairingSceneTest : public QObject {
    Q_OBJECT

  private slots:
    // Shown, the view posts the request and shows its fingerprint while it waits; a failure
    // shows its text with Try Again; "Use Recovery Code" stops waiting and goes back.
    void requestScreen() {
        SceneDevice fresh(QString(), kNewDevice);
        // Declared before the scene, so that the scene and its bindings are destroyed while the
        // controller still exists.
        NewDevicePairingController controller(fresh.services(), [] {});
        UiScene scene;
        installPairingScreens(scene.engine());
        // The controller has to be set before the load: the view starts it once shown, and the
        // test itself calls no start at this point.
        scene.setRootProperty(QStringLiteral("requestController"), &controller);
        QVERIFY(scene.load(kRequestScene));
        QTRY_COMPARE(controller.phase(), QStringLiteral("waiting"));
        QQuickItem* fingerprint = scene.item(QStringLiteral("pairing.request.fingerprint"));
        QTRY_COMPARE(fingerprint->property("text").toString(), controller.fingerprint());
        QCOMPARE(controller.fingerprint().size(), 19);
        QVERIFY(scene.item(QStringLiteral("pairing.request.waiting"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("pairing.request.error"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("pairing.request.retry"))->isVisible());
        // Joining the names puts the offending items into the failure message.
        const QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("pairing-request")));

        QVERIFY(clickItem(scene, "pairing.request.back"));
        QTRY_COMPARE(scene.window()->property("backs").toInt(), 1);
        // Going back also ends the waiting, which leaves the controller ready for another start.
        QCOMPARE(controller.phase(), QStringLiteral("idle"));

        // Scripted before start, which posts the request. Only one failure is queued, so the later
        // retry gets through.
        fresh.rig.server.http().script("/account/devices/" + idText(kNewDevice) + "/key-request",
                                       {FakeResponse::status(500)});
        // The view is already shown, so the test starts the controller directly this time.
        controller.start();
        QTRY_COMPARE(controller.phase(), QStringLiteral("failed"));
        QQuickItem* error = scene.item(QStringLiteral("pairing.request.error"));
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(error->property("text").toString(), controller.errorMessage());
        QVERIFY(scene.item(QStringLiteral("pairing.request.retry"))->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("pairing-request-failed")));
        QVERIFY(clickItem(scene, "pairing.request.retry"));
        QTRY_COMPARE(controller.phase(), QStringLiteral("waiting"));
        // Nothing is left on its way to or from this test's cloud when it goes: the first poll
        // of each posted request has been answered, and both models wait for their next cycle.
        QTRY_VERIFY(!controller.fingerprint().isEmpty());
        // Two of the three posts succeeded, the first and the retry, and each began one wait after
        // one poll. The failed post reached neither, hence 2 here and 2 polls below.
        QTRY_COMPARE(fresh.waitsBegun, 2);
        QCOMPARE(fresh.rig.sent("/account/devices/" + idText(kNewDevice) + "/key-transfer"),
                 std::size_t{2});
    }

    // Shown, the view asks for a code and shows it with its QR code; a device that asks is
    // shown by its name, as plain text, and its fingerprint; Approve sends the key and the view
    // says to whom.
    void approvalScreen() {
        // A local listener that detects image loading: if the device name below were rendered as
        // rich text, its img tag would open a connection to this port.
        QTcpServer images;
        QVERIFY(images.listen(QHostAddress::LocalHost));
        const QString remoteName =
            QStringLiteral("<img src=http://127.0.0.1:%1/x>Laptop").arg(images.serverPort());
        SceneDevice holder(QString(), kHolder);
        // Built on the holder's base, so both devices talk to the same server and the holder can
        // find the new device's request.
        SceneDevice fresh(holder.rig.base, kNewDevice);
        auto& server = holder.rig.server;
        // Only the holder is listed at first, so the screen stays on the code until the test adds
        // the second device.
        server.set_devices(Value::array(
            {Value::object({{"id", idText(kHolder)}, {"name", "Desk"}, {"status", "active"}})}));
        // The reply must be in place before the scene loads, because the view asks for a code as
        // soon as it is shown.
        server.http().script(
            "/account/devices/" + idText(kHolder) + "/pairing-code",
            {FakeResponse::json(Value::object(
                {{"code", "482913"}, {"device_id", idText(kHolder)}, {"expires_in", 300}}))});
        // The holder needs a stored key to have something to send on approval; 32 equal bytes are
        // enough for the test.
        holder.keys.store(SyncMasterKey::fromRawKey(std::vector<std::uint8_t>(32, 7)).value());
        HolderPairingController controller(holder.services());
        UiScene scene;
        installPairingScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("approvalController"), &controller);
        QVERIFY(scene.load(kApprovalScene));
        QTRY_COMPARE(controller.phase(), QStringLiteral("waiting"));
        QQuickItem* code = scene.item(QStringLiteral("pairing.approval.code"));
        QTRY_VERIFY(code->isVisible());
        QCOMPARE(code->property("text").toString(), QStringLiteral("482913"));
        // Checks only that an image was made, not what it encodes.
        QVERIFY(!scene.item(QStringLiteral("pairing.approval.qr"))
                     ->property("image")
                     .value<QImage>()
                     .isNull());
        QVERIFY(!scene.item(QStringLiteral("pairing.approval.request"))->isVisible());
        const QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("pairing-approval-code")));

        // The new device asks; the watch's next cycle finds it.
        NewDevicePairingController asking(fresh.services(), [] {});
        asking.start();
        // Wait for the request to reach the server before releasing the holder; otherwise the
        // released cycle could look too early and find nothing.
        QTRY_VERIFY(server.key_request(idText(kNewDevice)).has_value());
        // The new list names the holder again beside the new device, whose name carries the
        // markup.
        server.set_devices(Value::array(
            {Value::object({{"id", idText(kHolder)}, {"name", "Desk"}, {"status", "active"}}),
             Value::object({{"id", idText(kNewDevice)},
                            {"name", remoteName.toStdString()},
                            {"status", "active"}})}));
        // Ends the holder's held wait and lets its watch run on.
        holder.release.finish();
        QTRY_COMPARE(controller.phase(), QStringLiteral("confirm"));
        QQuickItem* name = scene.item(QStringLiteral("pairing.approval.request.name"));
        QTRY_VERIFY(name->isVisible());
        // The tag has to appear literally within the label, which proves it was not interpreted.
        QVERIFY(name->property("text").toString().contains(remoteName));
        QCOMPARE(name->property("textFormat").toInt(), 0);  // Text.PlainText
        // Both sides must show the same fingerprint, since comparing them is how the user
        // recognises the device.
        QCOMPARE(scene.item(QStringLiteral("pairing.approval.request.fingerprint"))
                     ->property("text")
                     .toString(),
                 asking.fingerprint());
        QVERIFY(!code->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("pairing-approval-confirm")));
        // The listener notices incoming connections only through the event loop, so events are
        // processed before checking that there are none.
        QCoreApplication::processEvents();
        QVERIFY(!images.hasPendingConnections());

        QVERIFY(clickItem(scene, "pairing.approval.approve"));
        QTRY_COMPARE(controller.phase(), QStringLiteral("sent"));
        QTRY_VERIFY(scene.item(QStringLiteral("pairing.approval.sent"))->isVisible());
        QCOMPARE(scene.item(QStringLiteral("pairing.approval.close"))->property("text").toString(),
                 QStringLiteral("Done"));
        // The key is stored under the new device's id, where that device polls for it.
        QVERIFY(server.key_transfer(idText(kNewDevice)).has_value());
        QVERIFY(scene.shoot(QStringLiteral("pairing-approval-sent")));
        QVERIFY(clickItem(scene, "pairing.approval.close"));
        QTRY_COMPARE(scene.window()->property("dones").toInt(), 1);

        // Releases the new device's wait, so its next poll picks up the transfer and completes the
        // pairing.
        fresh.release.finish();
        QTRY_COMPARE(asking.phase(), QStringLiteral("paired"));
    }
};

QTEST_MAIN(PairingSceneTest)
#include "pairing_scene_test.moc"
