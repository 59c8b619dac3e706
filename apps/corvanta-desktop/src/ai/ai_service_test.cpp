#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "ai/ai_catalogue_testutil.hpp"
#include "ai/ai_service.hpp"
#include "ai/device_capabilities.hpp"
#include "ai/model_selection.hpp"

using namespace corvanta::desktop;

namespace {

// Stands in for the account database. An upsert is recorded but does not change `stored`, so a
// later `list()` still answers with what the test put there.
class CatalogueTestRows : public AiModelRows {
  public:
    // The stored rows at once, or when `heldList` is finished (the database queue busy).
    QFuture<QList<AIModel>> list() override {
        // The ready future holds a copy of `stored`, so changing the list afterwards does not
        // alter an answer already given.
        return heldList ? heldList->future() : QtFuture::makeReadyFuture(stored);
    }
    QFuture<std::expected<void, QString>> upsert(const AIModel& model) override {
        // Identifiers are kept in the order asked, duplicates included, so a test can check both
        // which models were written and in what order.
        upserted.append(model.id);
        return QtFuture::makeReadyFuture(std::expected<void, QString>());
    }
    QList<AIModel> stored;
    QStringList upserted;
    // Null means `list()` answers at once. A test that sets it must call `start()`, `addResult()`
    // and `finish()` itself; until the last of these the service is still waiting.
    std::shared_ptr<QPromise<QList<AIModel>>> heldList;
};

// Builds a catalogue entry that differs from the others by identifier, score and recommendation.
// The file name is the same for all of them, so it is the identifier, used as the folder name,
// that keeps their files apart.
AIModel catalogueModel(const char* id, int score, bool recommended = false) {
    AIModel model;
    model.id = QString::fromLatin1(id);
    model.name = model.id;
    model.filename = QStringLiteral("model.gguf");
    // Off the allow-list: the automatic downloads an installation starts stop before sending.
    model.downloadUrl = QStringLiteral("https://elsewhere.invalid/") + model.id;
    // Has the 64 hexadecimal digits that `isSha256Hex` asks for, so the entry counts as having a
    // digest.
    model.sha256Checksum = QString(64, u'a');
    model.qualityScore = score;
    model.isRecommended = recommended;
    return model;
}

// Gives fixed facts instead of the real machine's. The fake probe and the fetch records written by
// the tests must describe the same device, or a record would not count as fresh for it.
DeviceCapabilities catalogueDevice() {
    DeviceCapabilities device;
    device.os = QStringLiteral("linux");
    device.chip = QStringLiteral("Test CPU");
    device.totalMemoryGb = 16;
    device.appVersion = QStringLiteral("1.0.0");
    return device;
}

// Owns one service and everything it depends on. The service shares `rows` and `catalogue` with
// the fixture, so a test can change their contents after construction and the next call sees it.
struct CatalogueFixture {
    // `legacy`: the legacy model folder, under the scratch folder.
    explicit CatalogueFixture(const QString& legacy = {}, const QString& modelsRoot = {}) {
        // Removes the selected model, attempt times and fetch record left by an earlier test. A
        // second fixture in the same test therefore also wipes the settings of the first.
        QSettings().clear();
        AIService::Environment env;
        env.modelsRoot =
            scratch.path() + u'/' + (modelsRoot.isEmpty() ? QStringLiteral("Models") : modelsRoot);
        if (!legacy.isEmpty()) {
            env.legacyModelsDirectory = scratch.path() + u'/' + legacy;
        }
        // Reads `clock` at the time of the call, so advancing it moves the service's time at once.
        // The callback holds `this`, so the fixture must stay where it was built.
        env.now = [this] { return clock; };
        env.rows = rows;
        // With localhost as the one allowed host and no delivery domain, an address on
        // elsewhere.invalid is refused, while one on localhost passes the check and can fail at
        // the connection.
        env.hosts = ModelHubHosts{{QStringLiteral("localhost")}, {}};
        catalogue->device = catalogueDevice();
        env.catalogue = catalogue;
        service = std::make_unique<AIService>(std::move(env));
    }
    // Creates an empty file at the model's path, enough for the service to count the model as on
    // disk. The folder comes first because QFile does not create missing parents. The helper
    // returns void because QVERIFY leaves the enclosing function with a plain return.
    void placeFile(const AIModel& model) const {
        QVERIFY(QDir().mkpath(QFileInfo(service->modelPath(model)).path()));
        QFile file(service->modelPath(model));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Runs one catalogue load to its end. The wait keeps the event loop turning, which the service
    // needs because its state changes happen on this same thread; a blocking wait would hold them
    // up.
    void load() {
        QFuture<void> done = service->loadModelCatalog();
        QVERIFY(QTest::qWaitFor([&] { return done.isFinished(); }, 5000));
        // Delivers what was queued while the load was ending, before the test looks at the
        // results.
        QCoreApplication::processEvents();
    }
    // Keeps the service's own order, so comparisons with this list check the order as well as the
    // contents.
    QStringList available() const {
        QStringList ids;
        for (const AIModel& model : service->availableModels()) {
            ids << model.id;
        }
        return ids;
    }
    // An unknown identifier yields the kind of a default-constructed state, so this cannot tell a
    // model without a state from one in that default state.
    AIModelDownloadState::Kind state(const QString& id) const {
        return service->downloadStates().value(id).kind;
    }

    // Members are destroyed in reverse order, so `service`, declared last, goes first, while the
    // folder and the clock it uses still exist.
    QTemporaryDir scratch;
    double clock = 1'700'000'000;
    std::shared_ptr<testing::FakeAiCatalogue> catalogue =
        std::make_shared<testing::FakeAiCatalogue>();
    std::shared_ptr<CatalogueTestRows> rows = std::make_shared<CatalogueTestRows>();
    std::unique_ptr<AIService> service;
};

}  // namespace

// Qt Test runs the private slots in the order declared. Tests needing the usual environment build
// their own fixture, so a new test should not count on files or settings from an earlier one.
class AIServiceTest : public QObject {
    Q_OBJECT

