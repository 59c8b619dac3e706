/*
 * Pins what callers of the key service depend on: the info texts, the derived bytes, what is
 * cached after an install or a clear, and sealing that is bound to one purpose and one master key.
 * Cases that need keys build their own local service, so nothing carries over from one to the
 * next. Within a case the order matters: before a master key is installed, and again after the
 * keys are cleared, calls have to answer notInitialized. The process-wide instance is only asked
 * for its address.
 */
#include <QTest>
#include <thread>
#include <vector>

#include "keys/encryption_service.hpp"

using namespace corvanta::desktop;

namespace {

// Gives 32 bytes counting up from the argument: 0 yields 00..1f and 100 yields 64..83 in hex. Two
// starts therefore mean two different master keys, and the same start repeats the same one. The
// cast wraps past 255, which happens only for starts above 224.
SecretBytes encryptionTestKey(std::uint8_t first) {
    SecretBytes key(32);
    for (std::size_t i = 0; i < 32; ++i) {
        key.mutableBytes()[i] = static_cast<std::uint8_t>(first + i);
    }
    return key;
}

// The plain copy is wiped once its hex text exists; the hex itself stays in ordinary memory, which
// is fine only for fixed test keys.
QByteArray encryptionKeyHex(const SecretBytes& key) {
    QByteArray bytes = key.toByteArray();
    const QByteArray hex = bytes.toHex();
    wipe(bytes);
    return hex;
}

}  // namespace

class EncryptionServiceTest : public QObject {
    Q_OBJECT

  private slots:
    // The raw values are the derivations' info texts, so they must never change.
    void purposeRawValues() {
        QCOMPARE(keyPurposeRawValue(KeyPurpose::database), QStringLiteral("database"));
        QCOMPARE(keyPurposeRawValue(KeyPurpose::sync), QStringLiteral("sync"));
        QCOMPARE(keyPurposeRawValue(KeyPurpose::oauth), QStringLiteral("oauth"));
        QCOMPARE(keyPurposeRawValue(KeyPurpose::backup), QStringLiteral("backup"));
    }

    void withoutMasterKeyNothingIsDerived() {
        EncryptionService service;
        QVERIFY(!service.isInitialized());
        // The text matters as well as the kind here, because display() is what the user gets to
        // read.
        const auto sealed = service.encrypt("x", KeyPurpose::oauth);
        QVERIFY(!sealed.has_value());
        QCOMPARE(sealed.error().display(),
                 std::string("Encryption service not initialized. Please log in."));
        QCOMPARE(service.deriveKey(KeyPurpose::sync).error().kind,
                 EncryptionErrorKind::notInitialized);
        // Forty bytes is more than the 28 that the envelope adds, so the missing master key has to
        // be the reason for the refusal, not the length.
        QCOMPARE(service.decrypt(QByteArray(40, 'x'), KeyPurpose::sync).error().kind,
                 EncryptionErrorKind::notInitialized);
        // Refused calls must not leave an entry behind, or a later key could meet a stale one in
        // the cache.
        QVERIFY(service.cachedPurposes().isEmpty());
    }

    // HKDF-SHA256 of the key 00..1f without salt, the raw value as info, 32 bytes (computed
    // with OpenSSL's command line).
    void purposeKeysAreFixedToTheByte_data() {
        // The purpose travels through the table as an int and is cast back in the test; the type
        // in QFETCH has to match the column's type.
        QTest::addColumn<int>("purpose");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("sync")
            << int(KeyPurpose::sync)
            << QByteArray("e34a40ef71a0c709d3aee5ad7f4336976df9ed4cf536ff4dd0c628689673d63d");
        QTest::newRow("database") << int(KeyPurpose::database)
                                  << QByteArray(
                                         "14ea1491970f0ea4f932fb5cf1077426344"
                                         "33d1e96490a7f9922d140cb1fbf54");
        QTest::newRow("oauth")
            << int(KeyPurpose::oauth)
            << QByteArray("c6a03a2df1a724257975a5645f1e0419e8e48d41b06694e545504e1e756a6ac2");
    }
    void purposeKeysAreFixedToTheByte() {
        QFETCH(int, purpose);
        QFETCH(QByteArray, hex);
        EncryptionService first;
        EncryptionService second;
        first.setMasterKey(encryptionTestKey(0));
        second.setMasterKey(encryptionTestKey(0));
        const auto key = first.deriveKey(static_cast<KeyPurpose>(purpose));
        QVERIFY(key.has_value());
        QCOMPARE(encryptionKeyHex(*key), hex);
        // A second instance with the same master key must reach the same bytes, so nothing
        // particular to one instance may enter the derivation.
        QVERIFY(*second.deriveKey(static_cast<KeyPurpose>(purpose)) == *key);
    }

    void installingDerivesSyncAndDatabaseAhead() {
        EncryptionService service;
        service.setMasterKey(encryptionTestKey(0));
        QVERIFY(service.isInitialized());
        // The order is that of the enumeration, database before sync, whichever of the two was
        // derived first.
        QCOMPARE(service.cachedPurposes(),
                 (QList<KeyPurpose>{KeyPurpose::database, KeyPurpose::sync}));
        // Not derived ahead, so the first call has to compute it; the repeated call must give the
        // same bytes. Backup differs although the master key is the same, because its info text
        // differs.
        const auto oauth = service.deriveKey(KeyPurpose::oauth);
        QVERIFY(oauth.has_value());
        QVERIFY(*service.deriveKey(KeyPurpose::oauth) == *oauth);
        QVERIFY(!(*service.deriveKey(KeyPurpose::backup) == *oauth));
        // Two keys from the install plus oauth and backup on demand make four; the repeated oauth
        // call adds none.
        QCOMPARE(service.cachedPurposes().size(), 4);
    }

