#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "ai/ai_service.hpp"
#include "ai/device_capabilities.hpp"
#include "ai/model_selection.hpp"

using namespace corvanta::desktop;

namespace {

class CatalogueTestRows : public AiModelRows {
  public:
    QList<AIModel> list() override { return stored; }
    std::expected<void, QString> upsert(const AIModel& model) override {
        upserted.append(model.id);
        return {};
    }
    QList<AIModel> stored;
    QStringList upserted;
};

AIModel catalogueModel(const char* id, int score, bool recommended = false) {
    AIModel model;
    model.id = QString::fromLatin1(id);
    model.name = model.id;
    model.filename = QStringLiteral("model.gguf");
    // Off the allow-list: the automatic downloads an installation starts stop before sending.
    model.downloadUrl = QStringLiteral("https://elsewhere.invalid/") + model.id;
    model.sha256Checksum = QString(64, u'a');
    model.qualityScore = score;
    model.isRecommended = recommended;
    return model;
}

DeviceCapabilities catalogueDevice() {
    DeviceCapabilities device;
    device.os = QStringLiteral("linux");
    device.chip = QStringLiteral("Test CPU");
    device.totalMemoryGb = 16;
    device.appVersion = QStringLiteral("1.0.0");
    return device;
}

struct CatalogueFixture {
    CatalogueFixture() {
        QSettings().clear();
        AIService::Environment env;
        env.modelsRoot = scratch.path() + QStringLiteral("/Models");
        env.now = [this] { return clock; };
        env.rows = rows;
        env.hosts = ModelHubHosts{{QStringLiteral("localhost")}, {}};
        env.probeDevice = [] { return catalogueDevice(); };
        env.fetchCatalog = [this](const DeviceCapabilities&) {
            ++fetches;
            return QtFuture::makeReadyFuture(cloud);
        };
        service = std::make_unique<AIService>(std::move(env));
    }
    void placeFile(const AIModel& model) const {
        QVERIFY(QDir().mkpath(QFileInfo(service->modelPath(model)).path()));
        QFile file(service->modelPath(model));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    void load() {
        QFuture<void> done = service->loadModelCatalog();
        QVERIFY(QTest::qWaitFor([&] { return done.isFinished(); }, 5000));
        QCoreApplication::processEvents();
    }
    QStringList available() const {
        QStringList ids;
        for (const AIModel& model : service->availableModels()) {
            ids << model.id;
        }
        return ids;
    }
    AIModelDownloadState::Kind state(const QString& id) const {
        return service->downloadStates().value(id).kind;
    }

    QTemporaryDir scratch;
    double clock = 1'700'000'000;
    int fetches = 0;
    AIService::CatalogResult cloud = QList<AIModel>{};
    std::shared_ptr<CatalogueTestRows> rows = std::make_shared<CatalogueTestRows>();
    std::unique_ptr<AIService> service;
};

}  // namespace

class AIServiceTest : public QObject {
    Q_OBJECT

