/*
 * Drives ConfigurationService against a real config.json in a temporary folder, with a hand-moved
 * clock for the delayed writes and a lambda in place of the network. A test usually prepares the
 * file, builds a service from options(), changes it, moves the clock with advanceTo() and reads
 * the file back through decode(). Times given to advanceTo() count from the start of the test, not
 * from the previous call, because init() makes a new scheduler. The folder outlives the single
 * test, so init() also removes the file the test before may have left.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "live/scheduler.hpp"
#include "shell/configuration_service.hpp"

using namespace corvanta::desktop;
using namespace std::chrono_literals;
using ConfigRecord = ConfigurationService::Configuration;

namespace {

// A file that cannot be opened gives the same empty array as an empty one, so tests that care
// about existence also ask QFile::exists().
QByteArray configReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY returns from this helper alone: a failed open marks the test as failed, but the calling
// test runs on. The bytes reach the disk when `f` closes at the end of the scope.
void configWriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A record that can be told from the defaults after loading: a sync timestamp of 11 means the file
// was used, 0 that it was refused. The addresses belong to no environment, so seeing them in a
// service would mean the stored ones were taken over.
ConfigRecord configStored() {
    ConfigRecord c;
    c.environment = QStringLiteral("Production");
    c.apiURL = QStringLiteral("https://elsewhere.example");
    c.grpcURL = QStringLiteral("elsewhere.example:1");
    c.apiVersion = QStringLiteral("7");
    c.routes[QStringLiteral("mail")][QStringLiteral("list")] = {
        QStringLiteral("/mail"), {QStringLiteral("GET")}, QStringLiteral("List mail")};
    c.lastSyncTimestamp = 11;
    c.lastChangesetVersion = 22;
    c.lastExtractedDbVersion = 33;
    return c;
}

}  // namespace

class ConfigurationServiceTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The service keeps a plain pointer to this object. Each test holds its service in a local
    // variable, which is gone before init() replaces the scheduler for the next test.
    std::unique_ptr<ManualScheduler> scheduler_;

    // The build kind is set explicitly, so the results do not depend on how the test itself was
    // compiled.
    ConfigurationService::Options options(bool development = false) {
        ConfigurationService::Options o;
        o.dataDirectory = dir_.path();
        o.scheduler = scheduler_.get();
        o.developmentBuild = development;
        // Fails every request, so a test reaches no network unless it sets its own fetch.
        o.fetch = [](const HttpRequest&) -> std::expected<HttpResponse, HttpError> {
            return std::unexpected(HttpError{QStringLiteral("offline")});
        };
        return o;
    }
    QString file() const { return QDir(dir_.path()).filePath(QStringLiteral("config.json")); }
    // Runs the timers due by `t` and waits for the writes they queued.
    void advanceTo(ConfigurationService& s, std::chrono::milliseconds t) {
        // The order matters: the timer only puts the write on the persist queue, so waiting first
        // would find an empty queue, and not waiting at all would let the test look at the file
        // too early.
        scheduler_->advanceTo(t);
        s.waitForBackgroundWork();
    }

  private slots:
    void init() {
        QVERIFY(dir_.isValid());
        // The result is ignored because remove() also returns false when there is no file, as
        // before the first test.
        QFile::remove(file());
        scheduler_ = std::make_unique<ManualScheduler>();
    }

    // Three changes in one burst give one write, 0.75 s after the first, holding all three;
    // the file is private and nothing else is written later.
    void burstOfChangesGivesOneWrite() {
        ConfigurationService s(options());
        // Compares the whole record: without a file the cursors are zero, the version and routes
        // are empty, and only the two addresses are filled in.
        QCOMPARE(s.configuration(), [] {
            ConfigRecord c;
            c.apiURL = ConfigurationService::kProductionApiUrl;
            c.grpcURL = ConfigurationService::kProductionGrpcUrl;
            return c;
        }());
        // Starting without a file must not create one; only a change does.
        QVERIFY(!QFile::exists(file()));
        s.setLastSyncTimestamp(5);
        advanceTo(s, 100ms);
        s.setLastChangesetVersion(6);
        advanceTo(s, 700ms);
        s.setLastExtractedDbVersion(7);
        // The changes came at 0, 100 and 700 ms. A delay restarted by each change would end at
        // 1450 ms; counted from the first change it ends at 750 ms, so the file is still missing
        // at 749.
        advanceTo(s, 749ms);
        QVERIFY(!QFile::exists(file()));
        advanceTo(s, 750ms);
        const auto written = ConfigurationService::decode(configReadFile(file()));
        QVERIFY(written);
        QCOMPARE(written->lastSyncTimestamp, 5);
        QCOMPARE(written->lastChangesetVersion, 6);
        QCOMPARE(written->lastExtractedDbVersion, 7);
        // Masks out the read and write bits of the owner, which Qt reports a second time as those
        // of the current user. Whatever is left, such as a group, other or execute bit, fails the
        // comparison.
        QCOMPARE(QFileInfo(file()).permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFileDevice::Permissions());
        // With the file gone, a late write would show by creating it again. 5000 ms lies well past
        // 1450 ms, when a timer of the last change's own would have fired.
        QFile::remove(file());
        advanceTo(s, 5000ms);
        QVERIFY(!QFile::exists(file()));
    }

    // flush() writes at once; the timer queued earlier then finds nothing to write.
    void flushDuringTheWait() {
        ConfigurationService s(options());
        s.setLastSyncTimestamp(42);
        advanceTo(s, 300ms);
        // Writes on this thread, so the file can be read on the next line without waiting for the
        // queue.
        s.flush();
        QCOMPARE(ConfigurationService::decode(configReadFile(file()))->lastSyncTimestamp, 42);
        QFile::remove(file());
        // Passes 750 ms, when the timer of the first change is due; a second write would bring the
        // deleted file back.
        advanceTo(s, 1000ms);
        QVERIFY(!QFile::exists(file()));
        // The next change starts a new burst.
        s.setLastSyncTimestamp(43);
        // The change was made at 1000 ms, so its write is due at 1750. This also shows that the
        // timer which found nothing left the service able to schedule again.
        advanceTo(s, 1750ms);
        QCOMPARE(ConfigurationService::decode(configReadFile(file()))->lastSyncTimestamp, 43);
    }

    // A crash during the temporary write leaves a partial temporary file beside the old one:
    // the old file is read at the next launch. A write that cannot finish (here the temporary
    // path is taken by a folder) leaves the old file as it was; a finished one leaves no
    // temporary file.
    void crashDuringTheTemporaryWriteKeepsTheOldFile() {
        configWriteFile(file(), ConfigurationService::encode(configStored()));
        const QByteArray before = configReadFile(file());
        const QString temp = file() + QStringLiteral(".tmp");
        // Half of the text is no valid JSON, so a service that read the temporary file would lose
        // the stored values.
        configWriteFile(temp, before.left(before.size() / 2));
        {
            ConfigurationService s(options());
            QCOMPARE(s.lastSyncTimestamp(), 11);
            QCOMPARE(s.routes(), configStored().routes);
        }
        // Compared after the service is destroyed, so this covers its destructor too. The clock
        // never moved, so the rewrite with derived addresses that a kept file gets has not run,
        // and destruction must not write it either.
        QCOMPARE(configReadFile(file()), before);

        // The partial file has to go first, since mkdir() fails when the name is taken.
        QVERIFY(QFile::remove(temp));
        QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("config.json.tmp")));
        {
            ConfigurationService s(options());
            // Zero differs from the stored 11, so a write that got through would change the bytes
            // compared below.
            s.setLastSyncTimestamp(0);
            s.flush();
        }
        QCOMPARE(configReadFile(file()), before);

        // rmdir() removes only an empty folder, so this also shows that the failed write put
        // nothing into it.
        QVERIFY(QDir(dir_.path()).rmdir(QStringLiteral("config.json.tmp")));
        ConfigurationService s(options());
        s.setLastSyncTimestamp(0);
        s.flush();
        QCOMPARE(ConfigurationService::decode(configReadFile(file()))->lastSyncTimestamp, 0);
        QVERIFY(!QFile::exists(temp));
    }

    // What a file on disk turns into at load: undecodable files are deleted and the defaults
    // apply; stored addresses are never used; Localhost only in development builds.
    void loadTable_data() {
        // `bytes` is the file before launch and `development` the build kind; the other columns
        // are what the service must show afterwards. `kept` tells whether the file survives
        // loading.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("development");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("apiURL");
        QTest::addColumn<QString>("grpcURL");
        QTest::addColumn<qint64>("cursor");

        const QByteArray good = ConfigurationService::encode(configStored());
        QTest::newRow("production")
            << good << false << true << "Production" << ConfigurationService::kProductionApiUrl
            << ConfigurationService::kProductionGrpcUrl << qint64(11);
        QTest::newRow("truncated") << good.left(good.size() / 2) << false << false << "Production"
                                   << ConfigurationService::kProductionApiUrl
                                   << ConfigurationService::kProductionGrpcUrl << qint64(0);
        QTest::newRow("not json") << QByteArray("\xff\xfe garbage") << false << false
                                  << "Production" << ConfigurationService::kProductionApiUrl
                                  << ConfigurationService::kProductionGrpcUrl << qint64(0);
        // One missing key refuses the whole file: the sync timestamp is still present as 11, yet 0
        // is expected.
        QJsonObject missing = QJsonDocument::fromJson(good).object();
        missing.remove(QStringLiteral("lastExtractedDbVersion"));
        QTest::newRow("missing key") << QJsonDocument(missing).toJson() << false << false
                                     << "Production" << ConfigurationService::kProductionApiUrl
                                     << ConfigurationService::kProductionGrpcUrl << qint64(0);
        // A number stored as text is refused, not converted.
        QJsonObject wrongType = QJsonDocument::fromJson(good).object();
        wrongType.insert(QStringLiteral("lastSyncTimestamp"), QStringLiteral("11"));
        QTest::newRow("wrong type") << QJsonDocument(wrongType).toJson() << false << false
                                    << "Production" << ConfigurationService::kProductionApiUrl
                                    << ConfigurationService::kProductionGrpcUrl << qint64(0);
        // Unknown keys do no harm: the file is kept and the cursor stays 11.
        QJsonObject extra = QJsonDocument::fromJson(good).object();
        extra.insert(QStringLiteral("unknown"), 1);
        QTest::newRow("extra key") << QJsonDocument(extra).toJson() << false << true << "Production"
                                   << ConfigurationService::kProductionApiUrl
                                   << ConfigurationService::kProductionGrpcUrl << qint64(11);
        // The same record is loaded by both kinds of build. Both keep the name "Localhost", but
        // only the development build gets the local addresses.
        ConfigRecord local = configStored();
        local.environment = QStringLiteral("Localhost");
        QTest::newRow("localhost, development")
            << ConfigurationService::encode(local) << true << true << "Localhost"
            << "http://localhost:8888"
            << "localhost:50051" << qint64(11);
        QTest::newRow("localhost, release")
            << ConfigurationService::encode(local) << false << true << "Localhost"
            << ConfigurationService::kProductionApiUrl << ConfigurationService::kProductionGrpcUrl
            << qint64(11);
        // Runs as a development build to show that the name "Localhost" selects the local
        // addresses, not the build alone.
        ConfigRecord other = configStored();
        other.environment = QStringLiteral("Staging");
        QTest::newRow("other environment")
            << ConfigurationService::encode(other) << true << true << "Staging"
            << ConfigurationService::kProductionApiUrl << ConfigurationService::kProductionGrpcUrl
            << qint64(11);
    }
    void loadTable() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, development);
        QFETCH(bool, kept);
        QFETCH(QString, environment);
        QFETCH(QString, apiURL);
        QFETCH(QString, grpcURL);
        QFETCH(qint64, cursor);

        // The file must be in place before the service is built, because the constructor loads it.
        configWriteFile(file(), bytes);
        ConfigurationService s(options(development));
        // Checked before the clock moves: an undecodable file is deleted during construction, not
        // by a later write.
        QCOMPARE(QFile::exists(file()), kept);
        QCOMPARE(s.environment(), environment);
        QCOMPARE(s.apiURL(), apiURL);
        QCOMPARE(s.grpcURL(), grpcURL);
        QCOMPARE(s.lastSyncTimestamp(), cursor);
        // Plain http on loopback exactly when the cloud is the local development cloud.
        QCOMPARE(s.allowsLoopbackHttp(), apiURL == ConfigurationService::kLocalApiUrl);
        // A kept file is written again with the derived addresses; the defaults of a deleted
        // one are written only after the next change.
        advanceTo(s, 750ms);
        if (kept) {
            // The stored record had other addresses, so finding the derived ones here proves that
            // the file really was written again.
            const auto rewritten = ConfigurationService::decode(configReadFile(file()));
            QVERIFY(rewritten);
            QCOMPARE(rewritten->environment, environment);
            QCOMPARE(rewritten->apiURL, apiURL);
        } else {
            QVERIFY(!QFile::exists(file()));
        }
    }

    // Local addresses (a test's cloud) put a development build on them in the Localhost
    // environment whatever the file says; a release build keeps the file's environment.
    void localAddressesOverrideTheFile() {
        // init() does not run between the two rounds, so each one writes the file anew.
        for (const bool development : {true, false}) {
            configWriteFile(file(), ConfigurationService::encode(configStored()));
            ConfigurationService::Options o = options(development);
            // These differ from both the stored and the built-in addresses, so a comparison shows
            // which source won.
            o.localAddresses = ConfigurationService::Addresses{
                QStringLiteral("http://127.0.0.1:41234"), QStringLiteral("127.0.0.1:41235")};
            ConfigurationService s(std::move(o));
            QCOMPARE(s.environment(),
                     development ? QStringLiteral("Localhost") : QStringLiteral("Production"));
            QCOMPARE(s.apiURL(), development ? QStringLiteral("http://127.0.0.1:41234")
                                             : ConfigurationService::kProductionApiUrl);
            QCOMPARE(s.grpcURL(), development ? QStringLiteral("127.0.0.1:41235")
                                              : ConfigurationService::kProductionGrpcUrl);
            // The override replaces the environment and the addresses only; the cursor still comes
            // from the file.
            QCOMPARE(s.lastSyncTimestamp(), qint64(11));
        }
    }

    // The route index: adopted on success; refused for an invalid address, a failing status
    // or a body that is not an index, leaving the previous routes.
    void refreshEndpoints_data() {
        // A row without an error text expects success.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        const QByteArray index = R"({"version":"9","routes":{"mail":{"list":{"path":"/m",)"
                                 R"("methods":["GET"],"description":"d"}}}})";
        QTest::newRow("ok") << 200 << index << QString();
        // The body is a valid index, so only the status can cause the refusal.
        QTest::newRow("404") << 404 << index << "Failed to load API endpoints";
        // Valid JSON, but without the version and routes an index needs.
        QTest::newRow("bad body") << 200 << QByteArray("{}") << "The API index could not be read";
    }
    void refreshEndpoints() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        auto o = options();
        QUrl asked;
        // Captures by reference; the captured variables are declared before the service and so
        // outlive it.
        o.fetch = [&](const HttpRequest& r) -> std::expected<HttpResponse, HttpError> {
            asked = r.url;
            return HttpResponse{status, {}, body};
        };
        ConfigurationService s(o);
        const auto result = s.refreshEndpoints();
        // The index is requested from the API address itself, with no path added. startup() was
        // not called, so no background refresh can have set `asked`.
        QCOMPARE(asked.toString(), ConfigurationService::kProductionApiUrl);
        if (error.isEmpty()) {
            QVERIFY(result);
            QCOMPARE(s.apiVersion(), QStringLiteral("9"));
            QCOMPARE(s.routes().value(QStringLiteral("mail")).value(QStringLiteral("list")).path,
                     QStringLiteral("/m"));
        } else {
            QVERIFY(!result);
            QCOMPARE(QString::fromStdString(result.error().display()), error);
            // No file was stored, so the version before the call was empty and must still be.
            QCOMPARE(s.apiVersion(), QString());
        }
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(ConfigurationServiceTest)
#include "configuration_service_test.moc"
