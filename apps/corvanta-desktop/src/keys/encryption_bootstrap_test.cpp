/*
 * Drives the bootstrap through its outcomes with a real wrapped-key client, a fake cloud and a
 * fake key store. `BootstrapRig` ties these together and records what gets installed, so a test
 * can check the result, the store, the cloud and the running application separately. Coroutines
 * are run to their end with `QCoro::waitFor`. Tests build their own rigs, so no state passes
 * between them, but within a test the order of steps matters: later checks rely on what earlier
 * calls left behind.
 */
#include <qcoro/qcorotask.h>
#include <QTest>

#include "keys/cloud_rig_testutil.hpp"
#include "keys/encryption_bootstrap.hpp"
#include "keys/recovery_code.hpp"
#include "models/strict_base64.hpp"

using namespace corvanta::desktop;
using corvanta_base::json::Value;
using corvanta_core::cloud::testing::StoredWrap;
using BootstrapOutcomeKind = EncryptionBootstrapOutcome::Kind;

namespace {

// The device's key store: a key or none, a store that may fail, and what was stored.
class BootstrapFakeStore final : public MasterKeyStore {
  public:
    // Empty stands for a device without a key, which sends `evaluate` on to the cloud.
    std::optional<SecretBytes> key;
    bool failLoad = false;
    bool failStore = false;
    // Counts successful stores; a store refused through `failStore` leaves it unchanged.
    int stores = 0;

    KeyStoreResult<std::optional<SecretBytes>> loadMasterKey() override {
        if (failLoad) {
            return std::unexpected(
                KeyDerivationError::storage(QStringLiteral("keyring load failed: 4")));
        }
        return key;
    }
    KeyStoreResult<void> storeMasterKey(const SecretBytes& bytes) override {
        if (failStore) {
            return std::unexpected(
                KeyDerivationError::storage(QStringLiteral("keyring store failed: 7")));
        }
        ++stores;
        key = bytes;
        return {};
    }
};

// Has the full 24 characters without dashes, so it passes the length check and can be used
// directly for wrapping.
const QString kBootstrapCode = QStringLiteral("0123456789ABCDEFGHJKMNPQ");

// Member order matters: `bootstrap` is initialised from `cloud.api` and `store`, so both must come
// before it. The install callback captures `this`, which ties the rig to its address.
struct BootstrapRig {
    KeysCloudRig cloud;
    std::shared_ptr<BootstrapFakeStore> store = std::make_shared<BootstrapFakeStore>();
    std::vector<QByteArray> installed;
    EncryptionBootstrap bootstrap{EncryptionBootstrap::Dependencies{
        std::make_shared<cloud::WrappedKeyClient>(cloud.api), store,
        [this](const SecretBytes& key) { installed.push_back(key.toByteArray()); }}};

    // The account's recovery-code copy of `key`, as another device placed it.
    void placeCopy(const SecretBytes& key) {
        // Wraps with the same code the unlock tests type in, then encodes the blob as base64 text,
        // the form in which the fake server keeps it.
        const auto wrapped = RecoveryCode::wrap(key, kBootstrapCode);
        QVERIFY(wrapped);
        cloud.server.put_wrap("recovery_code",
                              StoredWrap{Value(1), encodeBase64(*wrapped).toStdString()});
    }
};

}  // namespace

class EncryptionBootstrapTest : public QObject {
    Q_OBJECT
  private slots:
    void storedKeyMakesNoCall() {
        BootstrapRig rig;
        rig.store->key = SecretBytes::fromByteArray(QByteArray(32, '\x07'));
        rig.cloud.base = QStringLiteral("http://127.0.0.1:1");  // and the network is down
        const auto outcome = QCoro::waitFor(rig.bootstrap.evaluate());
        // Success is itself evidence that the cloud was not asked: with this address a listing
        // would have failed and `evaluate` would have returned `networkFailure`.
        QVERIFY(outcome);
        QCOMPARE(outcome->kind, BootstrapOutcomeKind::ready);
        QCOMPARE(rig.installed, std::vector<QByteArray>{QByteArray(32, '\x07')});
        QVERIFY(rig.cloud.server.http().requests().empty());
    }

