/*
 * Runs the store against a local TLS server that offers three small bodies under the model's path.
 * A fixture points a store at that server and a temporary folder, with digests computed from the
 * same bodies. The tests then change a reply or a file on disk, prepare again, and judge the
 * outcome by the error text, the files left behind and the number of requests the server saw for
 * each path.
 */
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "ai/ai_service.hpp"
#include "ai/embed_model_store.hpp"
#include "net/tls_test_server_testutil.hpp"
#include "net/url_session.hpp"

using namespace corvanta::desktop;
using corvanta::desktop::testing::TlsTestServer;

namespace {

// Records what the store reports: the open set empties again as activities end, while the labels
// keep a history of every one added. No lock is needed, as the store posts these calls to the
// application's thread.
class EmbedTestActivities : public DownloadActivityCenter {
  public:
    void add(const QUuid& id, const QString& modelId, const QString& label) override {
        open.insert(id);
        labels << modelId + u'|' + label;
    }
    void updateProgress(const QUuid&, double) override {}
    void remove(const QUuid& id) override { open.remove(id); }
    QSet<QUuid> open;
    QStringList labels;
};

// The digests are computed from these bodies, so they need not be a real model.
const std::array<QByteArray, 3> kEmbedBodies{QByteArray(200000, 'm'), "{\"vocab\":1}",
                                             "{\"hidden\":384}"};
const QByteArray kEmbedPath = "/sentence-transformers/all-MiniLM-L6-v2/resolve/rev/";

struct EmbedFixture {
    EmbedFixture() : session(UrlSession::Options{server.caPem()}) {
        for (size_t i = 0; i < 3; ++i) {
            server.on(kEmbedPath + EmbedModelStore::kFileNames.at(i),
                      {200, {}, kEmbedBodies.at(i)});
        }
        EmbedModelStore::Config config;
        config.folder = scratch.path() + QStringLiteral("/Models/embed/all-MiniLM-L6-v2-v1");
        // The trailing slash is cut because the store adds its own: ".../resolve/rev" and
        // "/config.json" give exactly the path registered above.
        config.locationPrefix = server.url(kEmbedPath.chopped(1)).toString();
        config.trustedHosts = {QStringLiteral("localhost")};
        for (size_t i = 0; i < 3; ++i) {
            config.digests.at(i) = QString::fromLatin1(
                QCryptographicHash::hash(kEmbedBodies.at(i), QCryptographicHash::Sha256).toHex());
        }
        config.session = &session;
        config.activities = activities;
        folder = config.folder;
        store = std::make_unique<EmbedModelStore>(config);
    }
    EmbedModelStore::Result prepare() const {
        QFuture<EmbedModelStore::Result> task = store->ensureModelTask();
        // Waiting this way keeps the event loop running, so the queued activity calls are
        // delivered meanwhile. A blocking wait on the future would hold them back.
        if (!QTest::qWaitFor([&] { return task.isFinished(); }, 20000)) {
            // QVERIFY returns without a value and cannot be used in a function that returns a
            // result, so a timeout ends the run here.
            qFatal("preparation did not finish");
        }
        return task.result();
    }
    int count(size_t i) const {
        return server.count(kEmbedPath + EmbedModelStore::kFileNames.at(i));
    }
    QString path(size_t i) const {
        return folder + u'/' + QLatin1String(EmbedModelStore::kFileNames.at(i));
    }

    // The order matters: the session is built from the server's certificate, and the store comes
    // last so that it is destroyed first, waiting for its task while the session, folder and
    // server still exist.
    TlsTestServer server;
    UrlSession session;
    QTemporaryDir scratch;
    QString folder;
    std::shared_ptr<EmbedTestActivities> activities = std::make_shared<EmbedTestActivities>();
    std::unique_ptr<EmbedModelStore> store;
};

}  // namespace

class EmbedModelStoreTest : public QObject {
    Q_OBJECT

  private slots:
    void trustedHosts() {
        const QStringList hosts{QStringLiteral("hub.example")};
        struct Case {
            const char* url;
            bool trusted;
        };
        for (const Case& c :
             {Case{"https://hub.example/a", true}, Case{"https://HUB.EXAMPLE/a", true},
              Case{"http://hub.example/a", false}, Case{"https://cdn.hub.example/a", false},
              Case{"https:///a", false}}) {
            QVERIFY2(EmbedModelStore::isTrustedDownloadURL(QUrl(QString::fromLatin1(c.url)),
                                                           hosts) == c.trusted,
                     c.url);
        }
    }

    // The build's own settings name the published model at one revision, with a digest for
    // each of its three files: without them semantic search never gets its model.
    // The build's pinned revision and digests, written out again here: a build configured with
    // any of them emptied, changed or reordered fetches other files, or refuses the right ones.
    void buildSettings() {
        // The folder need not exist, as configured() only puts strings together.
        const auto config = EmbedModelStore::Config::configured(QStringLiteral("/m/Models"));
        QCOMPARE(config.folder, QStringLiteral("/m/Models/embed/all-MiniLM-L6-v2-v1"));
        QCOMPARE(config.locationPrefix,
                 QStringLiteral("https://huggingface.co/sentence-transformers/all-MiniLM-L6-v2/"
                                "resolve/8b3219a92973c328a8e22fadcfa821b5dc75636a"));
        QVERIFY(config.trustedHosts.contains(QStringLiteral("huggingface.co")));
        // model.safetensors, tokenizer.json, config.json.
        QCOMPARE(
            config.digests,
            (std::array<QString, 3>{
                QStringLiteral("53aa51172d142c89d9012cce15ae4d6cc0ca6895895114379cacb4fab128d9db"),
                QStringLiteral("be50c3628f2bf5bb5e3a7f17b1f74611b2561a3a27eeab05e5aa30f411572037"),
                QStringLiteral(
                    "953f9c0d463486b10a6871cc2fd59f223b2c70184f49815e7efbcab5d8908b41")}));
    }

