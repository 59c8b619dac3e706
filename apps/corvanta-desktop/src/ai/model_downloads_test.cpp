/*
 * Runs the model download path against a TLS server in the test process, from a call or catalogue
 * change through address checks, transfer and digest check to the placed file. One test drives
 * transferVerified directly and one checks the address rules alone; the others go through an
 * AIService built by a fixture. That fixture replaces rows, activities, catalogue and clock with
 * fakes, so a test can read what the service told them and move time by hand. Work finishes
 * through the event loop, so results are awaited before they are compared, and server request
 * counts show whether something was really fetched.
 */
#include <QCryptographicHash>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "ai/ai_catalogue_testutil.hpp"
#include "ai/ai_service.hpp"
#include "ai/verified_transfer.hpp"
#include "net/cloud_address.hpp"
#include "net/tls_test_server_testutil.hpp"
#include "net/url_session.hpp"

using namespace corvanta::desktop;
using corvanta::desktop::testing::TlsTestServer;

namespace {

// Upserts are recorded apart from the stored list, so a write by the service never changes what
// list() returns. Both futures are already finished when handed out.
class DownloadTestRows : public AiModelRows {
  public:
    QFuture<QList<AIModel>> list() override { return QtFuture::makeReadyFuture(stored); }
    QFuture<std::expected<void, QString>> upsert(const AIModel& model) override {
        upserted.append(model);
        return QtFuture::makeReadyFuture(std::expected<void, QString>());
    }
    QList<AIModel> stored;
    QList<AIModel> upserted;
};

// The open set holds the ids between add and remove, while the added list keeps every activity as
// history. A test can therefore tell "shown and closed again" from "never shown".
class DownloadTestActivities : public DownloadActivityCenter {
  public:
    void add(const QUuid& id, const QString& modelId, const QString& label) override {
        added.append({id, modelId, label});
        open.insert(id);
    }
    void updateProgress(const QUuid& id, double fraction) override {
        // Progress for an activity not yet added or already removed fails the running test.
        // QVERIFY returns from this function on failure, so lastFraction then keeps its earlier
        // value.
        QVERIFY(open.contains(id));
        lastFraction = fraction;
    }
    void remove(const QUuid& id) override { open.remove(id); }

    struct Added {
        QUuid id;
        QString modelId;
        QString label;
    };
    QList<Added> added;
    QSet<QUuid> open;
    // Lies outside the range of a fraction, so it cannot be mistaken for reported progress.
    double lastFraction = -1;
};

QString hexDigest(const QByteArray& body) {
    return QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
}

// One service over a scratch model folder, downloading from the test server, on a fake clock.
struct DownloadFixture {
    // The session trusts the certificate of this fixture's own server, so the server must already
    // be constructed when the session is. Settings outlive a fixture, hence the clearing: a model
    // selected by one test would otherwise still be selected in the next.
    DownloadFixture() : session(UrlSession::Options{server.caPem()}) {
        QSettings().clear();
        AIService::Environment env;
        env.modelsRoot = scratch.path() + QStringLiteral("/Models");
        // Reads the member at each call, so adding to clock moves the service's time at once. The
        // lambda holds this fixture's address, so the fixture must stay where it was built.
        env.now = [this] { return clock; };
        env.rows = rows;
        env.activities = activities;
        env.session = &session;
        env.hosts = ModelHubHosts{{QStringLiteral("localhost")}, QStringLiteral("cdn.test")};
        env.catalogue = catalogue;
        service = std::make_unique<AIService>(std::move(env));
    }

    // With the default id the name becomes "Tiny tiny", the text expected in the activity label
    // and the log message. The checksum is taken as given, so callers can pass an empty, malformed
    // or wrong one.
    AIModel model(const char* path, const QString& checksum, const char* id = "tiny") const {
        AIModel m;
        m.id = QString::fromLatin1(id);
        m.name = QStringLiteral("Tiny ") + m.id;
        m.filename = QStringLiteral("weights.bin");
        m.downloadUrl = server.url(path).toString();
        m.sha256Checksum = checksum;
        m.qualityScore = 10;
        return m;
    }
    AIModelDownloadState::Kind state(const QString& id = QStringLiteral("tiny")) const {
        // An id without an entry yields a default-constructed state, so this cannot show that an
        // entry is absent; tests needing that look at downloadStates() itself.
        return service->downloadStates().value(id).kind;
    }
    // Waits by running the event loop, since blocking in result() would hold up work that has to
    // finish on this thread. A timeout aborts the run with qFatal, because QVERIFY cannot be used
    // in a function that returns a value.
    static AIService::DownloadResult wait(QFuture<AIService::DownloadResult> future) {
        if (!QTest::qWaitFor([&] { return future.isFinished(); }, 20000)) {
            qFatal("download did not finish");
        }
        return future.result();
    }