    void firstDeviceGetsAFreshKeyAndCode() {
        BootstrapRig rig;
        const auto first = QCoro::waitFor(rig.bootstrap.evaluate());
        // The second run gets setup again, because the first left neither a stored key nor a cloud
        // copy. Comparing the two shows that key and code are made anew per run.
        const auto second = QCoro::waitFor(rig.bootstrap.evaluate());
        QVERIFY(first && second);
        QCOMPARE(first->kind, BootstrapOutcomeKind::firstTimeSetup);
        QCOMPARE(first->masterKey.size(), std::size_t(32));
        QVERIFY(RecoveryCode::validate(first->recoveryCode));
        QVERIFY(!(first->masterKey == second->masterKey));
        QVERIFY(first->recoveryCode != second->recoveryCode);
        // These three checks cover the places a key could have leaked to before confirmation: the
        // store, the running application and the cloud.
        QCOMPARE(rig.store->stores, 0);
        QVERIFY(rig.installed.empty());
        QVERIFY(!rig.cloud.server.wrap("recovery_code"));

        // Confirming claims the copy first, then stores and installs the key.
        const auto done = QCoro::waitFor(
            rig.bootstrap.completeFirstTimeSetup(first->masterKey, first->recoveryCode));
        QVERIFY2(done, done ? "" : done.error().display().c_str());
        QCOMPARE(done->kind, BootstrapOutcomeKind::ready);
        QVERIFY(*rig.store->key == first->masterKey);
        QCOMPARE(rig.installed, std::vector<QByteArray>{first->masterKey.toByteArray()});
        const auto copy = rig.cloud.server.wrap("recovery_code");
        QVERIFY(copy);
        // Opens what the server really holds, using the displayed form in lower case as a user
        // might type it. This shows that the code on the setup screen recovers the same key.
        const auto opened =
            RecoveryCode::unwrap(*decodeStrictBase64(QString::fromStdString(copy->blob)),
                                 RecoveryCode::displayForm(first->recoveryCode).toLower());
        QVERIFY(opened && *opened == first->masterKey);
    }

    void copiesInTheCloudAskForUnlock() {
        BootstrapRig rig;
        // The blob is just a placeholder: `evaluate` lists copies without opening them, so it need
        // not be a real wrapped key.
        rig.cloud.server.put_wrap("passphrase", StoredWrap{Value(2), "AAECAw=="});
        const auto outcome = QCoro::waitFor(rig.bootstrap.evaluate());
        QVERIFY(outcome);
        QCOMPARE(outcome->kind, BootstrapOutcomeKind::unlock);
        QCOMPARE(outcome->methods.size(), 1);
        QCOMPARE(outcome->methods.front().kind, cloud::WrappedKeyKind::passphrase);
        QCOMPARE(rig.store->stores, 0);
    }

    void aLostClaimLeadsToUnlock() {
        BootstrapRig rig;
        const auto setup = QCoro::waitFor(rig.bootstrap.evaluate());
        QVERIFY(setup && setup->kind == BootstrapOutcomeKind::firstTimeSetup);
        // Placed between the evaluation and the confirmation, so the setup outcome is out of date
        // by the time its claim is sent. The claim comes back false, and the second evaluation
        // lists this copy.
        rig.placeCopy(SecretBytes::fromByteArray(QByteArray(32, '\x33')));  // another device won
        const auto outcome = QCoro::waitFor(
            rig.bootstrap.completeFirstTimeSetup(setup->masterKey, setup->recoveryCode));
        QVERIFY(outcome);
        QCOMPARE(outcome->kind, BootstrapOutcomeKind::unlock);
        QCOMPARE(outcome->methods.front().kind, cloud::WrappedKeyKind::recoveryCode);
        // The losing key must leave no trace on the device, as it would not match the key the
        // account now uses.
        QCOMPARE(rig.store->stores, 0);
        QVERIFY(rig.installed.empty());
    }