    // Once stopped (the application quitting) no preparation fetches anything.
    void stoppedStoreFetchesNothing() {
        EmbedFixture f;
        // Set before the first preparation, which therefore ends at its opening check, ahead of
        // making folders or adding an activity; that is why the labels stay empty too.
        f.store->stop();
        const auto result = f.prepare();
        QVERIFY(!result);
        QCOMPARE(result.error().kind, EmbedModelErrorKind::system);
        QCOMPARE((std::array{f.count(0), f.count(1), f.count(2)}), (std::array{0, 0, 0}));
        QVERIFY(!f.store->localPathsIfPresent());
        QVERIFY(f.activities->labels.isEmpty());
    }

    // Fetched once; a later preparation with valid files fetches nothing; two callers of one
    // preparation share it; a corrupt tokenizer alone is fetched again.
    void preparesOnceAndKeepsValidFiles() {
        EmbedFixture f;
        QVERIFY(!f.store->localPathsIfPresent());
        auto first = f.store->ensureModelTask();
        auto second = f.store->ensureModelTask();
        QVERIFY(QTest::qWaitFor([&] { return first.isFinished() && second.isFinished(); }, 20000));
        QVERIFY(first.result().has_value());
        QCOMPARE(second.result()->config, first.result()->config);
        const EmbeddingModelFiles files{f.path(0), f.path(1), f.path(2)};
        QCOMPARE(*first.result(), files);
        QCOMPARE(f.store->localPathsIfPresent(), files);
        QCOMPARE(f.store->cachedValidatedPaths(), files);
        // The removal is queued to this thread and may run after the future has finished, so it is
        // waited for.
        QTRY_VERIFY(f.activities->open.isEmpty());
        // A single label shows that the two calls led to one preparation. It is checked before the
        // later preparations, each of which adds another.
        QCOMPARE(f.activities->labels, QStringList{"all-MiniLM-L6-v2-v1|Downloading search model"});
        // The mask covers Qt's group (0x0070) and other (0x0007) permission bits; none may be set.
        QCOMPARE(QFileInfo(f.folder).permissions() & 0x0077, QFileDevice::Permissions{});

        QVERIFY(f.prepare().has_value());
        // The second preparation found three matching files, so each count is still the 1 from the
        // first.
        QCOMPARE((std::array{f.count(0), f.count(1), f.count(2)}), (std::array{1, 1, 1}));

        QFile tokenizer(f.path(1));
        // Opening for writing only empties the file, so the bytes below replace the whole
        // tokenizer and its digest no longer matches.
        QVERIFY(tokenizer.open(QIODevice::WriteOnly));
        tokenizer.write("tampered");
        tokenizer.close();
        QVERIFY(f.prepare().has_value());
        QCOMPARE((std::array{f.count(0), f.count(1), f.count(2)}), (std::array{1, 2, 1}));

        // With one of three files gone neither query may return paths, although the last
        // preparation succeeded.
        QVERIFY(QFile::remove(f.path(2)));
        QVERIFY(!f.store->localPathsIfPresent());
        QVERIFY(!f.store->cachedValidatedPaths());
    }

    // Each block has a fixture of its own, so files and request counts do not carry over from one
    // failure to the next.
    void failuresLeaveNoUnverifiedFile() {
        {
            EmbedFixture f;
            f.server.on(kEmbedPath + "config.json", {404, {}, "missing"});
            const auto result = f.prepare();
            QVERIFY(!result);
            QCOMPARE(result.error().description(),
                     QStringLiteral("Embed model download failed: HTTP 404 for config.json"));
            // The configuration is fetched last, so the two files verified before the failure stay
            // for the next attempt.
            QVERIFY(QFileInfo::exists(f.path(0)) && QFileInfo::exists(f.path(1)));
            QVERIFY(!QFileInfo::exists(f.path(2)));
            QTRY_VERIFY(f.activities->open.isEmpty());
        }
        {
            EmbedFixture f;
            // Leads back to the same server under a name that is not trusted. A count of 0 for it
            // then shows that the redirect was refused before any request, not after a failed one.
            const QUrl elsewhere = f.server.url("/elsewhere", QStringLiteral("127.0.0.1"));
            f.server.on(kEmbedPath + "model.safetensors",
                        {302, {{"Location", elsewhere.toEncoded()}}, {}});
            const auto result = f.prepare();
            QVERIFY(!result);
            QCOMPARE(result.error().description(),
                     QStringLiteral("Embed model download failed: untrusted redirect for "
                                    "model.safetensors: ") +
                         elsewhere.toString());
            QCOMPARE(f.server.count("/elsewhere"), 0);
            // The weights come first, so nothing else was fetched; hidden files are listed too, so
            // that a partial download under a dotted name would show.
            QCOMPARE(QDir(f.folder).entryList(QDir::Files | QDir::Hidden), QStringList{});
        }
        {
            EmbedFixture f;
            // The reply is a normal 200, so only the digest check can reject it.
            f.server.on(kEmbedPath + "tokenizer.json", {200, {}, "other"});
            const auto result = f.prepare();
            QVERIFY(!result);
            QCOMPARE(result.error().kind, EmbedModelErrorKind::checksumMismatch);
            // Compares just the beginning, because the two digests follow.
            QVERIFY(result.error().description().startsWith(
                "Embed model integrity check failed for tokenizer.json: expected SHA256 "));
            QVERIFY(!QFileInfo::exists(f.path(1)));
        }
    }
};

QTEST_GUILESS_MAIN(EmbedModelStoreTest)
#include "embed_model_store_test.moc"