    void aNewMasterKeyReplacesEveryPurposeKey() {
        EncryptionService service;
        service.setMasterKey(encryptionTestKey(0));
        // A copy of its own, so that it can still be compared after the install below has dropped
        // the cached key.
        const SecretBytes oldOauth = *service.deriveKey(KeyPurpose::oauth);
        service.setMasterKey(encryptionTestKey(100));
        // Oauth was cached a moment ago and is gone now; only the two purposes derived ahead are
        // back, from the new master key.
        QCOMPARE(service.cachedPurposes(),
                 (QList<KeyPurpose>{KeyPurpose::database, KeyPurpose::sync}));
        QVERIFY(!(*service.deriveKey(KeyPurpose::oauth) == oldOauth));
    }

    void sealsAndOpensPerPurpose() {
        EncryptionService service;
        service.setMasterKey(encryptionTestKey(0));
        const QByteArray plaintext = "provider tokens";
        const auto sealed = service.encrypt(plaintext, KeyPurpose::oauth);
        QVERIFY(sealed.has_value());
        // The envelope adds 28 bytes: the 15 bytes of this text become 43.
        QCOMPARE(sealed->size(), plaintext.size() + 28);
        QCOMPARE(service.decrypt(*sealed, KeyPurpose::oauth).value(), plaintext);

        // Another device of the account with the same master key opens it.
        EncryptionService other;
        other.setMasterKey(encryptionTestKey(0));
        QCOMPARE(other.decrypt(*sealed, KeyPurpose::oauth).value(), plaintext);

        // The right master key with the wrong purpose has to end in an error, never in garbled
        // plaintext.
        const auto wrongPurpose = service.decrypt(*sealed, KeyPurpose::sync);
        QVERIFY(!wrongPurpose.has_value());
        QCOMPARE(wrongPurpose.error().kind, EncryptionErrorKind::decryptionFailed);
        // One byte less than the envelope's 28 bytes of overhead, so this cannot be a sealed value
        // even of empty data.
        const auto tooShort = service.decrypt(QByteArray(27, 'x'), KeyPurpose::oauth);
        QVERIFY(!tooShort.has_value());
        QVERIFY(
            QString::fromStdString(tooShort.error().display()).startsWith("Decryption failed: "));
    }

    // Signing out wipes the keys: the next account's engines never get the previous one's.
    void signOutWipesTheKeys() {
        EncryptionService service;
        service.setMasterKey(encryptionTestKey(0));
        const auto sealed = service.encrypt("first account", KeyPurpose::oauth);
        QVERIFY(sealed.has_value());
        service.clearKeys();
        QVERIFY(!service.isInitialized());
        QVERIFY(service.cachedPurposes().isEmpty());
        // The sync key was cached by the install, so this answer shows that a cleared service does
        // not go on serving derived keys.
        QCOMPARE(service.deriveKey(KeyPurpose::sync).error().kind,
                 EncryptionErrorKind::notInitialized);
        QCOMPARE(service.decrypt(*sealed, KeyPurpose::oauth).error().kind,
                 EncryptionErrorKind::notInitialized);

        service.setMasterKey(encryptionTestKey(100));
        QCOMPARE(service.cachedPurposes(),
                 (QList<KeyPurpose>{KeyPurpose::database, KeyPurpose::sync}));
        // The kind changes from notInitialized to decryptionFailed: there is a key again, but it
        // belongs to another master key.
        QCOMPARE(service.decrypt(*sealed, KeyPurpose::oauth).error().kind,
                 EncryptionErrorKind::decryptionFailed);
        QCOMPARE(service.decrypt(*service.encrypt("second", KeyPurpose::oauth), KeyPurpose::oauth)
                     .value(),
                 QByteArray("second"));
    }

    // Backup is not derived ahead, so the eight threads can meet on an empty cache slot. The test
    // compares the results and does not count derivations.
    void concurrentCallersShareOneDerivation() {
        EncryptionService service;
        service.setMasterKey(encryptionTestKey(0));
        // Sized before the threads start: each thread writes its own element, and the vector never
        // reallocates under them.
        std::vector<SecretBytes> keys(8);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            threads.emplace_back(
                [&service, &keys, i] { keys[i] = *service.deriveKey(KeyPurpose::backup); });
        }
        // Joining comes before the checks because QVERIFY returns on failure, and destroying a
        // thread that is still joinable ends the process. It also makes the written keys visible
        // to this thread.
        for (auto& t : threads) {
            t.join();
        }
        for (const auto& key : keys) {
            QVERIFY(key == keys.front());
        }
    }

    void oneServiceForTheProcess() {
        QVERIFY(&EncryptionService::shared() == &EncryptionService::shared());
    }
};

// Runs with a QCoreApplication and so needs no display. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(EncryptionServiceTest)
#include "encryption_service_test.moc"
