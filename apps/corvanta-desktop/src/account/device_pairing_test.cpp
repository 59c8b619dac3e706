#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QProcess>
#include <QPromise>
#include <QStandardPaths>
#include <QTest>

#include "account/account_rig_testutil.hpp"
#include "account/device_pairing.hpp"
#include "account/pairing_device_testutil.hpp"
#include "account/sync_key_manager.hpp"

using namespace corvanta::desktop;
using corvanta_base::json::Value;
using corvanta_core::provider_http::testing::FakeResponse;

namespace {

const QUuid kHolder = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid kNewDevice = QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"));
const QUuid kIntruder = QUuid::fromString(QStringLiteral("33333333-3333-4333-8333-333333333333"));

using testing::pairingIdText;

// One instance of the application: its account session and its pairing model. Its waits
// between cycles hold until `release` finishes; after that they pass at once.
struct PairingInstance : testing::PairingDevice {
    QList<PairingRequest> asked;
    std::function<bool(const PairingRequest&)> answer = [](const PairingRequest&) { return false; };
    std::unique_ptr<DevicePairingViewModel> model;

    PairingInstance(const QString& base, const QUuid& device) : PairingDevice(base, device) {
        DevicePairingViewModel::Dependencies deps;
        deps.account = rig.manager.get();
        deps.keys = &keys;
        deps.confirm = [this](PairingRequest request) -> QCoro::Task<bool> {
            asked.append(request);
            const bool yes = answer(request);
            co_return yes;
        };
        deps.wait = waitUntilReleased();
        model = std::make_unique<DevicePairingViewModel>(std::move(deps));
    }
    ~PairingInstance() { finishRelease(); }
};

}  // namespace

class DevicePairingTest : public QObject {
    Q_OBJECT

  private slots:
    // Two devices ask for the key; the holder's user confirms only one, and only it gets it.
    void onlyTheConfirmedDeviceReceivesTheKey() {
        PairingInstance holder(QString(), kHolder);
        const QString base = holder.rig.base;
        PairingInstance fresh(base, kNewDevice);
        PairingInstance intruder(base, kIntruder);
        auto& server = holder.rig.server;
        server.set_devices(Value::array(
            {Value::object(
                 {{"id", pairingIdText(kHolder)}, {"name", "Desk"}, {"status", "active"}}),
             Value::object(
                 {{"id", pairingIdText(kIntruder)}, {"name", "Unknown"}, {"status", "active"}}),
             Value::object(
                 {{"id", pairingIdText(kNewDevice)}, {"name", "Laptop"}, {"status", "active"}})}));
        server.http().script(
            "/account/devices/" + pairingIdText(kHolder) + "/pairing-code",
            {FakeResponse::json(Value::object({{"code", "482913"},
                                               {"device_id", pairingIdText(kHolder)},
                                               {"expires_in", 300}}))});
        const std::vector<std::uint8_t> master(32, 0x5a);
        holder.keys.store(SyncMasterKey::fromRawKey(master).value());
        holder.answer = [](const PairingRequest& r) { return r.deviceId == kNewDevice; };

        auto receiving = fresh.model->startPairing();
        auto intruding = intruder.model->startPairing();
        // A second start while one runs is ignored.
        QCoro::waitFor(fresh.model->startPairing());
        QVERIFY(QTest::qWaitFor(
            [&] {
                return server.key_request(pairingIdText(kNewDevice)) &&
                       server.key_request(pairingIdText(kIntruder));
            },
            10000));

        QCoro::waitFor(holder.model->generatePairingCode());
        QCOMPARE(holder.model->pairingCode(), QStringLiteral("482913"));
        QVERIFY(!holder.model->isWaitingForPairing());
        QCOMPARE(holder.asked.size(), 2);
        QCOMPARE(holder.asked.at(0).name, QStringLiteral("Unknown"));
        QCOMPARE(holder.asked.at(1).name, QStringLiteral("Laptop"));
        QCOMPARE(holder.asked.at(1).fingerprint.size(), 19);
        // Each request shows the holder the fingerprint its device shows its own user.
        QCOMPARE(holder.asked.at(1).fingerprint, fresh.model->requestFingerprint());
        QCOMPARE(holder.asked.at(0).fingerprint, intruder.model->requestFingerprint());
        QVERIFY(fresh.model->requestFingerprint() != intruder.model->requestFingerprint());
        QVERIFY(server.key_transfer(pairingIdText(kNewDevice)));
        QVERIFY(!server.key_transfer(pairingIdText(kIntruder)));

        fresh.release.finish();
        QCoro::waitFor(std::move(receiving));
        QVERIFY(fresh.model->pairingComplete());
        QVERIFY(fresh.keys.cachedKey() == holder.keys.cachedKey());

        intruder.release.finish();
        QCoro::waitFor(std::move(intruding));
        QVERIFY(!intruder.model->pairingComplete());
        QCOMPARE(intruder.model->errorMessage(),
                 QStringLiteral("Pairing timed out. Please try again."));
        QVERIFY(!intruder.keys.cachedKey());
    }

    void codeFailures() {
        PairingInstance holder(QString(), kHolder);
        holder.rig.server.http().script(
            "/account/devices/" + pairingIdText(kHolder) + "/pairing-code",
            {FakeResponse::json(Value::object({{"code", "1"}, {"device_id", "d"}}))});
        QCoro::waitFor(holder.model->generatePairingCode());
        QCOMPARE(holder.model->errorMessage(), QStringLiteral("Failed to generate pairing code"));
        QVERIFY(!holder.model->isGenerating() && !holder.model->isWaitingForPairing());

        QCoro::waitFor(holder.rig.manager->setDeviceId(std::nullopt));
        const std::size_t sent = holder.rig.server.http().requests().size();
        QCoro::waitFor(holder.model->generatePairingCode());
        QCOMPARE(holder.model->errorMessage(), QStringLiteral("Device not registered"));
        QCOMPARE(holder.rig.server.http().requests().size(), sent);
    }

    // The QR code reads back as the exact link, values inserted as received.
    void qrCodeDecodesToTheLink() {
        const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
        if (zbar.isEmpty()) {
            QSKIP("zbarimg (zbar-tools) is not installed");
        }
        const QString device = QStringLiteral("11111111-1111-4111-8111-111111111111");
        const QString code = QStringLiteral("48 29&13");
        QCOMPARE(pairingLink(device, code), QStringLiteral("corvanta://pair?device=") + device +
                                                QStringLiteral("&code=48 29&13"));
        const QImage image = makePairingQRCode(device, code);
        QVERIFY(!image.isNull());
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("pair.png"));
        QVERIFY(image.save(file));
        QProcess reader;
        reader.start(zbar, {QStringLiteral("--raw"), QStringLiteral("-q"), file});
        QVERIFY(reader.waitForFinished(20000));
        QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(),
                 pairingLink(device, code));
    }
};

QTEST_GUILESS_MAIN(DevicePairingTest)
#include "device_pairing_test.moc"
