#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QPromise>
#include <QTest>

#include "account/pairing_device_testutil.hpp"
#include "account/sync_key_manager.hpp"
#include "pairing/pairing_screens.hpp"

using namespace corvanta::desktop;
using corvanta_base::json::Value;
using corvanta_core::provider_http::testing::FakeResponse;

namespace {

const QUuid kHolder = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid kNewDevice = QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"));

const auto idText = testing::pairingIdText;

// One device of the account: its session, its key holder, a master-key store in memory and
// the key its encryption service was given. Waits between cycles hold until `release`.
struct Device : testing::PairingDevice {
    using PairingDevice::PairingDevice;

    PairingScreenServices services() {
        PairingScreenServices s;
        s.account = rig.manager.get();
        s.keys = &keys;
        s.keyHomes = keyHomes;
        s.wait = waitUntilReleased();
        return s;
    }
};

const std::vector<std::uint8_t> kMasterKey(32, 0x5a);

// The account's devices as the cloud lists them: the holder and the new device.
void listBoth(Device& holder) {
    holder.rig.server.set_devices(Value::array(
        {Value::object({{"id", idText(kHolder)}, {"name", "Desk"}, {"status", "active"}}),
         Value::object({{"id", idText(kNewDevice)}, {"name", "Laptop"}, {"status", "active"}})}));
    const FakeResponse code = FakeResponse::json(
        Value::object({{"code", "482913"}, {"device_id", idText(kHolder)}, {"expires_in", 300}}));
    holder.rig.server.http().script("/account/devices/" + idText(kHolder) + "/pairing-code",
                                    {code, code, code});
}

}  // namespace

class PairingScreensTest : public QObject {
    Q_OBJECT

  private slots:
    // The holder's key lives only in its store (as after start-up): it is taken from there.
    // The request shows the fingerprint the new device shows; once approved, the new device
    // installs and stores the same key and calls back once.
    void approvedDeviceIsUnlocked() {
        Device holder(QString(), kHolder);
        Device fresh(holder.rig.base, kNewDevice);
        listBoth(holder);
        holder.keyHomes->setStored(SecretBytes(kMasterKey));
        int paired = 0;
        NewDevicePairingController asking(fresh.services(), [&] { ++paired; });
        HolderPairingController sending(holder.services());

        asking.start();
        QTRY_COMPARE(asking.phase(), QStringLiteral("waiting"));
        QTRY_VERIFY(!asking.fingerprint().isEmpty());
        QTRY_VERIFY(holder.rig.server.key_request(idText(kNewDevice)).has_value());

        sending.open();
        QTRY_COMPARE(sending.phase(), QStringLiteral("confirm"));
        QCOMPARE(sending.pairingCode(), QStringLiteral("482913"));
        QVERIFY(!sending.qrCode().isNull());
        QCOMPARE(sending.requestName(), QStringLiteral("Laptop"));
        QCOMPARE(sending.requestFingerprint(), asking.fingerprint());
        QVERIFY(!holder.rig.server.key_transfer(idText(kNewDevice)));

        sending.approve();
        QTRY_COMPARE(sending.phase(), QStringLiteral("sent"));
        QCOMPARE(sending.sentTo(), QStringLiteral("Laptop"));
        QVERIFY(holder.keys.cachedKey().has_value());

        fresh.release.finish();
        QTRY_COMPARE(asking.phase(), QStringLiteral("paired"));
        QCOMPARE(paired, 1);
        const std::optional<SecretBytes> stored = fresh.keyHomes->stored();
        const std::optional<SecretBytes> installed = fresh.keyHomes->installed();
        QVERIFY(stored && installed);
        QVERIFY(std::ranges::equal(stored->bytes(), kMasterKey));
        QVERIFY(std::ranges::equal(installed->bytes(), kMasterKey));
        QVERIFY(fresh.keys.cachedKey() == holder.keys.cachedKey());
    }