    // Declaration order matters here: the session is initialised from the server, and the service,
    // which holds a plain pointer to the session, comes last so that it is destroyed before
    // everything it uses.
    TlsTestServer server;
    UrlSession session;
    QTemporaryDir scratch;
    double clock = 1'700'000'000;
    std::shared_ptr<testing::FakeAiCatalogue> catalogue =
        std::make_shared<testing::FakeAiCatalogue>();
    std::shared_ptr<DownloadTestRows> rows = std::make_shared<DownloadTestRows>();
    std::shared_ptr<DownloadTestActivities> activities = std::make_shared<DownloadTestActivities>();
    std::unique_ptr<AIService> service;
};

// The tail differs from the filler, so content that lost its end or arrived in the wrong order
// does not compare equal.
const QByteArray kWeights = QByteArray(300000, 'w') + "end";

}  // namespace

// Qt Test runs each private slot as a separate test. Those that need a service build their own
// fixture, so no server, folder or clock is shared between them.
class ModelDownloadsTest : public QObject {
    Q_OBJECT

  private slots:
    // Progress is a fraction of the announced length; without one nothing is reported, and
    // the file still arrives verified.
    void progressNeedsAnAnnouncedLength() {
        TlsTestServer server;
        const QByteArray body(300000, 'm');
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
        server.on("/sized", {200, {}, body});
        TlsTestServer::Reply unsized{200, {}, body};
        // Without an announced length there is no total to divide by, so the callback must stay
        // silent rather than report a guess.
        unsized.announceLength = false;
        server.on("/unsized", unsized);
        const UrlSession session(UrlSession::Options{server.caPem()});
        QTemporaryDir dir;
        for (const bool sized : {true, false}) {
            QList<double> reports;
            VerifiedTransferRequest request;
            request.url = server.url(sized ? "/sized" : "/unsized");
            // Each pass has its own destination, so the size check of the second cannot be met by
            // the file of the first.
            request.destination = dir.filePath(sized ? "a.gguf" : "b.gguf");
            request.expectedSha256 = digest;
            // Accepts every address, as the host rules are tested separately in allowList.
            request.allowUrl = [](const QUrl&) { return true; };
            request.progress = [&reports](double fraction) { reports.append(fraction); };
            QVERIFY(transferVerified(session, request).has_value());
            QCOMPARE(QFileInfo(request.destination).size(), body.size());
            if (sized) {
                QVERIFY(!reports.isEmpty());
                // The last report must be the whole, 300000 of 300000 bytes. The sort check allows
                // equal neighbours but no step backwards.
                QCOMPARE(reports.last(), 1.0);
                QVERIFY(std::is_sorted(reports.cbegin(), reports.cend()));
            } else {
                QVERIFY(reports.isEmpty());
            }
        }
    }