  private slots:
    // Checks that a catalogue answer is taken whole or not at all: a missing field, a wrong type
    // or a null rejects it.
    void catalogueAnswerIsStrict() {
        const QByteArray entry =
            "{\"id\":\"m\",\"name\":\"M\",\"size\":\"1 GB\",\"download_url\":\"https://x/m\","
            "\"filename\":\"m.gguf\",\"description\":\"d\",\"sha256_checksum\":\"ab\","
            "\"is_recommended\":true,\"quality_score\":25}";
        const auto good = decodeModelCatalog("{\"models\":[" + entry + "]}");
        QVERIFY(good.has_value());
        QCOMPARE(good->size(), 1);
        QCOMPARE(good->first().qualityScore, 25);
        QVERIFY(good->first().isRecommended);
        QCOMPARE(good->first().downloadUrl, QStringLiteral("https://x/m"));
        struct Case {
            const char* name;
            QByteArray from;
            QByteArray to;
        };
        for (const Case& c :
             {Case{"no score", ",\"quality_score\":25", ""},
              Case{"fractional score", "25}", "25.5}"}, Case{"flag as text", "true", "\"true\""},
              Case{"null name", "\"M\"", "null"}}) {
            // Each case edits one spot of the valid entry. For "fractional score", `25}` becomes
            // `25.5}`, leaving valid JSON whose score is no integer. The replaced text must occur
            // once in the entry, since `replace` changes every occurrence.
            QByteArray broken = entry;
            broken.replace(c.from, c.to);
            // The intact entry comes first, so a decoder that skipped the broken one and returned
            // the rest would fail here.
            QVERIFY2(!decodeModelCatalog("{\"models\":[" + entry + "," + broken + "]}"), c.name);
        }
        // An object without the model list and a bare array are failures, not empty catalogues.
        QVERIFY(!decodeModelCatalog("{}"));
        QVERIFY(!decodeModelCatalog("[]"));
    }

