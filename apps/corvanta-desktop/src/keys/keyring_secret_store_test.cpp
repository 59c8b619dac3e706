#include <QTest>

#include <thread>

#include "keys/master_key_store.hpp"
#include "keys/secret_store.hpp"

using namespace corvanta::desktop;

namespace {

// Runs `f` on a thread of its own: the keyring refuses the GUI thread.
template <class F>
auto keyringOffGuiThread(F f) {
    decltype(f()) result{};
    std::thread worker([&] { result = f(); });
    worker.join();
    return result;
}

}  // namespace

class KeyringSecretStoreTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        if (const QByteArray why = qgetenv("CORVANTA_KEYRING_UNAVAILABLE"); !why.isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("no unlocked keyring on a private bus here: ") +
                             QString::fromUtf8(why)));
        }
    }

    void masterKeyThroughTheRealKeyring() {
        auto keyring = std::make_shared<KeyringSecretStore>();
        KeyDerivationService::Dependencies deps;
        deps.environmentName = [] { return QStringLiteral("Production"); };
        const QUuid user = QUuid::createUuid();
        deps.signedInUserId = [user] { return std::optional<QUuid>(user); };
        deps.keyring = keyring;
        KeyDerivationService service(std::move(deps));

        const auto absent = keyringOffGuiThread([&] { return service.loadMasterKey(); });
        QVERIFY2(absent, absent ? "" : absent.error().display().c_str());
        QVERIFY(!*absent);

        const SecretBytes first = SecretBytes::fromByteArray(QByteArray(32, '\x11'));
        const SecretBytes second = SecretBytes::fromByteArray(QByteArray(32, '\x22'));
        for (const SecretBytes* key : {&first, &second}) {
            const auto stored = keyringOffGuiThread([&] { return service.storeMasterKey(*key); });
            QVERIFY2(stored, stored ? "" : stored.error().display().c_str());
            const auto loaded = keyringOffGuiThread([&] { return service.loadMasterKey(); });
            QVERIFY(loaded && *loaded);
            QVERIFY(**loaded == *key);
        }

        keyringOffGuiThread([&] {
            service.removeKeys(user);
            return 0;
        });
        const auto removed = keyringOffGuiThread([&] { return service.loadMasterKey(); });
        QVERIFY(removed && !*removed);
    }

    void guiThreadIsRefused() {
        KeyringSecretStore keyring;
        const auto read = keyring.read(QStringLiteral("com.corvanta.masterKey"));
        QVERIFY(!read);
        QCOMPARE(read.error().display(),
                 std::string("Key storage error: Keyring load refused on the GUI thread"));
    }
};

QTEST_GUILESS_MAIN(KeyringSecretStoreTest)
#include "keyring_secret_store_test.moc"
