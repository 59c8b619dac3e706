/*
 * Runs LocalDataService and CorvantaCoreBootstrap against real database files: opening and closing
 * an account, file modes, unusable and damaged files, the model lookup, purging, clearing and sync
 * resets. The usual path is options(), connect as kAnn, seedChannels, start a log capture, call
 * one operation, then compare the log lines and the stored rows. Many tests share one data folder
 * and so the same kAnn database, whose rows outlive a single test; each therefore writes the rows
 * it counts on again. Tests that spoil files use folders of their own.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <optional>

#include "models/uuid_text.hpp"
#include "store/core_bootstrap.hpp"
#include "store/local_data_service.hpp"
#include "store/local_data_service_testutil.hpp"
#include "store/store_testutil.hpp"

#include <sys/stat.h>
#include <unistd.h>

using namespace corvanta::desktop;
namespace core = corvanta_core;

namespace {

// The id has letters in it, so the lower-case form in the file name and the upper-case form in the
// log lines differ and both can be checked.
const QUuid kAnn = *parseUuid(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
const QUuid kBo = *parseUuid(QStringLiteral("ffeeddcc-bbaa-4988-8766-554433221100"));
const std::string kConnection = "c0c0c0c0-0000-4000-8000-000000000001";
const std::string kSource = "50505050-0000-4000-8000-000000000001";
const std::string kChannelA = "a0a0a0a0-0000-4000-8000-000000000001";
const std::string kChannelB = "b0b0b0b0-0000-4000-8000-000000000002";
// The clock that options() hands to the service, in seconds since the epoch. A fixed time lets
// updated_at values and the stamp in a damaged file's name be compared exactly.
constexpr double kNow = 1'800'000'000.0;

// Gives 0 when the file cannot be looked up, so a missing file fails a comparison with 0600 or
// 0700 instead of passing.
mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return 0;
    }
    // Drops the file type bits, so a folder and a plain file can both be compared with bare
    // permission bits.
    return st.st_mode & 0777;
}

// Serves as the row that is written and, in the sync reset test, as the row that is expected back.
// state, last_sync_at and next_sync_at hold values so that clearing them can be seen; the other
// fields are there to show they are left alone.
core::Channel channelRow(const std::string& id, const std::string& name) {
    core::Channel c;
    c.id = id;
    c.connection_id = kConnection;
    c.source_id = kSource;
    c.capability = "email";
    c.name = name;
    c.external_id = name;
    c.enabled = false;
    c.metadata = R"({"color":"teal"})";
    c.state = R"({"lastError":"x"})";
    c.last_sync_at = 100;
    c.next_sync_at = 200;
    c.created_at = 1;
    c.updated_at = 2;
    return c;
}

// With no channel given the message belongs to none. Only updatedAt varies by age; timestamp and
// created_at stay at 10, so a purge that went by either of them would wrongly remove a row deleted
// exactly at the cutoff.
core::Message messageRow(const std::string& id, std::optional<std::string> channel,
                         const std::string& status, double updatedAt) {
    core::Message m;
    m.id = id;
    m.channel_id = std::move(channel);
    m.title = "t";
    m.status = status;
    m.timestamp = 10;
    m.created_at = 10;
    m.updated_at = updatedAt;
    m.source_id = kSource;
    return m;
}

std::string uuidNumber(int n) {
    return QStringLiteral("00000000-0000-4000-8000-%1")
        .arg(n, 12, 10, QLatin1Char('0'))
        .toStdString();
}

}  // namespace

class LocalDataServiceTest : public QObject {
    Q_OBJECT

    // Made by initTestCase rather than with the object: `-functions` and `-help` end the program
    // before any test, and the folder would be left behind.
    std::optional<QTemporaryDir> dir_;
    // Shared by every service made through options(), so events pile up across tests. The
    // lifecycle test counts exactly six and therefore has to run before any other test that
    // connects with these options; it clears the list when done.
    std::shared_ptr<testing::RecordingAccountStorageEvents> storageEvents_ =
        std::make_shared<testing::RecordingAccountStorageEvents>();

    // Reads dir_, which is empty until initTestCase has run. Tests that need a separate folder or
    // hook change the returned copy.
    LocalDataService::Options options() {
        LocalDataService::Options o;
        o.bootstrap.dataDirectory = dir_->path() + QStringLiteral("/Data");
        o.bootstrap.resourceDirectories = {dir_->path() + QStringLiteral("/resources")};
        o.storageEvents = storageEvents_;
        o.now = [] { return kNow; };
        return o;
    }

    // A connected service with one connection and the channels A and B.
    void seedChannels(const LocalDataService& service) {
        // The service must be connected, since its core handle is dereferenced here. Source,
        // connection and channels are written in that order because each names the one before it
        // by id. They are upserts, so seeding a shared database again puts channels that were
        // reset earlier back to their starting values.
        const core::StorageHandle& db = *service.core();
        core::Source source;
        source.id = kSource;
        source.name = "Mail";
        source.slug = "mail";
        QVERIFY(db.upsert_source(source).has_value());
        core::Connection connection;
        connection.id = kConnection;
        connection.user_id = uuidLower(kAnn).toStdString();
        connection.source_id = kSource;
        connection.name = "Work";
        QVERIFY(db.upsert_connection(connection).has_value());
        QVERIFY(db.upsert_channel(channelRow(kChannelA, "A")).has_value());
        QVERIFY(db.upsert_channel(channelRow(kChannelB, "B")).has_value());
    }

  private slots:
    void initTestCase() { dir_.emplace(); }
    // Runs before each test function; when it fails, Qt Test does not run that function.
    void init() { QVERIFY(dir_->isValid()); }

    void theDefaultDataFolderIsPrivateUnderTheAppDataLocation() {
        const QString expected =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/Data";
        QCOMPARE(CorvantaCoreBootstrap::dataDirectory(), expected);
        QCOMPARE(CorvantaCoreBootstrap::databasePath(expected, kAnn),
                 expected + "/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d.sqlite");
        // Made without options(), so this service works under the platform's application data
        // location, not in dir_, and its events do not reach storageEvents_.
        LocalDataService service;
        service.connect(kAnn);
        QVERIFY(service.isConnected());
        QCOMPARE(modeOf(expected), mode_t(0700));
        QCOMPARE(modeOf(service.databasePath(kAnn)), mode_t(0600));
        service.disconnect();
    }

    void connectionLifecycleLogsAndHooks() {
        LocalDataService service(options());
        testing::StoreLogCapture logs;
        // The count belongs to the process, not to one service, and the previous test has already
        // opened a database. Later values are therefore compared relative to this one.
        const std::int64_t before = LocalDataService::storageOpenCount();
        const QString annPath = service.databasePath(kAnn);

        service.connect(kAnn);
        QVERIFY(service.isConnected());
        QVERIFY(service.activityWriter() != nullptr);
        QCOMPARE(service.currentUserId(), std::optional<QUuid>(kAnn));
        QCOMPARE(LocalDataService::storageOpenCount(), before + 1);
        // The same user again: the open handle is kept, the count does not move and just one line
        // is logged.
        service.connect(kAnn);
        QCOMPARE(LocalDataService::storageOpenCount(), before + 1);
        // Another user closes the first database and opens a second. The first null user then
        // closes that one and logs that there is no user; the second null user only logs; the
        // final disconnect finds nothing open and adds no line. That makes the seven lines below.
        service.connect(kBo);
        service.connect(std::nullopt);
        service.connect(std::nullopt);
        service.disconnect();

        const QString connected =
            "[LocalDataService] Connected to database (StorageHandle open #%1, should stay at 1) "
            "at %2";
        QCOMPARE(logs.lines(),
                 (QStringList{
                     connected.arg(before + 1).arg(annPath),
                     "[LocalDataService] Database already connected for user "
                     "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D",
                     "[LocalDataService] Disconnected from database",
                     connected.arg(before + 2).arg(service.databasePath(kBo)),
                     "[LocalDataService] Disconnected from database",
                     "[LocalDataService] No user ID provided, skipping database connection",
                     "[LocalDataService] No user ID provided, skipping database connection",
                 }));
        QVERIFY(!service.isConnected());
        QVERIFY(!service.core() && !service.activityWriter() && !service.currentUserId());

        // The MCP start and stop run on the main thread after the calls, in their order; the
        // stop of the first account comes before the start of the next.
        QTRY_VERIFY(storageEvents_->seen().count(QStringLiteral("scope closed")) == 2);
        QTRY_VERIFY(storageEvents_->seen().size() == 6);
        QStringList mainThread;
        const QStringList events = storageEvents_->seen();
        const QList<QThread*> threads = storageEvents_->threads();
        for (qsizetype i = 0; i < events.size(); ++i) {
            // A "scope closed" event comes from another thread and may fall anywhere among the
            // others. It is checked for its thread and kept out of the ordered list.
            if (events[i] != QLatin1String("scope closed")) {
                QCOMPARE(threads[i], QThread::currentThread());
                mainThread.push_back(events[i]);
            } else {
                QVERIFY(threads[i] != QThread::currentThread());
            }
        }
        storageEvents_->clear();
        QCOMPARE(mainThread, (QStringList{"opened", "closed", "opened", "closed"}));
    }

    void aFailedOpenLeavesTheServiceDisconnected() {
        // The data folder's place is taken by a file.
        LocalDataService::Options o = options();
        o.bootstrap.dataDirectory = dir_->path() + "/taken";
        QFile taken(o.bootstrap.dataDirectory);
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();
        LocalDataService service(o);
        testing::StoreLogCapture logs;
        const std::int64_t before = LocalDataService::storageOpenCount();
        service.connect(kAnn);
        QVERIFY(!service.isConnected());
        QVERIFY(!service.currentUserId().has_value());
        // An open that fails is not counted.
        QCOMPARE(LocalDataService::storageOpenCount(), before);
        QCOMPARE(logs.lines().size(), qsizetype(1));
        QVERIFY2(logs.lines().front().startsWith(
                     "[LocalDataService] FAILED to open CorvantaCore.StorageHandle: storage open "
                     "failed: "),
                 qPrintable(logs.lines().front()));
        // Nothing to let go of: no line.
        service.disconnect();
        QCOMPARE(logs.lines().size(), qsizetype(1));
    }

    // An account database file that is there but is not this user's plain, writable file is
    // neither opened nor set aside nor taken for a new account: the service stays closed,
    // says what is wrong with the file (once, through the hook) and leaves it as it was.
    void unusableDatabaseFiles_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("told");  // what the problem says after the path; empty: opens
        QTest::newRow("absent: a new account") << "absent" << QString();
        QTest::newRow("this user's database") << "usable" << QString();
        QTest::newRow("immutable") << "immutable"
                                   << "cannot be written";
        QTest::newRow("read-only") << "read-only"
                                   << "cannot be written";
        QTest::newRow("another user's") << "foreign"
                                        << "belongs to another user";
        QTest::newRow("a link") << "link"
                                << "is not a plain file (it is a link)";
        QTest::newRow("a folder") << "folder"
                                  << "is not a plain file (it is a folder)";
    }
    // Each row builds a real database, alters its file, then connects a new service. For a file
    // that must be refused, the mode, owner, modification time and content are compared from
    // before to after.
    void unusableDatabaseFiles() {
        QFETCH(QString, state);
        QFETCH(QString, told);
        // No single run covers every row. Root is needed to set the immutable flag or change the
        // owner, while the read-only row needs an ordinary user, because root is not held back by
        // permission bits.
        const bool root = ::geteuid() == 0;
        if ((state == u"foreign" || state == u"immutable") && !root) {
            QSKIP("changing a file's owner or immutable flag needs root");
        }
        if (state == u"read-only" && root) {
            QSKIP("root writes a read-only file all the same");
        }
        LocalDataService::Options o = options();
        o.bootstrap.dataDirectory = dir_->path() + QStringLiteral("/files-") + state;
        const auto notices = std::make_shared<testing::RecordingDatabaseProblemNotices>();
        o.problemNotices = notices;
        // A reference into the shared recorder, so notices that arrive later show up here.
        const QStringList& problems = notices->problems;
        QString path;
        if (state != u"absent") {
            LocalDataService first(o);
            path = first.databasePath(kAnn);
            first.connect(kAnn);
            QVERIFY(first.isConnected());
            seedChannels(first);
            first.disconnect();
        }
        {
            // Never connected: it only works out the path, which the absent state has not obtained
            // above, and so creates no file.
            LocalDataService probe(o);
            path = probe.databasePath(kAnn);
        }
        const QByteArray name = QFile::encodeName(path);
        if (state == u"immutable") {
            QCOMPARE(QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}), 0);
        } else if (state == u"read-only") {
            QCOMPARE(::chmod(name.constData(), 0400), 0);
        } else if (state == u"foreign") {
            QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
        } else if (state == u"link" || state == u"folder") {
            // The real database stays beside the path. A service that followed the link would find
            // a perfectly good file there, so a refusal must come from the link itself.
            QVERIFY(QFile::rename(path, path + QStringLiteral(".real")));
            if (state == u"link") {
                QVERIFY(QFile::link(path + QStringLiteral(".real"), path));
            } else {
                QVERIFY(QDir().mkdir(path));
            }
        }
        // An immutable file cannot be deleted, so the temporary folder could not be cleared away.
        // The guard also runs when a failing check returns early.
        const auto unmark = qScopeGuard([&] {
            if (state == u"immutable") {
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
            }
        });
        struct stat before {};
        // lstat describes a link itself rather than its target, so replacing the link would be
        // noticed.
        const bool existed = ::lstat(name.constData(), &before) == 0;
        // For a link this reads the target's bytes. A folder or an absent file cannot be opened
        // and gives an empty array, which the later reading must match in the same way.
        const QByteArray bytes = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();

        LocalDataService service(o);
        service.connect(kAnn);
        // Lets calls queued to this thread run before the notices are looked at.
        QCoreApplication::processEvents();
        if (told.isEmpty()) {
            QVERIFY(service.isConnected());
            QVERIFY(!service.openProblem());
            QVERIFY(problems.isEmpty());
            return;
        }
        QVERIFY(!service.isConnected());
        QVERIFY(service.openProblem());
        QVERIFY2(service.openProblem()->startsWith(path) && service.openProblem()->contains(told),
                 qPrintable(*service.openProblem()));
        // Exactly one notice, with the same text that openProblem() gives.
        QCOMPARE(problems, QStringList{*service.openProblem()});
        // Nothing of the file changed, and nothing was set aside beside it.
        struct stat after {};
        QVERIFY(existed);
        QCOMPARE(::lstat(name.constData(), &after), 0);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        QFile again(path);
        QCOMPARE(again.open(QIODevice::ReadOnly) ? again.readAll() : QByteArray(), bytes);
        QCOMPARE(QDir(o.bootstrap.dataDirectory)
                     .entryList({QStringLiteral("*.damaged-*")}, QDir::AllEntries)
                     .size(),
                 0);
    }

    // A damaged database is found (at the open, or by the first read that meets the damage),
    // told once through the hook, and its file kept: set aside under a stamped name with a
    // new database opened in its place, or, while it is still the open one, marked damaged.
    void damagedDatabases_data() {
        QTest::addColumn<QString>("damage");
        // The store's read failure as SQLite words it for a damaged page of an open file.
        QTest::newRow("a read meets a damaged page") << QStringLiteral("read");
        QTest::newRow("header zeroed") << QStringLiteral("header");
        QTest::newRow("cut in half") << QStringLiteral("truncated");
        // 64 KiB of random bytes over the pages of the message table, the header left whole:
        // the file opens, and the reads that reach those pages fail.
        QTest::newRow("random bytes mid-file") << QStringLiteral("random");
    }
    void damagedDatabases() {
        QFETCH(QString, damage);
        LocalDataService::Options o = options();
        // Each kind of damage gets its own folder, since the row leaves a broken or set-aside file
        // behind.
        o.bootstrap.dataDirectory = dir_->path() + QStringLiteral("/damaged-") + damage;
        const auto notices = std::make_shared<testing::RecordingDatabaseProblemNotices>();
        o.problemNotices = notices;
        const QList<DatabaseDamage>& told = notices->damages;
        QString path;
        {
            LocalDataService service(o);
            path = service.databasePath(kAnn);
            service.connect(kAnn);
            QVERIFY(service.isConnected());
            seedChannels(service);
            const std::string body(2000, 'b');
            // Two thousand previews of 2000 bytes come to about 4,000,000 bytes, well over the 2
            // MiB checked below. Message data then fills the middle of the file, where the random
            // bytes and the cut are meant to land.
            for (int i = 0; i < 2000; ++i) {
                core::Message m = messageRow(uuidNumber(i), kChannelA, "pending", kNow);
                m.preview = body;
                QVERIFY(service.core()->upsert_message(m).has_value());
            }
            QCOMPARE(service.totalMessageCount(), qint64(2000));
            // The service lets go before the file is altered. SQLite moves its write-ahead log
            // into the main file when the last connection closes, so the size and bytes taken next
            // cover the messages.
            service.disconnect();
        }
        QFile file(path);
        const qint64 size = file.size();
        QVERIFY(size > 2 * 1024 * 1024);
        // ReadWrite keeps the present content; WriteOnly alone would empty the file.
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (damage == QLatin1String("read")) {
            // Left whole: the read below reports the damage.
        } else if (damage == QLatin1String("header")) {
            // SQLite recognises its files by the text at the very start, so zeroing the first 4096
            // bytes makes this one no longer look like a database.
            QCOMPARE(file.write(QByteArray(4096, '\0')), qint64(4096));
        } else if (damage == QLatin1String("random")) {
            QByteArray noise(64 * 1024, Qt::Uninitialized);
            // A fixed seed gives the same noise in every run, so a failure can be repeated.
            QRandomGenerator random(117);
            // fillRange counts 32-bit words, not bytes: 65536 / 4 = 16384 of them.
            random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
            // Rounds the middle of the file down to a multiple of 4096. For a size of 5,000,000
            // the half is 2,500,000 and the write starts at 610 * 4096 = 2,498,560.
            QVERIFY(file.seek(size / 2 / 4096 * 4096));
            QCOMPARE(file.write(noise), qint64(noise.size()));
        } else {
            QVERIFY(file.resize(size / 2));
        }
        file.close();
        const QByteArray damaged = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();

        testing::StoreLogCapture logs;
        LocalDataService service(o);
        service.connect(kAnn);
        QVERIFY(service.isConnected());
        // Reads go on failing (or find the new, empty database); the damage is told once. These
        // are what the inbox reads first.
        (void)service.fetchMessages({});
        (void)service.totalMessageCount();
        (void)service.fetchInboxThreads({});
        (void)service.inboxThreadCounts(Instant{kNow});
        if (damage == QLatin1String("read")) {
            // A locked database is a failure but not damage, so it must raise no notice. The two
            // malformed errors after it must raise one between them.
            LocalDataService::noteStoreFailure(QStringLiteral("storage error: database is locked"));
            for (int i = 0; i < 2; ++i) {
                LocalDataService::noteStoreFailure(
                    QStringLiteral("storage error: database disk image is malformed"));
            }
        }
        QTRY_COMPARE(told.size(), qsizetype(1));
        // An empty setAsideAs means the damaged file is still the open one and the service is
        // marked damaged. Otherwise the file was renamed and a new database stands in its place.
        // The test accepts either outcome and checks what belongs to it.
        if (told.front().setAsideAs.isEmpty()) {
            QVERIFY(service.isDamaged());
            QVERIFY(databaseDamageNotice(told.front()).contains(QStringLiteral("Reset & Resync")));
        } else {
            // 1,800,000,000 s is 2027-01-15 08:00:00 UTC.
            QCOMPARE(told.front().setAsideAs,
                     QFileInfo(path).fileName() + QStringLiteral(".damaged-20270115-080000"));
            QFile kept(QFileInfo(path).dir().filePath(told.front().setAsideAs));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            // The renamed file must hold the damaged bytes exactly, since it is all that is left
            // of the user's data.
            QCOMPARE(kept.readAll(), damaged);
            QVERIFY(!service.isDamaged());
            QCOMPARE(service.totalMessageCount(), qint64(0));
            QVERIFY(databaseDamageNotice(told.front()).contains(told.front().setAsideAs));
        }
        // The open and the reads say so in the log, not only as failed reads.
        QVERIFY(logs.lines().join('\n').contains(QStringLiteral("damaged")));
        // One more turn of the event loop, so that a second notice waiting in the queue would be
        // counted.
        QTest::qWait(0);
        QCOMPARE(told.size(), qsizetype(1));
        // The reset's first step: the open file's damage can be set aside too.
        if (service.isDamaged()) {
            // The service lets go of the file before it is renamed. The reconnect then finds
            // nothing at the path and starts an empty, undamaged database.
            service.disconnect();
            const QString aside = LocalDataService::setDamagedFilesAside(
                path, QDateTime::fromSecsSinceEpoch(qint64(kNow), QTimeZone::utc()));
            QVERIFY(aside.endsWith(QStringLiteral(".damaged-20270115-080000")));
            QVERIFY(!QFile::exists(path) && QFile::exists(aside));
            service.connect(kAnn);
            QVERIFY(service.isConnected() && !service.isDamaged());
            QCOMPARE(service.totalMessageCount(), qint64(0));
        }
    }

    void existingFilesAreMadePrivate() {
        LocalDataService::Options o = options();
        // Earlier tests may have made this folder with mode 0700 already; the chmod loosens it so
        // that connecting has something to tighten.
        QVERIFY(QDir().mkpath(o.bootstrap.dataDirectory));
        QVERIFY(::chmod(QFile::encodeName(o.bootstrap.dataDirectory).constData(), 0755) == 0);
        LocalDataService service(o);
        const QString path = service.databasePath(kAnn);
        QFile old(path);
        // WriteOnly truncates, so a database left by an earlier test becomes an empty file. SQLite
        // takes a zero-length file for a new database, and the connect below succeeds.
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);

        service.connect(kAnn);
        QVERIFY(service.isConnected());
        seedChannels(service);  // a write, so the journal files exist
        QCOMPARE(modeOf(o.bootstrap.dataDirectory), mode_t(0700));
        // Checked while still connected, because SQLite normally removes the -wal and -shm files
        // when the last connection closes.
        for (const QString& file : {path, path + "-wal", path + "-shm"}) {
            QVERIFY2(QFile::exists(file), qPrintable(file));
            QCOMPARE(modeOf(file), mode_t(0600));
        }
        service.disconnect();
    }

    void theEmbeddingModelIsFoundInTheStoreThenTheResources() {
        CorvantaCoreBootstrap::Options o;
        // The first folder does not exist, so the lookup has to pass over it and go on to the
        // second.
        o.resourceDirectories = {dir_->path() + "/empty", dir_->path() + "/res"};
        QVERIFY(!CorvantaCoreBootstrap::embeddingModelFiles(o).has_value());
        const QString model = dir_->path() + "/res/embed-model";
        QVERIFY(QDir().mkpath(model));
        // The files are created empty: the lookup goes by their presence, not their content.
        for (const char* name : {"model.safetensors", "tokenizer.json"}) {
            QFile f(model + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Two of three files are not a model.
        QVERIFY(!CorvantaCoreBootstrap::embeddingModelFiles(o).has_value());
        QFile config(model + "/config.json");
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.close();
        const CorvantaCoreBootstrap::EmbeddingModelFiles bundled{
            model + "/model.safetensors", model + "/tokenizer.json", model + "/config.json"};
        QCOMPARE(CorvantaCoreBootstrap::embeddingModelFiles(o), std::optional(bundled));

        // These paths do not exist on disk, yet they are returned as they are. The installed files
        // win over the bundled ones without being looked for.
        const CorvantaCoreBootstrap::EmbeddingModelFiles downloaded{"/m/w", "/m/t", "/m/c"};
        o.installedModelFiles = [&] { return std::optional(downloaded); };
        QCOMPARE(CorvantaCoreBootstrap::embeddingModelFiles(o), std::optional(downloaded));

        // With the model found, the storage opens with it and without the fallback line.
        LocalDataService::Options serviceOptions = options();
        serviceOptions.bootstrap.resourceDirectories = {dir_->path() + "/res"};
        LocalDataService service(serviceOptions);
        testing::StoreLogCapture logs;
        service.connect(kAnn);
        QVERIFY(service.isConnected());
        QCOMPARE(logs.lines().size(), qsizetype(1));
        QVERIFY(logs.lines().front().startsWith("[LocalDataService] Connected to database"));
        service.disconnect();
    }

    void operationsWithoutADatabaseDoNothing() {
        LocalDataService service(options());
        testing::StoreLogCapture logs;
        service.disconnect();
        service.migrate();
        service.purgeStaleDeletedRecords(Instant{kNow});
        service.clearUserDataTables();
        service.resetChannelSyncState();
        service.resetSyncState({kAnn});
        service.clearMessages({kAnn});
        // The capture covers all seven calls above, so a line from any one of them fails here.
        QVERIFY(logs.lines().isEmpty());
        QCOMPARE(describe(LocalDataServiceError::databaseNotConnected),
                 QStringLiteral("The local account database is not connected."));
    }

    void migrateOnlyLogs() {
        LocalDataService service(options());
        // Has to be connected: without a database migrate() logs nothing, as the previous test
        // shows.
        service.connect(kAnn);
        testing::StoreLogCapture logs;
        service.migrate();
        QCOMPARE(
            logs.lines(),
            QStringList{QStringLiteral(
                "[LocalDataService] migrate() \u2014 schema is owned by CorvantaCore (no-op)")});
        service.disconnect();
    }

    void purgeRemovesOnlyRowsDeletedBeforeTheCutoff() {
        LocalDataService service(options());
        service.connect(kAnn);
        seedChannels(service);
        const core::StorageHandle& db = *service.core();
        // 2,592,000 seconds are 30 days, which puts the cutoff at 1,797,408,000.
        const double cutoff = kNow - 2'592'000;

        // Messages: deleted a second before the cutoff goes; at the cutoff, or live, stays.
        QVERIFY(db.upsert_message(messageRow(uuidNumber(1), kChannelA, "deleted", cutoff - 1)));
        QVERIFY(db.upsert_message(messageRow(uuidNumber(2), kChannelA, "deleted", cutoff)));
        QVERIFY(db.upsert_message(messageRow(uuidNumber(3), kChannelA, "pending", cutoff - 9)));
        // Contacts, archived included.
        core::Contact contact;
        contact.id = uuidNumber(10);
        contact.status = "deleted";
        contact.is_archived = true;
        contact.updated_at = cutoff - 5;
        QVERIFY(db.upsert_contact(contact));
        // The struct is reused, so contact 11 is archived and just as old as contact 10. The
        // status alone decides that 10 goes and 11 stays.
        contact.id = uuidNumber(11);
        contact.status = "active";
        QVERIFY(db.upsert_contact(contact));
        core::ContactNote note;
        note.id = uuidNumber(20);
        note.contact_id = uuidNumber(11);
        note.user_id = uuidLower(kAnn).toStdString();
        note.content = "n";
        note.status = "deleted";
        note.updated_at = cutoff - 1;
        QVERIFY(db.upsert_contact_note(note));
        core::ContactChannel link;
        link.id = uuidNumber(30);
        link.contact_id = uuidNumber(11);
        link.channel_id = kChannelA;
        link.external_id = "p1";
        link.status = "deleted";
        link.updated_at = cutoff - 1;
        QVERIFY(db.upsert_contact_channel(link));
        core::MessageGroup group;
        group.id = uuidNumber(40);
        group.source_id = kSource;
        group.title = "g";
        group.status = "deleted";
        group.updated_at = cutoff - 1;
        QVERIFY(db.upsert_message_group(group));
        // Still "deleted" from the group before, but a second newer than the cutoff, so it stays.
        group.id = uuidNumber(41);
        group.updated_at = cutoff + 1;
        QVERIFY(db.upsert_message_group(group));

        testing::StoreLogCapture logs;
        service.purgeStaleDeletedRecords(Instant{cutoff});
        // One line for each table that lost rows, in the order the tables are purged.
        QCOMPARE(logs.lines(),
                 (QStringList{
                     "[LocalDataService] Cleaned up 1 stale records from message",
                     "[LocalDataService] Cleaned up 1 stale records from contact",
                     "[LocalDataService] Cleaned up 1 stale records from contact_note",
                     "[LocalDataService] Cleaned up 1 stale records from contact_channel",
                     "[LocalDataService] Cleaned up 1 stale records from message_group",
                 }));
        // Sorted, because the order in which the core lists rows is not under test here.
        const auto ids = [](const auto& rows) {
            QStringList out;
            for (const auto& r : rows) {
                out.push_back(QString::fromStdString(r.id).right(2));
            }
            out.sort();
            return out;
        };
        // The default filter also lists deleted messages; otherwise 02, deleted exactly at the
        // cutoff, could not be seen to have stayed.
        QCOMPARE(ids(*db.list_messages({})), (QStringList{"02", "03"}));
        core::ContactFilter everyContact;
        // The contact that is left is archived, so the filter has to ask for archived rows to find
        // it.
        everyContact.include_archived = true;
        QCOMPARE(ids(*db.list_contacts(everyContact)), QStringList{"11"});
        QCOMPARE(ids(*db.list_contact_notes({})), QStringList{});
        QCOMPARE(ids(*db.list_contact_channels({})), QStringList{});
        QCOMPARE(ids(*db.list_message_groups({})), QStringList{"41"});

        // Nothing stale left: no lines.
        logs.clear();
        service.purgeStaleDeletedRecords(Instant{cutoff});
        QVERIFY(logs.lines().isEmpty());
        service.disconnect();
    }

    void clearUserDataTablesKeepsAccountsAndChannels() {
        LocalDataService service(options());
        service.connect(kAnn);
        seedChannels(service);
        const core::StorageHandle& db = *service.core();
        QVERIFY(db.upsert_message(messageRow(uuidNumber(1), kChannelA, "pending", 1)));
        // A deleted message and, below, an archived contact are written too: clearing has to
        // remove rows that ordinary views may hide. Rows left by earlier tests in the same
        // database must go as well, or the lists would not be empty.
        QVERIFY(db.upsert_message(messageRow(uuidNumber(2), kChannelA, "deleted", 1)));
        core::Activity activity;
        activity.id = uuidNumber(5);
        activity.title = "a";
        activity.start_time = 1;
        activity.end_time = 2;
        QVERIFY(db.upsert_activity(activity));
        core::FocusSession session;
        session.id = uuidNumber(6);
        QVERIFY(db.upsert_focus_session(session));
        core::Contact contact;
        contact.id = uuidNumber(7);
        contact.is_archived = true;
        QVERIFY(db.upsert_contact(contact));

        testing::StoreLogCapture logs;
        service.clearUserDataTables();
        QCOMPARE(logs.lines(), (QStringList{"[LocalDataService] Clearing user data tables",
                                            "[LocalDataService] User data tables cleared"}));
        core::ContactFilter everyContact;
        everyContact.include_archived = true;
        QVERIFY(db.list_messages({})->empty());
        QVERIFY(db.list_activities({})->empty());
        QVERIFY(db.list_focus_sessions({})->empty());
        QVERIFY(db.list_contacts(everyContact)->empty());
        // The seeded account side is whole: both channels and their one connection.
        QCOMPARE(db.list_channels({})->size(), std::size_t(2));
        QCOMPARE(db.list_connections({})->size(), std::size_t(1));
        service.disconnect();
    }

    void resettingSyncStateClearsOnlyTheSyncPosition() {
        LocalDataService service(options());
        service.connect(kAnn);
        seedChannels(service);
        const core::StorageHandle& db = *service.core();
        // Compares the entire row, so a reset that touched the name, metadata or enabled flag
        // would fail too. A reset channel loses its state and both sync times, and its updated_at
        // becomes the service's clock time.
        const auto expectReset = [&](const std::string& id, bool reset) {
            const auto stored = db.get_channel(id);
            QVERIFY(stored.has_value());
            core::Channel expected = channelRow(id, id == kChannelA ? "A" : "B");
            if (reset) {
                expected.state.reset();
                expected.last_sync_at.reset();
                expected.next_sync_at.reset();
                expected.updated_at = kNow;
            }
            QCOMPARE(*stored, expected);
        };

        testing::StoreLogCapture logs;
        // The text is put in upper case before parsing, but a QUuid keeps no case. The lookup must
        // still match the lower-case id that is stored.
        const QUuid a = *parseUuid(QString::fromStdString(kChannelA).toUpper());
        // Three ids are asked for, the repeat included. kBo is no channel's id and A counts once
        // as reset, hence 1/3 in the log.
        service.resetSyncState({a, a, kBo});
        QCOMPARE(logs.lines(), QStringList{"[LocalDataService] Reset sync state for 1/3 channels"});
        expectReset(kChannelA, true);
        expectReset(kChannelB, false);

        logs.clear();
        // An empty list means no channels, not all of them. Resetting every channel is the
        // separate call below.
        service.resetSyncState({});
        QVERIFY(logs.lines().isEmpty());
        service.resetChannelSyncState();
        QCOMPARE(logs.lines(), (QStringList{"[LocalDataService] Resetting channel sync state",
                                            "[LocalDataService] Channel sync state reset"}));
        expectReset(kChannelA, true);
        expectReset(kChannelB, true);
        service.disconnect();
    }

    void clearMessagesOfChosenChannels() {
        LocalDataService service(options());
        service.connect(kAnn);
        seedChannels(service);
        const core::StorageHandle& db = *service.core();
        // Ids 1 to 3 are also used by earlier tests, so these upserts replace any rows left over
        // and the count below holds.
        QVERIFY(db.upsert_message(messageRow(uuidNumber(1), kChannelA, "pending", 1)));
        QVERIFY(db.upsert_message(messageRow(uuidNumber(2), kChannelB, "deleted", 1)));
        QVERIFY(db.upsert_message(messageRow(uuidNumber(3), std::nullopt, "pending", 1)));

        testing::StoreLogCapture logs;
        service.clearMessages({});
        QVERIFY(logs.lines().isEmpty());
        const QUuid a = *parseUuid(QString::fromStdString(kChannelA));
        // The logged number is the length of the list as given, so the repeated id makes it 2
        // although one channel is meant.
        service.clearMessages({a, a});
        QCOMPARE(logs.lines(), QStringList{"[LocalDataService] Cleared messages for 2 channels"});
        const auto left = db.list_messages({});
        // Message 2 on channel B, though deleted, and message 3 without a channel both remain.
        QCOMPARE(left->size(), std::size_t(2));
        for (const auto& m : *left) {
            QVERIFY(m.channel_id != std::optional<std::string>(kChannelA));
        }
        service.disconnect();
    }

    void theDrainNotifierHandsTheWakeToAWorker() {
        // Written by the worker and read by this thread, so both sides take the mutex. Both
        // variables are declared before the notifier that refers to them and are thus destroyed
        // after it.
        QThread* ranOn = nullptr;
        QMutex mutex;
        ActionQueueDrainNotifier notifier([&] {
            QMutexLocker lock(&mutex);
            ranOn = QThread::currentThread();
        });
        notifier.queued_provider_action();
        // Each poll locks just for the length of the lambda. Holding the mutex across the wait
        // would keep the worker from ever storing its thread.
        QTRY_VERIFY([&] {
            QMutexLocker lock(&mutex);
            return ranOn != nullptr;
        }());
        QMutexLocker lock(&mutex);
        QVERIFY(ranOn != QThread::currentThread());
    }
};

// Runs the tests under a QCoreApplication: there is an event loop for the waiting macros, and no
// display is needed.
QTEST_GUILESS_MAIN(LocalDataServiceTest)
#include "local_data_service_test.moc"