    // A failed model stays failed for the same file; another address or digest clears it.
    void newCatalogueClearsFailuresOfChangedFiles() {
        CatalogueFixture f;
        // The host is allowed, so the download gets past the address check and fails at the
        // connection, given that nothing listens on port 1. An address refused beforehand would
        // not exercise this path.
        const AIModel unreachable = [] {
            AIModel m = catalogueModel("m", 30);
            m.downloadUrl = QStringLiteral("https://localhost:1/m");
            return m;
        }();
        struct Case {
            const char* name;
            std::function<void(AIModel&)> change;
            bool onDisk;
            // The state right after; none where the new attempt may already have ended.
            std::optional<AIModelDownloadState::Kind> after;
            bool triedAgain;
        };
        const std::vector<Case> cases{
            {"same file", nullptr, false, AIModelDownloadState::Kind::failed, false},
            {"other digest", [](AIModel& m) { m.sha256Checksum = QString(64, u'b'); }, false,
             std::nullopt, true},
            {"other address, file present",
             [](AIModel& m) { m.downloadUrl = QStringLiteral("https://elsewhere.invalid/m"); },
             true, AIModelDownloadState::Kind::downloaded, false},
        };
        // The refresh each failure starts gets the same catalogue back.
        f.catalogue->cloud = QList<AIModel>{unreachable};
        for (const Case& c : cases) {
            // Emptying the catalogue and removing the file gives the case a clean start. The
            // changed models keep their identifier and file name, so a file placed by one case
            // would otherwise be found by the next.
            f.service->applyCatalog({});
            QFile::remove(f.service->modelPath(unreachable));
            f.service->applyStoredModels({unreachable});
            const auto failed = f.service->downloadModel(unreachable);
            QVERIFY(QTest::qWaitFor([&] { return failed.isFinished(); }, 10000));
            QCOMPARE(f.state("m"), AIModelDownloadState::Kind::failed);
            AIModel next = unreachable;
            if (c.change) {
                c.change(next);
            }
            if (c.onDisk) {
                f.placeFile(next);
            }
            // Moves time on so that a new attempt can be told from the one that just failed. In
            // the first case the failure belongs to 1,700,000,000 and the clock now reads
            // 1,700,000,001.
            f.clock += 1;
            f.service->applyCatalog({next});
            // No event loop runs between installing the catalogue and this check, so it sees the
            // state that `applyCatalog` itself left.
            if (c.after) {
                QVERIFY2(f.state("m") == *c.after, c.name);
            }
            // The automatic download stamps its start.
            const double attempt = QSettings().value("ai_last_download_attempt_m", 0.0).toDouble();
            // An attempt time equal to the current clock means that this `applyCatalog` started a
            // download. For "other digest" they match; for "same file" the time is older, and for
            // the model already on disk no new one is written.
            QVERIFY2((attempt == f.clock) == c.triedAgain, c.name);
        }
    }

    // The default models and the selected one are fetched automatically; a present file never.
    void automaticDownloadCandidates() {
        CatalogueFixture f;
        // Must be set before the catalogue is installed, because installing it is what starts the
        // automatic downloads.
        QSettings().setValue("ai_selected_model", "chosen");
        const AIModel present = catalogueModel("present", 15);
        f.placeFile(present);
        f.service->applyCatalog({catalogueModel("low", 10), present, catalogueModel("chosen", 25),
                                 catalogueModel("other", 30), catalogueModel("top", 50)});
        QStringList started;
        for (const AIModel& model : f.service->availableModels()) {
            // The attempt time is written even though the host is then refused, so the choice of
            // models shows without any transfer.
            if (QSettings().contains("ai_last_download_attempt_" + model.id)) {
                started << model.id;
            }
        }
        // "present" is skipped for its file, and "low" and "other" are neither defaults nor
        // selected. "chosen" is here through the setting alone, "top" as a default.
        QCOMPARE(started, (QStringList{"chosen", "top"}));
    }

