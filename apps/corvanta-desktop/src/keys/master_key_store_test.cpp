/*
 * Checks the key service against in-memory stores, then against files in a temporary folder, and
 * finally the file store by itself. The fake store can be told to fail chosen reads or writes. A
 * harness owns two fakes, the current user and the environment name, and hands out services whose
 * callbacks look at that state live, so a test can switch user or environment between two calls on
 * one service. Most checks seed items, run an operation and compare what is stored afterwards as
 * sorted text.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <map>

#include "keys/master_key_store.hpp"
#include "keys/secret_store.hpp"

using namespace corvanta::desktop;

namespace {

// An in-memory store with the keyring's names; reads and writes of listed names fail.
class MasterKeyFakeStore final : public SecretStore {
  public:
    // Open to the tests, which seed items here and look at them without going through read() or
    // write().
    std::map<QString, QByteArray> items;
    QStringList failReads;
    QStringList failWrites;
    // Counts successful writes only; a refused write returns before the increment.
    int writes = 0;

    QString itemName(QStringView baseName, const QString& userSuffix) const override {
        return userSuffix.isEmpty() ? baseName.toString()
                                    : baseName.toString() + QLatin1Char('.') + userSuffix;
    }
    // The failure list is checked before the lookup, so a listed name fails whether or not it is
    // stored. An unlisted name that is missing is a success holding none, which the service treats
    // quite differently from an error.
    KeyStoreResult<std::optional<SecretBytes>> read(const QString& name) override {
        if (failReads.contains(name)) {
            return std::unexpected(
                KeyDerivationError::storage(QStringLiteral("keyring load failed: 4")));
        }
        const auto it = items.find(name);
        if (it == items.end()) {
            return std::optional<SecretBytes>();
        }
        return std::optional<SecretBytes>(SecretBytes::fromByteArray(it->second));
    }
    // A refused write leaves the old value in place, which the tests rely on when they compare the
    // items after a failure.
    KeyStoreResult<void> write(const QString& name, const SecretBytes& bytes) override {
        if (failWrites.contains(name)) {
            return std::unexpected(
                KeyDerivationError::storage(QStringLiteral("keyring store failed: 7")));
        }
        ++writes;
        items[name] = bytes.toByteArray();
        return {};
    }
    void remove(const QString& name) override { items.erase(name); }

    QStringList dump() const {
        QStringList out;
        for (const auto& [name, value] : items) {
            out << name + QLatin1Char('=') + QString::fromLatin1(value.toHex());
        }
        // The map is ordered by name alone, but the expected lists are sorted as whole lines. The
        // two differ: '.' sorts before '=', so "com.corvanta.masterKey.aaaa..." comes before
        // "com.corvanta.masterKey=4c", although the shorter name is first in the map.
        out.sort();
        return out;
    }
};

// Written in capitals while the suffix below is in lower case, so a service that kept the id's
// spelling as given here would miss the seeded items.
const QUuid kMasterKeyUser = QUuid(QStringLiteral("{AAAAAAAA-2222-3333-4444-555555555555}"));
const QString kMasterKeySuffix = QStringLiteral("aaaaaaaa-2222-3333-4444-555555555555");
const QString kMasterKeyLegacy = QStringLiteral("com.corvanta.masterKey");
// Built from the two constants above, which must stay ahead of it: globals of one file are
// initialised in the order they are written.
const QString kMasterKeyOwn = kMasterKeyLegacy + QLatin1Char('.') + kMasterKeySuffix;
// Spelled out instead of calling legacyOwnerMarkerName(), so a change to the stored name makes
// these tests fail.
const QString kMasterKeyMarker =
    QStringLiteral("com.corvanta.legacyKeyOwner.com.corvanta.masterKey");

// Gives the same form as a line of dump(): the value "L" under the legacy name becomes
// "com.corvanta.masterKey=4c".
QString masterKeyEntry(const QString& name, const QByteArray& value) {
    return name + QLatin1Char('=') + QString::fromLatin1(value.toHex());
}

// The service's callbacks hold a pointer to this object, so it must outlive each service it hands
// out and must not be moved meanwhile. With `user` left empty the service sees a signed-out
// device.
struct MasterKeyHarness {
    std::shared_ptr<MasterKeyFakeStore> keyring = std::make_shared<MasterKeyFakeStore>();
    std::shared_ptr<MasterKeyFakeStore> files = std::make_shared<MasterKeyFakeStore>();
    std::optional<QUuid> user;
    QString environment = QStringLiteral("Production");
    int clears = 0;

    KeyDerivationService service(bool developmentBuild = false) {
        KeyDerivationService::Dependencies deps;
        deps.environmentName = [this] { return environment; };
        deps.signedInUserId = [this] { return user; };
        deps.clearEncryptionKeys = [this] { ++clears; };
        deps.keyring = keyring;
        deps.files = files;
        deps.developmentBuild = developmentBuild;
        return KeyDerivationService(std::move(deps));
    }
};

}  // namespace

class MasterKeyStoreTest : public QObject {
    Q_OBJECT
  private slots:
    // Each row gives the items before, the names that fail, the expected answer and the items
    // after. One-byte values are enough because load() does not check lengths; only
    // loadMasterKey() does.
    void loadAndLegacyTakeover_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("before");  // name=hex
        QTest::addColumn<QStringList>("failReads");
        QTest::addColumn<QStringList>("failWrites");
        QTest::addColumn<QString>("expected");  // hex of the bytes, "none" or the error text
        QTest::addColumn<QStringList>("after");

        const QByteArray legacy("L");
        const QByteArray own("A");
        const QString legacyItem = masterKeyEntry(kMasterKeyLegacy, legacy);
        const QString ownItem = masterKeyEntry(kMasterKeyOwn, own);
        const QString takenOver = masterKeyEntry(kMasterKeyOwn, legacy);
        const QString markerMine = masterKeyEntry(kMasterKeyMarker, kMasterKeySuffix.toUtf8());
        const QString markerOther =
            masterKeyEntry(kMasterKeyMarker, QByteArray("bbbbbbbb-2222-3333-4444-555555555555"));
        // The bytes 0xff and 0xfe never occur in valid UTF-8, so decoding reports an error and the
        // marker is ignored.
        const QString markerGarbled = masterKeyEntry(kMasterKeyMarker, QByteArray("\xff\xfe"));
        const QString legacyHex = QString::fromLatin1(legacy.toHex());
        const QStringList none;

        QTest::newRow("signed out reads the legacy item, takes nothing over")
            << false << QStringList{legacyItem} << none << none << legacyHex
            << QStringList{legacyItem};
        QTest::newRow("signed out, nothing stored")
            << false << none << none << none << QStringLiteral("none") << none;
        // The answer is "A", hex 41. No marker appears either, since the load ends before it looks
        // at the legacy item.
        QTest::newRow("own item wins over the legacy one")
            << true << QStringList{legacyItem, ownItem} << none << none
            << QString::fromLatin1(own.toHex()) << QStringList{legacyItem, ownItem};
        // The legacy item stays after the takeover, so three items are expected: the original, the
        // user's copy and the marker.
        QTest::newRow("unowned legacy item is taken over and marked")
            << true << QStringList{legacyItem} << none << none << legacyHex
            << QStringList{legacyItem, takenOver, markerMine};
        QTest::newRow("marker naming this user allows the takeover")
            << true << QStringList{legacyItem, markerMine} << none << none << legacyHex
            << QStringList{legacyItem, takenOver, markerMine};
        // The answer is none rather than an error, and nothing is copied.
        QTest::newRow("marker naming another user blocks it")
            << true << QStringList{legacyItem, markerOther} << none << none
            << QStringLiteral("none") << QStringList{legacyItem, markerOther};
        // The takeover then overwrites the garbled marker with this user's id.
        QTest::newRow("marker that is not UTF-8 does not block it")
            << true << QStringList{legacyItem, markerGarbled} << none << none << legacyHex
            << QStringList{legacyItem, takenOver, markerMine};
        // Only reading the marker fails here. Writing it still works, so the other user's id is
        // replaced by this one's.
        QTest::newRow("marker that cannot be read does not block it")
            << true << QStringList{legacyItem, markerOther} << QStringList{kMasterKeyMarker} << none
            << legacyHex << QStringList{legacyItem, takenOver, markerMine};
        // The entry ends in a bare "=", which the test turns back into an item that exists with
        // zero bytes.
        QTest::newRow("empty legacy item is none")
            << true << QStringList{masterKeyEntry(kMasterKeyLegacy, QByteArray())} << none << none
            << QStringLiteral("none")
            << QStringList{masterKeyEntry(kMasterKeyLegacy, QByteArray())};
        // The legacy item is there and readable, yet the error wins: a failed own read must not
        // start a takeover.
        QTest::newRow("own read failure is returned")
            << true << QStringList{legacyItem} << QStringList{kMasterKeyOwn} << none
            << QStringLiteral("Key storage error: keyring load failed: 4")
            << QStringList{legacyItem};
        QTest::newRow("legacy read failure is returned")
            << true << QStringList{legacyItem} << QStringList{kMasterKeyLegacy} << none
            << QStringLiteral("Key storage error: keyring load failed: 4")
            << QStringList{legacyItem};
        // With no marker left behind, a later load can try the takeover again.
        QTest::newRow("failed copy writes no marker")
            << true << QStringList{legacyItem} << none << QStringList{kMasterKeyOwn}
            << QStringLiteral("Key storage error: keyring store failed: 7")
            << QStringList{legacyItem};
        // The caller still gets the bytes, because the user's copy was written before the marker
        // failed.
        QTest::newRow("failed marker write keeps the copy and the bytes")
            << true << QStringList{legacyItem} << none << QStringList{kMasterKeyMarker} << legacyHex
            << QStringList{legacyItem, takenOver};
    }

    void loadAndLegacyTakeover() {
        QFETCH(bool, signedIn);
        QFETCH(QStringList, before);
        QFETCH(QStringList, failReads);
        QFETCH(QStringList, failWrites);
        QFETCH(QString, expected);
        QFETCH(QStringList, after);

        MasterKeyHarness h;
        if (signedIn) {
            h.user = kMasterKeyUser;
        }
        for (const QString& entry : before) {
            // Splits at the first '=', which none of the names contain. An empty right-hand side
            // gives an empty value.
            const qsizetype eq = entry.indexOf(QLatin1Char('='));
            h.keyring->items[entry.left(eq)] = QByteArray::fromHex(entry.mid(eq + 1).toLatin1());
        }
        h.keyring->failReads = failReads;
        h.keyring->failWrites = failWrites;
        if (failWrites.contains(kMasterKeyMarker)) {
            // Qt Test fails a test when an announced message never arrives, so this also checks
            // that the warning is logged. It is announced only for the row whose marker write
            // fails.
            QTest::ignoreMessage(
                QtWarningMsg,
                "[KeyStore] Legacy key taken over; its owner marker could not be written");
        }

        const auto loaded = h.service().load(KeyStoreItem::masterKey);
        QString got;
        if (!loaded) {
            got = QString::fromStdString(loaded.error().display());
        } else if (!*loaded) {
            got = QStringLiteral("none");
        } else {
            got = QString::fromLatin1((*loaded)->toByteArray().toHex());
        }
        QCOMPARE(got, expected);
        // Rows list their items in reading order, while dump() returns them sorted.
        after.sort();
        QCOMPARE(h.keyring->dump(), after);
    }

    void masterKeyOfAnotherLengthIsAbsent_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("present");
        QTest::newRow("32 bytes") << 32 << true;
        QTest::newRow("31 bytes") << 31 << false;
        QTest::newRow("33 bytes") << 33 << false;
        // Unlike an empty legacy item, an empty own item is returned by load() as present. It is
        // the length check in loadMasterKey() that turns it into none, with a warning that names 0
        // bytes.
        QTest::newRow("empty") << 0 << false;
    }

    void masterKeyOfAnotherLengthIsAbsent() {
        QFETCH(int, length);
        QFETCH(bool, present);
        MasterKeyHarness h;
        h.user = kMasterKeyUser;
        // Seeded under the user's own name, so the load finds it at once and no takeover or marker
        // is involved.
        h.keyring->items[kMasterKeyOwn] = QByteArray(length, '\x42');
        if (!present) {
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(QStringLiteral("[KeyStore] Stored master key has %1 "
                                                           "bytes, not 32; treating it as absent")
                                                .arg(length)));
        }
        const auto loaded = h.service().loadMasterKey();
        QVERIFY(loaded);
        QCOMPARE(loaded->has_value(), present);
        if (present) {
            QCOMPARE((*loaded)->toByteArray(), QByteArray(32, '\x42'));
        }
    }

    void storeWritesTheSignedInUsersItem() {
        MasterKeyHarness h;
        auto service = h.service();
        const SecretBytes first = SecretBytes::fromByteArray(QByteArray(32, '\x01'));
        const SecretBytes second = SecretBytes::fromByteArray(QByteArray(32, '\x02'));
        // Nobody is signed in yet, so the key goes under the legacy name.
        QVERIFY(service.storeMasterKey(first));
        QCOMPARE(h.keyring->dump(),
                 QStringList{masterKeyEntry(kMasterKeyLegacy, first.toByteArray())});

        // The same service picks up the new user on its next call, without being built again.
        h.user = kMasterKeyUser;
        QVERIFY(service.storeMasterKey(first));
        QVERIFY(service.storeMasterKey(second));
        QCOMPARE(h.keyring->items[kMasterKeyOwn], second.toByteArray());

        h.keyring->failWrites = QStringList{kMasterKeyOwn};
        const auto failed = service.storeMasterKey(first);
        QVERIFY(!failed);
        QCOMPARE(failed.error().display(),
                 std::string("Key storage error: keyring store failed: 7"));
        // The failed store must leave the second key as it was, not remove or shorten it.
        QCOMPARE(h.keyring->items[kMasterKeyOwn], second.toByteArray());
    }

    void removeKeysDeletesOnlyThatUsersItems() {
        MasterKeyHarness h;
        // Someone else is signed in, which shows that the argument decides whose items go, not the
        // current user.
        h.user =
            QUuid(QStringLiteral("{bbbbbbbb-2222-3333-4444-555555555555}"));  // not the one removed
        const QString salt = QStringLiteral("com.corvanta.salt.") + kMasterKeySuffix;
        h.keyring->items = {{kMasterKeyOwn, "k"},
                            {salt, "s"},
                            {kMasterKeyLegacy, "L"},
                            {kMasterKeyMarker, kMasterKeySuffix.toUtf8()}};
        auto service = h.service();
        service.removeKeys(kMasterKeyUser);
        // The user's key and salt are gone, while the legacy item and its marker remain. The list
        // is written in the sorted order of dump(), "legacyKeyOwner" before "masterKey".
        QCOMPARE(h.keyring->dump(),
                 (QStringList{masterKeyEntry(kMasterKeyMarker, kMasterKeySuffix.toUtf8()),
                              masterKeyEntry(kMasterKeyLegacy, "L")}));
        QCOMPARE(h.clears, 1);
        service.removeKeys(kMasterKeyUser);  // nothing left: still clears the keys in memory
        QCOMPARE(h.clears, 2);
    }

    void backEndChoice_data() {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<bool>("developmentBuild");
        QTest::addColumn<bool>("files");
        // The development flag is on here, so this row shows that the flag alone does not select
        // files.
        QTest::newRow("production") << QStringLiteral("Production") << true << false;
        QTest::newRow("localhost in a development build")
            << QStringLiteral("Localhost") << true << true;
        QTest::newRow("localhost in a release build")
            << QStringLiteral("Localhost") << false << false;
        QTest::newRow("unknown name") << QStringLiteral("Staging") << true << false;
        QTest::newRow("other case") << QStringLiteral("localhost") << true << false;
    }

    void backEndChoice() {
        QFETCH(QString, environment);
        QFETCH(bool, developmentBuild);
        QFETCH(bool, files);
        QCOMPARE(keyStoreUsesFiles(environment, developmentBuild), files);

        // The environment is read by every operation, never cached.
        MasterKeyHarness h;
        auto service = h.service(developmentBuild);
        // Set after the service was built: a service that had remembered "Production" would fail
        // the "Localhost" row in a development build.
        h.environment = environment;
        QVERIFY(service.storeMasterKey(SecretBytes(32)));
        // Both counters are checked, so a key written to both stores would be noticed.
        QCOMPARE(h.files->writes, files ? 1 : 0);
        QCOMPARE(h.keyring->writes, files ? 0 : 1);
    }

    // The file back end of a development build: the same takeover over files with their names.
    void fileBackEndTakesOverTheLegacyFile() {
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        auto files = std::make_shared<FileSecretStore>(scratch.path());
        // Seeds the legacy file under the name the file store gives an item without a user.
        QVERIFY(files->write(QStringLiteral("devkey-com.corvanta.masterKey.bin"),
                             SecretBytes::fromByteArray(QByteArray(32, '\x5a'))));
        std::optional<QUuid> user = kMasterKeyUser;
        KeyDerivationService::Dependencies deps;
        deps.environmentName = [] { return QStringLiteral("Localhost"); };
        // Captured by reference, so assigning `user` further down signs in somebody else for the
        // same service.
        deps.signedInUserId = [&user] { return user; };
        deps.keyring = std::make_shared<MasterKeyFakeStore>();
        deps.files = files;
        deps.developmentBuild = true;
        KeyDerivationService service(std::move(deps));

        const auto loaded = service.loadMasterKey();
        QVERIFY(loaded && *loaded);
        QCOMPARE((*loaded)->toByteArray(), QByteArray(32, '\x5a'));
        QStringList names = QDir(scratch.path()).entryList(QDir::Files);
        names.sort();
        // The marker has neither the "devkey-" prefix nor the ".bin" ending, because its name is
        // not made by itemName(). The other two names differ only by the user's id.
        QCOMPARE(names,
                 (QStringList{
                     QStringLiteral("com.corvanta.legacyKeyOwner.com.corvanta.masterKey"),
                     QStringLiteral(
                         "devkey-aaaaaaaa-2222-3333-4444-555555555555-com.corvanta.masterKey.bin"),
                     QStringLiteral("devkey-com.corvanta.masterKey.bin")}));
        QFile marker(
            scratch.filePath(QStringLiteral("com.corvanta.legacyKeyOwner.com.corvanta.masterKey")));
        QVERIFY(marker.open(QIODevice::ReadOnly));
        QCOMPARE(marker.readAll(), kMasterKeySuffix.toUtf8());

        // Another user of the device finds the legacy file owned.
        user = QUuid(QStringLiteral("{bbbbbbbb-2222-3333-4444-555555555555}"));
        // This user has no file of their own, so the load reaches the legacy file, reads
        // "aaaaaaaa-..." in the marker, finds it differs from "bbbbbbbb-..." and answers none.
        const auto other = service.loadMasterKey();
        QVERIFY(other && !*other);

        service.removeKeys(kMasterKeyUser);
        names = QDir(scratch.path()).entryList(QDir::Files);
        names.sort();
        // Only the first user's copy is deleted; the legacy file and its marker remain.
        QCOMPARE(names,
                 (QStringList{QStringLiteral("com.corvanta.legacyKeyOwner.com.corvanta.masterKey"),
                              QStringLiteral("devkey-com.corvanta.masterKey.bin")}));
    }

    void fileStoreKeepsPrivateFiles() {
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString folder = scratch.path() + QStringLiteral("/keys");
        QVERIFY(QDir().mkpath(folder));
        // Starts the folder at mode 0705, open to others, so that the check for 0700 below proves
        // the store tightened it.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther));
        FileSecretStore files(folder);
        const QString name = files.itemName(u"com.corvanta.masterKey", kMasterKeySuffix);
        QCOMPARE(name,
                 QStringLiteral(
                     "devkey-aaaaaaaa-2222-3333-4444-555555555555-com.corvanta.masterKey.bin"));
        QCOMPARE(files.itemName(u"com.corvanta.salt", QString()),
                 QStringLiteral("devkey-com.corvanta.salt.bin"));

        const auto missing = files.read(name);
        // A missing file is a success without a value, not an error.
        QVERIFY(missing && !*missing);

        QVERIFY(files.write(name, SecretBytes::fromByteArray("first")));
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &before),
                 0);
        // The mask drops the file type bits that st_mode also carries and keeps the permission
        // bits.
        QCOMPARE(before.st_mode & 07777, mode_t(0600));
        struct stat folderInfo {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &folderInfo), 0);
        QCOMPARE(folderInfo.st_mode & 07777, mode_t(0700));

        // A replace is a rename over the old file: a new inode, nothing left beside it.
        QVERIFY(files.write(name, SecretBytes::fromByteArray("second")));
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &after),
                 0);
        QVERIFY(after.st_ino != before.st_ino);
        QCOMPARE(after.st_mode & 07777, mode_t(0600));
        // Hidden files are listed too, so a temporary file left behind under a dot name would show
        // up.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{name});
        const auto read = files.read(name);
        QVERIFY(read && *read);
        QCOMPARE((*read)->toByteArray(), QByteArray("second"));

        files.remove(name);
        // The second call finds nothing to delete and must cope with that quietly.
        files.remove(name);
        QVERIFY(QDir(folder).isEmpty());

        QFile big(folder + QStringLiteral("/big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // Makes 65,537 bytes, one more than 64 KiB. Reading it must give an error, not a shortened
        // value or none.
        big.write(QByteArray(64 * 1024 + 1, 'x'));
        big.close();
        const auto refused = files.read(QStringLiteral("big.bin"));
        QVERIFY(!refused);
        // Only the start of the text is compared, which leaves the reason after it open.
        QVERIFY(
            refused.error().display().starts_with("Key storage error: Dev key file read failed: "));
    }
};

QTEST_GUILESS_MAIN(MasterKeyStoreTest)
#include "master_key_store_test.moc"