    void allowList() {
        const ModelHubHosts hosts{{QStringLiteral("hub.example")}, QStringLiteral("cdn.example")};
        ModelHubHosts development = hosts;
        development.loopbackCloud = QUrl(QStringLiteral("http://localhost:8888"));
        struct Case {
            const char* url;
            bool allowed;
            bool allowedInDevelopment;  // with the loopback cloud
        };
        for (const Case& c : {
                 Case{"https://hub.example/m.bin", true, true},
                 Case{"HTTPS://HUB.Example/m.bin", true, true},
                 Case{"http://hub.example/m.bin", false, false},
                 Case{"https://hub.example.evil/m.bin", false, false},
                 Case{"https://evilhub.example/m.bin", false, false},
                 Case{"https://www.hub.example/m.bin", false, false},
                 Case{"https://cdn.example/m.bin", true, true},
                 Case{"https://a.b.cdn.example/m.bin", true, true},
                 Case{"https://xcdn.example/m.bin", false, false},
                 Case{"ftp://hub.example/m.bin", false, false},
                 Case{"https://ann@hub.example/m.bin", false, false},
                 // The development cloud's files, under any loopback name of its port.
                 Case{"http://127.0.0.1:8888/ai/models/m.bin", false, true},
                 Case{"http://localhost:8888/ai/models/m.bin", false, true},
                 Case{"http://[::1]:8888/ai/models/m.bin", false, true},
                 Case{"http://127.0.0.1:9999/ai/models/m.bin", false, false},
                 Case{"http://127.0.0.1/ai/models/m.bin", false, false},
                 Case{"http://ann:pw@127.0.0.1:8888/ai/models/m.bin", false, false},
                 Case{"http://hub.example:8888/m.bin", false, false},
                 Case{"http://192.168.1.2:8888/ai/models/m.bin", false, false},
             }) {
            QVERIFY2(isAllowedDownloadURL(QUrl(QString::fromLatin1(c.url)), hosts) == c.allowed,
                     c.url);
            QVERIFY2(isAllowedDownloadURL(QUrl(QString::fromLatin1(c.url)), development) ==
                         c.allowedInDevelopment,
                     c.url);
        }
        // Only a loopback http cloud lends its origin, and only in a development build.
        const bool developmentBuild = isDevelopmentBuild();
        // The expected value follows the build kind, so the test holds in both. The two checks
        // after it expect an empty origin in either build, for an https cloud and for an http one
        // that is not loopback.
        QCOMPARE(ModelHubHosts::configured(QStringLiteral("http://localhost:8888")).loopbackCloud,
                 developmentBuild ? QUrl(QStringLiteral("http://localhost:8888")) : QUrl());
        QVERIFY(ModelHubHosts::configured(QStringLiteral("https://api.example"))
                    .loopbackCloud.isEmpty());
        QVERIFY(ModelHubHosts::configured(QStringLiteral("http://api.example:8888"))
                    .loopbackCloud.isEmpty());
    }

    // Refused before anything is sent or shown, and the state stays as it was.
    void refusedBeforeFetching() {
        DownloadFixture f;
        const QString good = hexDigest(kWeights);
        struct Case {
            const char* name;
            AIModel model;
            AIServiceErrorKind kind;
        };
        AIModel http = f.model("/w.bin", good);
        http.downloadUrl.replace(QStringLiteral("https:"), QStringLiteral("http:"));
        AIModel lookAlike = f.model("/w.bin", good);
        // Begins with the allowed name but continues past it, which a prefix comparison would
        // accept.
        lookAlike.downloadUrl = f.server.url("/w.bin", QStringLiteral("localhost.evil")).toString();
        AIModel notUrl = f.model("/w.bin", good);
        // Has no scheme or host to judge, and is reported as a failed download rather than as an
        // untrusted domain.
        notUrl.downloadUrl = QStringLiteral("not a url");
        AIModel climbing = f.model("/w.bin", good);
        climbing.filename = QStringLiteral("../escape.bin");
        // A SHA-256 digest is 64 hex digits. The short case has 63 of them; the "not hex" case has
        // the right length but the wrong characters, so length alone is not enough to pass.
        const std::vector<Case> cases{
            {"http", http, AIServiceErrorKind::untrustedDownloadDomain},
            {"look-alike host", lookAlike, AIServiceErrorKind::untrustedDownloadDomain},
            {"not a URL", notUrl, AIServiceErrorKind::downloadFailed},
            {"empty checksum", f.model("/w.bin", QString()), AIServiceErrorKind::downloadFailed},
            {"short checksum", f.model("/w.bin", good.left(63)),
             AIServiceErrorKind::downloadFailed},
            {"not hex", f.model("/w.bin", QString(64, u'g')), AIServiceErrorKind::downloadFailed},
            {"file outside its folder", climbing, AIServiceErrorKind::downloadFailed},
        };
        for (const Case& c : cases) {
            const auto result = DownloadFixture::wait(f.service->downloadModel(c.model));
            QVERIFY2(!result.has_value(), c.name);
            QVERIFY2(result.error().kind == c.kind, c.name);
        }
        // A refusal at this stage is reported through the returned result alone: no failed state,
        // no activity, no request and no catalogue fetch. A transfer that has begun and then fails
        // does leave a failed state, as the redirect test shows.
        QVERIFY(f.service->downloadStates().isEmpty());
        QVERIFY(f.activities->added.isEmpty());
        QVERIFY(f.server.requestHeads().isEmpty());
        QCOMPARE(f.catalogue->fetches, 0);
    }