    // The start does not wait for the stored catalogue: it goes on when the database queue
    // answers, and only then fetches the cloud's, so that the models on disk are kept in it.
    void startupGoesOnWhenTheStoredCatalogueArrives() {
        CatalogueFixture f;
        const AIModel onDisk = catalogueModel("disk", 10);
        f.placeFile(onDisk);
        f.rows->heldList = std::make_shared<QPromise<QList<AIModel>>>();
        // A started but unfinished promise keeps the future running, as a busy database queue
        // would.
        f.rows->heldList->start();
        f.catalogue->cloud = QList<AIModel>{catalogueModel("fresh", 30)};
        QFuture<void> started = f.service->startup();
        // Gives a start-up that wrongly went ahead the chance to do so before the checks that
        // nothing was fetched or installed.
        QCoreApplication::processEvents();
        QVERIFY(!started.isFinished());
        QCOMPARE(f.catalogue->fetches, 0);
        QVERIFY(f.available().isEmpty());

        f.rows->heldList->addResult(QList<AIModel>{onDisk});
        // Adding the result does not end the future; finishing it does, and that lets the start-up
        // continue.
        f.rows->heldList->finish();
        QVERIFY(QTest::qWaitFor([&] { return started.isFinished(); }, 5000));
        // A cancelled future also counts as finished, so the wait above would not notice a
        // start-up that was dropped halfway.
        QVERIFY(!started.isCanceled());
        QCOMPARE(f.catalogue->fetches, 1);
        // The cloud's answer holds only "fresh". "disk" stays because its file was known when that
        // answer was merged in.
        QCOMPARE(f.available(), (QStringList{"disk", "fresh"}));
        QCOMPARE(f.state("disk"), AIModelDownloadState::Kind::downloaded);
    }

    // Follows one catalogue through a first fetch, a cached load, a stale load that fails, and a
    // fresh record with nothing to go with it.
    void catalogueFetchAndCache() {
        CatalogueFixture f;
        const AIModel onDisk = catalogueModel("disk", 10);
        const AIModel gone = catalogueModel("gone", 12);
        const AIModel fresh = catalogueModel("fresh", 30);
        f.placeFile(onDisk);

        // Nothing stored: asked even though nothing was ever recorded.
        f.service->applyStoredModels({onDisk, gone});
        // The file of "disk" is enough for readiness; no fetch has happened yet.
        QVERIFY(f.service->isReady());
        f.catalogue->cloud = QList<AIModel>{fresh};
        f.load();
        QCOMPARE(f.catalogue->fetches, 1);
        // "gone" has neither a file nor a place in the cloud's answer, so it is dropped, while
        // "disk" is kept for its file.
        QCOMPARE(f.available(), (QStringList{"disk", "fresh"}));
        QCOMPARE(f.rows->upserted, (QStringList{"disk", "fresh"}));
        QCOMPARE(f.state("fresh"), AIModelDownloadState::Kind::notDownloaded);

        // Fresh within the week for the same device; stale after it.
        f.clock += 6 * 86400;
        f.load();
        QCOMPARE(f.catalogue->fetches, 1);
        // Brings the age to 7 × 86,400 = 604,800 seconds. The record is already stale at exactly
        // one week, so a limit that still included this moment would fail the next count.
        f.clock += 86400;
        f.catalogue->cloud = std::unexpected(QStringLiteral("offline"));
        f.load();
        QCOMPARE(f.catalogue->fetches, 2);
        // A failed fetch changes nothing.
        QCOMPARE(f.available(), (QStringList{"disk", "fresh"}));

        // A fresh record with nothing installed still asks.
        CatalogueFixture empty;
        {
            QSettings settings;
            // Written after the second fixture was built, since its constructor clears the
            // settings. Device and time both match, so only the empty catalogue can be the reason
            // for the fetch that follows.
            CatalogFetchRecord::write(settings, catalogueDevice(), empty.clock);
        }
        empty.load();
        QCOMPARE(empty.catalogue->fetches, 1);
    }

    // A catalogue kept from before it had digests cannot download the models the application
    // wants: it is fetched again however fresh, and the fetched digests let the downloads go.
    void aKeptCatalogueThatCannotServeADownloadIsFetchedAgain() {
        CatalogueFixture f;
        AIModel small = catalogueModel("small", 10);
        AIModel big = catalogueModel("big", 30);
        small.sha256Checksum.clear();
        big.sha256Checksum.clear();
        {
            QSettings settings;
            // Dated now and for the same device, so age cannot be what causes the fetch.
            CatalogFetchRecord::write(settings, catalogueDevice(), f.clock);
        }
        f.service->applyStoredModels({small, big});
        f.catalogue->cloud = QList<AIModel>{catalogueModel("small", 10), catalogueModel("big", 30)};
        f.load();
        QCOMPARE(f.catalogue->fetches, 1);
        for (const AIModel& model : f.service->availableModels()) {
            // The stored entries have the same identifiers as the fetched ones, so this shows that
            // their missing digests were filled in and not kept as stored.
            QCOMPARE(model.sha256Checksum, QString(64, u'a'));
        }
        // Served now: the kept catalogue holds for its week again.
        f.load();
        QCOMPARE(f.catalogue->fetches, 1);
        // Without an address a model cannot be served either.
        CatalogueFixture noAddress;
        AIModel addressless = catalogueModel("small", 10);
        // The digest stays in place, so the missing address alone must cause the fetch.
        addressless.downloadUrl.clear();
        {
            QSettings settings;
            CatalogFetchRecord::write(settings, catalogueDevice(), noAddress.clock);
        }
        noAddress.service->applyStoredModels({addressless});
        noAddress.load();
        QCOMPARE(noAddress.catalogue->fetches, 1);
    }

