/*
 * Runs the key service and the keyring store against a real keyring rather than a fake.
 * Environment variables set by whoever starts the program decide which tests apply: one needs an
 * unlocked keyring, one needs it to be missing, and the GUI thread check runs in either case.
 * Keyring calls that are meant to get through go to a short-lived worker thread and are waited
 * for, so each test still reads as a plain sequence of steps.
 */
#include <QDirIterator>
#include <QFile>
#include <QTest>

#include <thread>

#include "keys/master_key_store.hpp"
#include "keys/secret_store.hpp"

using namespace corvanta::desktop;

namespace {

// Runs `f` on a thread of its own: the keyring refuses the GUI thread.
template <class F>
auto keyringOffGuiThread(F f) {
    // The result is default-constructed and then assigned, so `f` has to return a value of a type
    // that allows both; void will not do. Joining before the return keeps everything captured by
    // reference alive while the worker uses it.
    decltype(f()) result{};
    std::thread worker([&] { result = f(); });
    worker.join();
    return result;
}

}  // namespace

class KeyringSecretStoreTest : public QObject {
    Q_OBJECT
  private slots:
    void masterKeyThroughTheRealKeyring() {
        if (qEnvironmentVariableIsSet("CORVANTA_KEYRING_ABSENT")) {
            QSKIP("run without an unlocked keyring");
        }
        if (const QByteArray why = qgetenv("CORVANTA_KEYRING_UNAVAILABLE"); !why.isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("no unlocked keyring on a private bus here: ") +
                             QString::fromUtf8(why)));
        }
        auto keyring = std::make_shared<KeyringSecretStore>();
        KeyDerivationService::Dependencies deps;
        deps.environmentName = [] { return QStringLiteral("Production"); };
        // A fresh random id has no item of its own in the keyring, so the first load below can
        // expect none.
        const QUuid user = QUuid::createUuid();
        deps.signedInUserId = [user] { return std::optional<QUuid>(user); };
        deps.keyring = keyring;
        KeyDerivationService service(std::move(deps));

        const auto absent = keyringOffGuiThread([&] { return service.loadMasterKey(); });
        QVERIFY2(absent, absent ? "" : absent.error().display().c_str());
        QVERIFY(!*absent);

        const SecretBytes first = SecretBytes::fromByteArray(QByteArray(32, '\x11'));
        const SecretBytes second = SecretBytes::fromByteArray(QByteArray(32, '\x22'));
        // The second round stores over the first key and must read back the new one, which shows
        // that a store replaces.
        for (const SecretBytes* key : {&first, &second}) {
            const auto stored = keyringOffGuiThread([&] { return service.storeMasterKey(*key); });
            QVERIFY2(stored, stored ? "" : stored.error().display().c_str());
            const auto loaded = keyringOffGuiThread([&] { return service.loadMasterKey(); });
            QVERIFY(loaded && *loaded);
            QVERIFY(**loaded == *key);
        }

        // The 0 is only there because the helper needs a value to hand back.
        keyringOffGuiThread([&] {
            service.removeKeys(user);
            return 0;
        });
        const auto removed = keyringOffGuiThread([&] { return service.loadMasterKey(); });
        QVERIFY(removed && !*removed);
    }

    // With no unlocked keyring (the Secret Service starts, but holds no usable collection) a
    // store fails and the key lands nowhere in plain.
    void withoutAKeyringNothingIsKept() {
        if (!qEnvironmentVariableIsSet("CORVANTA_KEYRING_ABSENT")) {
            QSKIP("run with an unlocked keyring");
        }
        KeyringSecretStore keyring;
        const QByteArray key("corvanta-plain-key-marker-0123456789");
        const auto stored = keyringOffGuiThread([&] {
            return keyring.write(QStringLiteral("com.corvanta.masterKey"),
                                 SecretBytes::fromByteArray(key));
        });
        // The failure has to be reported to the caller, not swallowed, before the search for
        // leaked bytes means anything.
        QVERIFY(!stored);
        QVERIFY(stored.error().display().starts_with("Key storage error: keyring store failed: "));
        for (const char* root :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            QDirIterator files(qEnvironmentVariable(root), QDir::Files | QDir::Hidden,
                               QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile file(files.next());
                // Files that cannot be opened are passed over; the others are searched for the
                // exact key bytes.
                if (file.open(QIODevice::ReadOnly)) {
                    QVERIFY2(!file.readAll().contains(key), qPrintable(file.fileName()));
                }
            }
        }
    }

    // The store is called directly here, without the worker, so the call comes from the
    // application's main thread and must return an error instead of "none".
    void guiThreadIsRefused() {
        KeyringSecretStore keyring;
        const auto read = keyring.read(QStringLiteral("com.corvanta.masterKey"));
        QVERIFY(!read);
        QCOMPARE(read.error().display(),
                 std::string("Key storage error: keyring load refused on the GUI thread"));
    }
};

QTEST_GUILESS_MAIN(KeyringSecretStoreTest)
#include "keyring_secret_store_test.moc"