    // Declining sends nothing and keeps watching; closing while a device asks ends the watch
    // without sending; the new device's cancel leaves nothing installed.
    void declinedOrClosedSendsNothing() {
        Device holder(QString(), kHolder);
        Device fresh(holder.rig.base, kNewDevice);
        listBoth(holder);
        holder.keys.store(SyncMasterKey::fromRawKey(kMasterKey).value());
        int paired = 0;
        NewDevicePairingController asking(fresh.services(), [&] { ++paired; });
        auto sending = std::make_unique<HolderPairingController>(holder.services());

        asking.start();
        QTRY_VERIFY(holder.rig.server.key_request(idText(kNewDevice)).has_value());
        sending->open();
        QTRY_COMPARE(sending->phase(), QStringLiteral("confirm"));
        sending->decline();
        QCOMPARE(sending->phase(), QStringLiteral("waiting"));
        QCOMPARE(sending->requestName(), QString());

        // A new watch asks again about a device declined in an earlier one.
        sending->open();
        QTRY_COMPARE(sending->phase(), QStringLiteral("confirm"));
        sending->close();
        QCOMPARE(sending->phase(), QStringLiteral("idle"));
        QCOMPARE(sending->pairingCode(), QString());
        // Asking again, then gone with the question open.
        sending->open();
        QTRY_COMPARE(sending->phase(), QStringLiteral("confirm"));
        sending.reset();
        holder.release.finish();
        QTest::qWait(50);
        QVERIFY(!holder.rig.server.key_transfer(idText(kNewDevice)));

        asking.cancel();
        QCOMPARE(asking.phase(), QStringLiteral("idle"));
        fresh.release.finish();
        QTest::qWait(50);
        QCOMPARE(paired, 0);
        QVERIFY(!fresh.keyHomes->stored() && !fresh.keyHomes->installed() &&
                !fresh.keys.cachedKey());
    }

    // A key sent after the new device stopped waiting is not installed there.
    void cancelledRequestInstallsNothing() {
        Device holder(QString(), kHolder);
        Device fresh(holder.rig.base, kNewDevice);
        listBoth(holder);
        holder.keys.store(SyncMasterKey::fromRawKey(kMasterKey).value());
        int paired = 0;
        NewDevicePairingController asking(fresh.services(), [&] { ++paired; });
        HolderPairingController sending(holder.services());
        asking.start();
        QTRY_VERIFY(holder.rig.server.key_request(idText(kNewDevice)).has_value());
        sending.open();
        QTRY_COMPARE(sending.phase(), QStringLiteral("confirm"));
        sending.approve();
        QTRY_COMPARE(sending.phase(), QStringLiteral("sent"));

        const auto polls = [&] {
            return holder.rig.sent("/account/devices/" + idText(kNewDevice) + "/key-transfer");
        };
        QTRY_COMPARE(polls(), std::size_t{1});
        asking.cancel();
        fresh.release.finish();
        QTest::qWait(100);
        // It stopped at its wait: the transfer waiting at the cloud is not fetched.
        QCOMPARE(polls(), std::size_t{1});
        QCOMPARE(asking.phase(), QStringLiteral("idle"));
        QCOMPARE(paired, 0);
        QVERIFY(!fresh.keyHomes->stored() && !fresh.keyHomes->installed() &&
                !fresh.keys.cachedKey());
    }

    // What each side shows when its first step fails.
    void failuresShowTheirMessage() {
        {
            // No key held or stored: no code is asked for.
            Device holder(QString(), kHolder);
            listBoth(holder);
            HolderPairingController sending(holder.services());
            sending.open();
            QTRY_COMPARE(sending.phase(), QStringLiteral("failed"));
            QCOMPARE(sending.errorMessage(), QString::fromLatin1(HolderPairingController::kNoKey));
            QCOMPARE(holder.rig.sent("/account/devices/" + idText(kHolder) + "/pairing-code"),
                     std::size_t{0});
        }
        {
            Device holder(QString(), kHolder);
            holder.keyHomes->setStored(SecretBytes(kMasterKey));
            holder.rig.server.http().script("/account/devices/" + idText(kHolder) + "/pairing-code",
                                            {FakeResponse::status(500)});
            HolderPairingController sending(holder.services());
            sending.open();
            QTRY_COMPARE(sending.phase(), QStringLiteral("failed"));
            QCOMPARE(sending.errorMessage(), QStringLiteral("Failed to generate pairing code"));
        }
        {
            Device fresh(QString(), kNewDevice);
            fresh.rig.server.http().script(
                "/account/devices/" + idText(kNewDevice) + "/key-request",
                {FakeResponse::status(500)});
            NewDevicePairingController asking(fresh.services(), [] {});
            asking.start();
            QTRY_COMPARE(asking.phase(), QStringLiteral("failed"));
            QVERIFY2(asking.errorMessage().startsWith(QStringLiteral("Pairing failed: ")),
                     qPrintable(asking.errorMessage()));
        }
    }
};

QTEST_GUILESS_MAIN(PairingScreensTest)
#include "pairing_screens_test.moc"