    // Checks which entries of the model folder survive a prune, and that the prune holds back when
    // it lacks a catalogue or cannot list the folder.
    void pruneKeepsWhatIsNeeded() {
        CatalogueFixture f;
        const AIModel low = catalogueModel("low", 10);
        const AIModel spare = catalogueModel("spare", 5);
        const AIModel high = catalogueModel("high", 50);
        const AIModel recommended = catalogueModel("recommended", 45, true);
        for (const AIModel& m : {low, spare, high, recommended}) {
            f.placeFile(m);
        }
        const QString folder = f.service->modelsDirectory();
        // Neither folder belongs to a catalogue entry; "chosen" will be protected by the
        // selected-model setting alone, "stray" by nothing.
        QVERIFY(QDir(folder).mkdir(QStringLiteral("chosen")));
        QVERIFY(QDir(folder).mkdir(QStringLiteral("stray")));
        QFile strayFile(folder + QStringLiteral("/stray.bin"));
        QVERIFY(strayFile.open(QIODevice::WriteOnly));
        strayFile.close();

        // An empty catalogue deletes nothing.
        QTest::ignoreMessage(QtInfoMsg, "[AIService] Skipping model prune: catalog is empty");
        // An expected message that never appears fails the test, so this also proves that the
        // prune took its early way out.
        f.service->pruneUnusedModelDirectories();
        // Four model folders, "chosen", "stray" and the loose file make seven.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 7);

        QSettings().setValue("ai_selected_model", "chosen");
        f.service->applyStoredModels({low, spare, high, recommended});
        f.service->pruneUnusedModelDirectories();
        QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        left.sort();
        // Being in the catalogue is not enough to stay: "spare" is listed yet removed. "chosen"
        // has no entry and stays because it is selected.
        QCOMPARE(left, (QStringList{"chosen", "high", "low", "recommended"}));
        // The state has to follow the deletion, or the model would still be shown as downloaded.
        QCOMPARE(f.state("spare"), AIModelDownloadState::Kind::notDownloaded);

        // A model folder that cannot be listed (a file stands in its place) is left alone.
        QVERIFY(QDir(folder).removeRecursively());
        // A file in the folder's place makes the listing fail whatever rights the test's user has,
        // which taking away permissions would not do for root.
        QFile standIn(folder);
        QVERIFY(standIn.open(QIODevice::WriteOnly));
        standIn.close();
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral(
                "^\\[AIService\\] Failed to scan models directory for pruning: Not a directory")));
        f.service->pruneUnusedModelDirectories();
        QVERIFY(QFileInfo(folder).isFile());
    }

    // The earlier kit's layout: a folder per model (one already in the model folder), a hidden
    // file and a link. The models move in before the stored catalogue is read; the legacy folder
    // goes, and only it.
    void legacyModelsMoveIn() {
        const QString legacyPath = QStringLiteral("Documents/CorvantaInference/Models/LlamaCpp");
        CatalogueFixture f(legacyPath);
        const QString legacy = f.scratch.filePath(legacyPath);
        const QString folder = f.service->modelsDirectory();
        const auto write = [](const QString& path, const QByteArray& bytes) {
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
        };
        // Returns a marker for a file that cannot be opened, so a missing file is not mistaken for
        // an empty one.
        const auto read = [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
        };
        write(legacy + QStringLiteral("/alpha/model.gguf"), "alpha");
        write(legacy + QStringLiteral("/beta/model.gguf"), "beta");
        write(legacy + QStringLiteral("/beta/notes/readme.txt"), "kept inside");
        // The same name is already in the model folder with other contents, which shows which copy
        // wins: "current" must remain and "old" goes with the legacy folder.
        write(legacy + QStringLiteral("/taken/model.gguf"), "old");
        write(legacy + QStringLiteral("/.hidden"), "hidden");
        write(folder + QStringLiteral("/taken/model.gguf"), "current");
        write(f.scratch.filePath(QStringLiteral("elsewhere/model.gguf")), "elsewhere");
        QVERIFY(QFile::link(f.scratch.filePath(QStringLiteral("elsewhere")),
                            legacy + QStringLiteral("/linked")));
        // Start-up also prunes, so the three models need catalogue entries for their folders to
        // survive after the move.
        f.rows->stored = {catalogueModel("alpha", 20, true), catalogueModel("beta", 30, true),
                          catalogueModel("taken", 40, true)};
        f.catalogue->cloud = std::unexpected(QStringLiteral("offline"));

        QTest::ignoreMessage(QtInfoMsg, "[AIService] Migrated model alpha to current model store");
        QTest::ignoreMessage(QtInfoMsg, "[AIService] Migrated model beta to current model store");
        QFuture<void> started = f.service->startup();
        QVERIFY(QTest::qWaitFor([&] { return started.isFinished(); }, 5000));
        QCOMPARE(read(folder + QStringLiteral("/alpha/model.gguf")), QByteArray("alpha"));
        QCOMPARE(read(folder + QStringLiteral("/beta/model.gguf")), QByteArray("beta"));
        QCOMPARE(read(folder + QStringLiteral("/beta/notes/readme.txt")),
                 QByteArray("kept inside"));
        QCOMPARE(read(folder + QStringLiteral("/taken/model.gguf")), QByteArray("current"));
        QVERIFY(!QFileInfo::exists(legacy));
        // The parent must outlive the deletion; just the last component of the legacy path belongs
        // to the migration.
        QVERIFY(QFileInfo(QFileInfo(legacy).path()).isDir());
        // Hidden and system entries are listed too, otherwise a moved `.hidden` file or a dangling
        // link would go unnoticed.
        QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                     QDir::Hidden | QDir::System);
        entries.sort();
        QCOMPARE(entries, (QStringList{"alpha", "beta", "taken"}));
        // Deleting the legacy folder must remove the link itself without following it into its
        // target.
        QCOMPARE(read(f.scratch.filePath(QStringLiteral("elsewhere/model.gguf"))),
                 QByteArray("elsewhere"));
        for (const char* id : {"alpha", "beta", "taken"}) {
            QCOMPARE(f.state(QString::fromLatin1(id)), AIModelDownloadState::Kind::downloaded);
        }

        // Once the legacy folder is gone there is nothing to do.
        f.service->migrateLegacyModels();
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 3);
    }

    // A move that fails stops the migration: what did not move stays in the legacy folder,
    // which stays for the next start-up. Here the model folder's path is so long that a long
    // entry name cannot be placed under it, while a short one can.
    void legacyMigrationStopsAtAFailedMove() {
        const QString legacyPath = QStringLiteral("LlamaCpp");
        QString deep;
        // A round adds 201 characters, so the loop ends after 19 rounds at 3,819. The components
        // stay at 200 characters, within the 255-byte limit for one name.
        while (deep.size() < 3800) {
            deep += QString(200, u'd') + u'/';
        }
        CatalogueFixture f(legacyPath, deep + QStringLiteral("Models"));
        const QString folder = f.service->modelsDirectory();
        QVERIFY2(!folder.isEmpty(), "the deep model folder was not made");
        const QString legacy = f.scratch.filePath(legacyPath);
        // Model folder, slash and this name come to 4,101 characters, beyond Linux's 4,096-byte
        // path limit. With a folder of 3,860 characters the name has 240, so it can still exist
        // under the short legacy path.
        const QString longName(4100 - folder.size(), u'n');
        QVERIFY(longName.size() < 250);
        for (const QString& name : {QStringLiteral("short"), longName}) {
            QVERIFY(QDir().mkpath(legacy + u'/' + name));
            QFile file(legacy + u'/' + name + QStringLiteral("/model.gguf"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral(
                "^\\[AIService\\] Legacy model migration failed \\(non-fatal\\): .+")));
        f.service->migrateLegacyModels();
        QVERIFY(QFileInfo::exists(legacy + u'/' + longName + QStringLiteral("/model.gguf")));
        // The short one moved, or waits for the next start-up: never both, never lost.
        QVERIFY(QFileInfo::exists(legacy + QStringLiteral("/short/model.gguf")) !=
                QFileInfo::exists(folder + QStringLiteral("/short/model.gguf")));

        // The next start-up, once the long one is gone, moves the rest and ends the folder.
        QVERIFY(QDir(legacy + u'/' + longName).removeRecursively());
        f.service->migrateLegacyModels();
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/short/model.gguf")));
        QVERIFY(!QFileInfo::exists(legacy));
    }

    // Checks that a file where the models root should be leaves the service constructed but with
    // AI off, then that the folders made in the normal case are private.
    void noPrivateFolderTurnsAiOff() {
        QTemporaryDir scratch;
        QFile blocker(scratch.path() + QStringLiteral("/Models"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        AIService::Environment env;
        env.modelsRoot = blocker.fileName();
        AIService service(std::move(env));
        QVERIFY(service.modelsDirectory().isEmpty());
        const AIModel model = catalogueModel("m", 10);
        // With an empty models directory no model may count as present.
        QVERIFY(!service.isOnDisk(model));

        CatalogueFixture f;
        // The mask covers the group and other permission bits of QFileDevice, so any access beyond
        // the owner's fails. The root and its "llm" folder are checked separately.
        QCOMPARE(QFileInfo(f.scratch.path() + QStringLiteral("/Models")).permissions() & 0x0077,
                 QFileDevice::Permissions{});
        QCOMPARE(QFileInfo(f.service->modelsDirectory()).permissions() & 0x0077,
                 QFileDevice::Permissions{});
    }

    // Checks the text parsers on fixed input, then the real probe, for which just the facts that
    // hold on any supported test machine can be asserted.
    void deviceFacts() {
        // The first processor's name wins over "Other", and the double space inside it shrinks to
        // one.
        QCOMPARE(cpuModelFromCpuinfo("processor\t: 0\nvendor_id\t: X\nmodel name\t: Test  CPU @ "
                                     "3.0GHz\n\nprocessor\t: 1\nmodel name\t: Other\n"),
                 QStringLiteral("Test CPU @ 3.0GHz"));
        // Without a "model name" line the "Hardware" line supplies the name.
        QCOMPARE(cpuModelFromCpuinfo("processor : 0\nHardware : Board X\n"),
                 QStringLiteral("Board X"));
        QCOMPARE(cpuModelFromCpuinfo(""), QStringLiteral("unknown"));
        // The result always has three numbers: a suffix is cut off, a missing part becomes 0
        // (6.8-rc1 gives 6.8.0) and a fourth part is dropped.
        QCOMPARE(osVersionFromKernelRelease("6.1.0-18-amd64"), QStringLiteral("6.1.0"));
        QCOMPARE(osVersionFromKernelRelease("6.8-rc1"), QStringLiteral("6.8.0"));
        QCOMPARE(osVersionFromKernelRelease("5.15.153.1-microsoft"), QStringLiteral("5.15.153"));
        QCOMPARE(osVersionFromKernelRelease(""), QStringLiteral("0.0.0"));
        const DeviceCapabilities device = probeDeviceCapabilities();
        QCOMPARE(device.os, QStringLiteral("linux"));
        QVERIFY(!device.neuralEngine);
        QVERIFY(device.totalMemoryGb > 0);
        QVERIFY(device.gpuCores > 0);
        // The test sets no application version, so this is the fallback value.
        QCOMPARE(device.appVersion, QStringLiteral("0.0.0"));
        // Pins the number of fields sent for a device, so adding or losing one shows up here.
        QCOMPARE(writeDeviceCapabilities(device).keys().size(), 8);
    }
};

// Provides a QCoreApplication, whose event loop the futures need, without requiring a display. The
// moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(AIServiceTest)
#include "ai_service_test.moc"