    void unlockWithTheRecoveryCode() {
        BootstrapRig rig;
        const SecretBytes key = SecretBytes::fromByteArray(QByteArray(32, '\x44'));
        rig.placeCopy(key);

        QString wrong = kBootstrapCode;
        // Changes the start from 0123 to 1123. The length is still 24, so the code gets past the
        // length check and fails when the copy is opened.
        wrong[0] = u'1';
        const auto refused = QCoro::waitFor(rig.bootstrap.unlock(wrong));
        QVERIFY(!refused);
        QCOMPARE(refused.error().recoveryCodeKind,
                 std::optional(RecoveryCodeErrorKind::unwrappingFailed));
        // The recovery code's own sentence comes first, which shows that no bootstrap prefix was
        // put before it.
        QVERIFY(refused.error().description().startsWith(
            QStringLiteral("We couldn't unlock with that recovery code.")));
        // Four characters instead of 24 fail on length. A copy must already be in the cloud for
        // this, because `unlock` fetches before it looks at the code.
        const auto tooShort = QCoro::waitFor(rig.bootstrap.unlock(QStringLiteral("0123")));
        QCOMPARE(tooShort.error().description(),
                 QStringLiteral("Recovery code is the wrong length. It should be 24 characters "
                                "(excluding dashes)."));
        QCOMPARE(rig.store->stores, 0);
        QVERIFY(rig.installed.empty());

        // Comes after two refused attempts on the same rig, so it also shows that a wrong code
        // does not use up the cloud's copy.
        const auto opened = QCoro::waitFor(
            rig.bootstrap.unlock(RecoveryCode::displayForm(kBootstrapCode).toLower()));
        QVERIFY2(opened, opened ? "" : opened.error().display().c_str());
        QVERIFY(*rig.store->key == key);
        QCOMPARE(rig.installed, std::vector<QByteArray>{key.toByteArray()});
    }

    void failuresSayWhere() {
        BootstrapRig rig;
        rig.store->failLoad = true;
        // The text is built in layers: the bootstrap's prefix, then the key store error's own
        // prefix, then the fake's message.
        QCOMPARE(QCoro::waitFor(rig.bootstrap.evaluate()).error().description(),
                 QStringLiteral(
                     "Couldn't access the keyring: Key storage error: keyring load failed: 4"));

        rig.store->failLoad = false;
        rig.cloud.base = QStringLiteral("http://127.0.0.1:1");
        const auto down = QCoro::waitFor(rig.bootstrap.evaluate());
        QVERIFY(!down);
        QCOMPARE(down.error().kind, EncryptionBootstrapErrorKind::networkFailure);
        QVERIFY(
            down.error().description().startsWith(QStringLiteral("Couldn't reach the server: ")));
        // The code is well formed and the load no longer fails, so the fetch is the one step left
        // to fail here.
        QCOMPARE(QCoro::waitFor(rig.bootstrap.unlock(kBootstrapCode)).error().kind,
                 EncryptionBootstrapErrorKind::networkFailure);

        // A store that fails after a won claim: the cloud keeps the copy, nothing is installed.
        BootstrapRig second;
        second.store->failStore = true;
        const auto setup = QCoro::waitFor(second.bootstrap.evaluate());
        QVERIFY(setup);
        const auto failed = QCoro::waitFor(
            second.bootstrap.completeFirstTimeSetup(setup->masterKey, setup->recoveryCode));
        QVERIFY(!failed);
        QCOMPARE(failed.error().description(),
                 QStringLiteral(
                     "Couldn't access the keyring: Key storage error: keyring store failed: 7"));
        // The claim went through before the store refused the key, so the copy remains and the key
        // can still be unlocked later.
        QVERIFY(second.cloud.server.wrap("recovery_code"));
        QVERIFY(second.installed.empty());

        // A key of 31 bytes is one short of 32. Wrapping refuses it before a claim is sent, so the
        // error is `wrappingFailed` even though `failStore` is still set and a copy already
        // exists.
        const auto badKey = QCoro::waitFor(
            second.bootstrap.completeFirstTimeSetup(SecretBytes(31), kBootstrapCode));
        QCOMPARE(badKey.error().recoveryCodeKind,
                 std::optional(RecoveryCodeErrorKind::wrappingFailed));
    }
};

// Provides a core application without a GUI, enough for the event loop that the waits and worker
// futures need.
QTEST_GUILESS_MAIN(EncryptionBootstrapTest)
#include "encryption_bootstrap_test.moc"