  private slots:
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
            QByteArray broken = entry;
            broken.replace(c.from, c.to);
            QVERIFY2(!decodeModelCatalog("{\"models\":[" + entry + "," + broken + "]}"), c.name);
        }
        QVERIFY(!decodeModelCatalog("{}"));
        QVERIFY(!decodeModelCatalog("[]"));
    }

    // A failed model stays failed for the same file; another address or digest clears it.
    void newCatalogueClearsFailuresOfChangedFiles() {
        CatalogueFixture f;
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
        f.cloud = QList<AIModel>{unreachable};
        for (const Case& c : cases) {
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
            f.clock += 1;
            f.service->applyCatalog({next});
            if (c.after) {
                QVERIFY2(f.state("m") == *c.after, c.name);
            }
            // The automatic download stamps its start.
            const double attempt = QSettings().value("ai_last_download_attempt_m", 0.0).toDouble();
            QVERIFY2((attempt == f.clock) == c.triedAgain, c.name);
        }
    }

    // The default models and the selected one are fetched automatically; a present file never.
    void automaticDownloadCandidates() {
        CatalogueFixture f;
        QSettings().setValue("ai_selected_model", "chosen");
        const AIModel present = catalogueModel("present", 15);
        f.placeFile(present);
        f.service->applyCatalog({catalogueModel("low", 10), present, catalogueModel("chosen", 25),
                                 catalogueModel("other", 30), catalogueModel("top", 50)});
        QStringList started;
        for (const AIModel& model : f.service->availableModels()) {
            if (QSettings().contains("ai_last_download_attempt_" + model.id)) {
                started << model.id;
            }
        }
        QCOMPARE(started, (QStringList{"chosen", "top"}));
    }

    void catalogueFetchAndCache() {
        CatalogueFixture f;
        const AIModel onDisk = catalogueModel("disk", 10);
        const AIModel gone = catalogueModel("gone", 12);
        const AIModel fresh = catalogueModel("fresh", 30);
        f.placeFile(onDisk);

        // Nothing stored: asked even though nothing was ever recorded.
        f.service->applyStoredModels({onDisk, gone});
        QVERIFY(f.service->isReady());
        f.cloud = QList<AIModel>{fresh};
        f.load();
        QCOMPARE(f.fetches, 1);
        QCOMPARE(f.available(), (QStringList{"disk", "fresh"}));
        QCOMPARE(f.rows->upserted, (QStringList{"disk", "fresh"}));
        QCOMPARE(f.state("fresh"), AIModelDownloadState::Kind::notDownloaded);

        // Fresh within the week for the same device; stale after it.
        f.clock += 6 * 86400;
        f.load();
        QCOMPARE(f.fetches, 1);
        f.clock += 86400;
        f.cloud = std::unexpected(QStringLiteral("offline"));
        f.load();
        QCOMPARE(f.fetches, 2);
        // A failed fetch changes nothing.
        QCOMPARE(f.available(), (QStringList{"disk", "fresh"}));

        // A fresh record with nothing installed still asks.
        CatalogueFixture empty;
        {
            QSettings settings;
            CatalogFetchRecord::write(settings, catalogueDevice(), empty.clock);
        }
        empty.load();
        QCOMPARE(empty.fetches, 1);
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
            CatalogFetchRecord::write(settings, catalogueDevice(), f.clock);
        }
        f.service->applyStoredModels({small, big});
        f.cloud = QList<AIModel>{catalogueModel("small", 10), catalogueModel("big", 30)};
        f.load();
        QCOMPARE(f.fetches, 1);
        for (const AIModel& model : f.service->availableModels()) {
            QCOMPARE(model.sha256Checksum, QString(64, u'a'));
        }
        // Served now: the kept catalogue holds for its week again.
        f.load();
        QCOMPARE(f.fetches, 1);
        // Without an address a model cannot be served either.
        CatalogueFixture noAddress;
        AIModel addressless = catalogueModel("small", 10);
        addressless.downloadUrl.clear();
        {
            QSettings settings;
            CatalogFetchRecord::write(settings, catalogueDevice(), noAddress.clock);
        }
        noAddress.service->applyStoredModels({addressless});
        noAddress.load();
        QCOMPARE(noAddress.fetches, 1);
    }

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
        QVERIFY(QDir(folder).mkdir(QStringLiteral("chosen")));
        QVERIFY(QDir(folder).mkdir(QStringLiteral("stray")));
        QFile strayFile(folder + QStringLiteral("/stray.bin"));
        QVERIFY(strayFile.open(QIODevice::WriteOnly));
        strayFile.close();

        // An empty catalogue deletes nothing.
        f.service->pruneUnusedModelDirectories();
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 7);

        QSettings().setValue("ai_selected_model", "chosen");
        f.service->applyStoredModels({low, spare, high, recommended});
        f.service->pruneUnusedModelDirectories();
        QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        left.sort();
        QCOMPARE(left, (QStringList{"chosen", "high", "low", "recommended"}));
        QCOMPARE(f.state("spare"), AIModelDownloadState::Kind::notDownloaded);
    }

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
        QVERIFY(!service.isOnDisk(model));

        CatalogueFixture f;
        QCOMPARE(QFileInfo(f.scratch.path() + QStringLiteral("/Models")).permissions() & 0x0077,
                 QFileDevice::Permissions{});
        QCOMPARE(QFileInfo(f.service->modelsDirectory()).permissions() & 0x0077,
                 QFileDevice::Permissions{});
    }

    void deviceFacts() {
        QCOMPARE(cpuModelFromCpuinfo("processor\t: 0\nvendor_id\t: X\nmodel name\t: Test  CPU @ "
                                     "3.0GHz\n\nprocessor\t: 1\nmodel name\t: Other\n"),
                 QStringLiteral("Test CPU @ 3.0GHz"));
        QCOMPARE(cpuModelFromCpuinfo("processor : 0\nHardware : Board X\n"),
                 QStringLiteral("Board X"));
        QCOMPARE(cpuModelFromCpuinfo(""), QStringLiteral("unknown"));
        QCOMPARE(osVersionFromKernelRelease("6.1.0-18-amd64"), QStringLiteral("6.1.0"));
        QCOMPARE(osVersionFromKernelRelease("6.8-rc1"), QStringLiteral("6.8.0"));
        QCOMPARE(osVersionFromKernelRelease("5.15.153.1-microsoft"), QStringLiteral("5.15.153"));
        QCOMPARE(osVersionFromKernelRelease(""), QStringLiteral("0.0.0"));
        const DeviceCapabilities device = probeDeviceCapabilities();
        QCOMPARE(device.os, QStringLiteral("linux"));
        QVERIFY(!device.neuralEngine);
        QVERIFY(device.totalMemoryGb > 0);
        QVERIFY(device.gpuCores > 0);
        QCOMPARE(device.appVersion, QStringLiteral("0.0.0"));
        QCOMPARE(writeDeviceCapabilities(device).keys().size(), 8);
    }
};

QTEST_GUILESS_MAIN(AIServiceTest)
#include "ai_service_test.moc"