    // An entry refused before fetching (here: without a digest) is not asked for again by the
    // automatic downloads, however often they run, so its refusal is logged once; the catalogue
    // giving it a digest has it downloaded.
    void refusedEntryIsLoggedOnce() {
        DownloadFixture f;
        f.server.on("/w.bin", {200, {}, kWeights});
        // Has to follow the fixture's construction, which clears the settings.
        QSettings().setValue(QStringLiteral("ai_selected_model"), QStringLiteral("tiny"));
        // The message handler is a plain function pointer and its lambda can capture nothing, so
        // the list is static. It would keep entries from an earlier run, hence the clear.
        static QStringList failures;
        failures.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& message) {
                if (message.contains(u"Failed to auto-download")) {
                    failures << message;
                }
            });
        f.service->applyCatalog({f.model("/w.bin", QString())});
        f.service->autoDownloadModels();
        f.service->retryFailedDownloads();
        f.service->applyCatalog({f.model("/w.bin", QString())});
        // That no second message appears cannot be waited for, so a few passes of the event loop
        // give queued work the chance to log one.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
        // Restored before the first check, because a failing check returns from the test at once
        // and would leave the handler installed, swallowing later messages.
        qInstallMessageHandler(previous);
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().contains(u"Tiny tiny") &&
                     failures.first().contains(u"No valid SHA256 checksum"),
                 qPrintable(failures.first()));
        QVERIFY(f.server.requestHeads().isEmpty());

        // Same id and address, now with a digest: applying the catalogue is enough to start the
        // download. The single request counted below covers the whole test, so the earlier
        // refusals sent none.
        f.service->applyCatalog({f.model("/w.bin", hexDigest(kWeights))});
        QTRY_COMPARE(f.state(), AIModelDownloadState::Kind::downloaded);
        QCOMPARE(f.server.requestHeads().size(), 1);
    }

    // An upper-case digest matches; the file replaces one left from before, the activity comes
    // and goes, and the last download to finish lets the engine be set up.
    void downloadsVerifiesAndPlaces() {
        DownloadFixture f;
        f.server.on("/w.bin", {200, {}, kWeights});
        const AIModel model = f.model("/w.bin", hexDigest(kWeights).toUpper());
        const QString path = f.service->modelPath(model);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("stale");
        old.close();
        f.service->applyStoredModels({});
        // Attached before the download starts, so that the signal cannot be missed.
        QSignalSpy settled(f.service.get(), &AIService::downloadsSettled);

        const auto result = DownloadFixture::wait(f.service->downloadModel(model));
        QVERIFY(result.has_value());
        QFile placed(path);
        QVERIFY(placed.open(QIODevice::ReadOnly));
        QCOMPARE(placed.readAll(), kWeights);
        // State, signal and final fraction are compared without further waiting, so they must be
        // in place once the future has finished. Only the closing of the activity may come later,
        // hence the QTRY below.
        QCOMPARE(f.state(), AIModelDownloadState::Kind::downloaded);
        QCOMPARE(settled.size(), 1);
        QCOMPARE(f.activities->lastFraction, 1.0);
        QCOMPARE(f.activities->added.size(), 1);
        QCOMPARE(f.activities->added.first().label, QStringLiteral("Downloading Tiny tiny"));
        QTRY_VERIFY(f.activities->open.isEmpty());
        // No stray partial files beside the model.
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"weights.bin"});
    }

    // Two callers during one transfer share it and its outcome.
    void joinersShareOneTransfer() {
        DownloadFixture f;
        f.server.on("/w.bin", {200, {}, kWeights});
        const AIModel model = f.model("/w.bin", hexDigest(kWeights));
        auto first = f.service->downloadModel(model);
        // Called before this thread's event loop runs again, while the first download is still
        // under way.
        auto second = f.service->downloadModel(model);
        QVERIFY(DownloadFixture::wait(first).has_value());
        QVERIFY(DownloadFixture::wait(second).has_value());
        QCOMPARE(f.server.count("/w.bin"), 1);
        // Once it has ended, a new call transfers again.
        QVERIFY(DownloadFixture::wait(f.service->downloadModel(model)).has_value());
        // The model already in place does not stand in for an explicit request, so the count goes
        // from 1 to 2.
        QCOMPARE(f.server.count("/w.bin"), 2);
    }

    // A mismatch leaves no file, invalidates the catalogue and is not tried again for the same
    // address and digest, however long; a catalogue with another digest tries again.
    void mismatchIsNotRetriedUntilTheCatalogueChanges() {
        DownloadFixture f;
        f.server.on("/w.bin", {200, {}, kWeights});
        QString wrong = hexDigest(kWeights);
        // Changing one digit keeps the digest well formed, so it passes the check made before
        // fetching and fails only against the received bytes.
        wrong[0] = wrong[0] == u'0' ? u'1' : u'0';
        const AIModel model = f.model("/w.bin", wrong);
        // The refetch caused by the mismatch returns the same entry, so it gives no reason to try
        // again.
        f.catalogue->cloud = QList<AIModel>{model};
        f.service->applyCatalog({model});
        QTRY_COMPARE(f.state(), AIModelDownloadState::Kind::failed);
        QCOMPARE(f.service->downloadStates().value("tiny").message,
                 QStringLiteral("Model integrity check failed: expected SHA256 %1, got %2")
                     .arg(wrong, hexDigest(kWeights)));
        QVERIFY(!QFileInfo::exists(f.service->modelPath(model)));
        QTRY_COMPARE(f.catalogue->fetches, 1);

        // A week is well past the longest retry delay of 86400 seconds, so a download still not
        // repeated shows that the mismatch blocks it, not the backoff.
        f.clock += 7 * 86400;
        f.service->retryFailedDownloads();
        QCOMPARE(f.state(), AIModelDownloadState::Kind::failed);
        QCOMPARE(f.server.count("/w.bin"), 1);

        AIModel fixed = model;
        fixed.sha256Checksum = hexDigest(kWeights);
        f.service->applyCatalog({fixed});
        QTRY_COMPARE(f.state(), AIModelDownloadState::Kind::downloaded);
        QCOMPARE(f.server.count("/w.bin"), 2);
    }

    // A redirect to a host off the list is refused before it is fetched: failed, and the
    // catalogue stays valid.
    void badRedirectIsRefusedBeforeFetching() {
        DownloadFixture f;
        // The target is the same running server under a name off the list. It would answer if
        // asked, so a count of 0 for /w.bin shows the redirect was refused before any request to
        // it.
        const QByteArray elsewhere =
            f.server.url("/w.bin", QStringLiteral("127.0.0.1")).toEncoded();
        f.server.on("/start", {302, {{"Location", elsewhere}}, {}});
        f.server.on("/w.bin", {200, {}, kWeights});
        const AIModel model = f.model("/start", hexDigest(kWeights));
        const auto result = DownloadFixture::wait(f.service->downloadModel(model));
        QVERIFY(!result.has_value());
        QCOMPARE(result.error().kind, AIServiceErrorKind::untrustedDownloadDomain);
        QCOMPARE(f.server.count("/w.bin"), 0);
        QCOMPARE(f.state(), AIModelDownloadState::Kind::failed);
        QVERIFY(!QFileInfo::exists(f.service->modelPath(model)));
        // Lets queued work run once, so that a catalogue fetch started after the failure would be
        // counted.
        QTest::qWait(0);
        QCOMPARE(f.catalogue->fetches, 0);
    }

    // A missing file fails with its status and is tried again after 5 minutes, then 10, ...
    void persistentNotFoundBacksOff() {
        DownloadFixture f;
        // No reply is registered for this path, and the server answers it with 404.
        const AIModel model = f.model("/gone.bin", hexDigest(kWeights));
        f.catalogue->cloud = QList<AIModel>{model};
        f.service->applyCatalog({model});
        QTRY_COMPARE(f.state(), AIModelDownloadState::Kind::failed);
        QCOMPARE(f.service->downloadStates().value("tiny").message,
                 QStringLiteral("Model download failed: Server returned status code 404"));
        QTRY_COMPARE(f.catalogue->fetches, 1);

        // The steps probe both sides of each delay. After the first failure 299 seconds leave the
        // count at 1 and one more makes it 2; the next delay is 600 (599 + 1, count 3), then 1200
        // (1199 + 1, count 4). Each delay runs from the latest attempt, not from the first.
        struct Step {
            double after;
            int requests;
        };
        // Seconds since the last attempt, and the requests made by then.
        for (const Step& step :
             {Step{299, 1}, Step{1, 2}, Step{599, 2}, Step{1, 3}, Step{1199, 3}, Step{1, 4}}) {
            f.clock += step.after;
            f.service->retryFailedDownloads();
            QTRY_COMPARE(f.state(), AIModelDownloadState::Kind::failed);
            QCOMPARE(f.server.count("/gone.bin"), step.requests);
        }
        QCOMPARE(AIService::retryDelaySeconds(1), 300.0);
        // Growth stops at one day: doubling from 300 would already give 153600 at the tenth
        // failure.
        QCOMPARE(AIService::retryDelaySeconds(30), 86400.0);
    }
};

// Supplies a QCoreApplication, and with it the event loop the waits depend on, without needing a
// display.
QTEST_GUILESS_MAIN(ModelDownloadsTest)
#include "model_downloads_test.moc"
