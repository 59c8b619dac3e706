#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "ai/search/search_service.hpp"
#include "corvanta/storage_handle.hpp"
#include "data/data_testutil.hpp"

using namespace corvanta::desktop;
namespace core = corvanta_core;
namespace testing = corvanta::desktop::testing;

namespace {

// The published embedding model in the folder the test run fetched it into.
class FolderEmbedModels final : public EmbedModelSource {
  public:
    explicit FolderEmbedModels(const QString& dir) : dir_(dir.toStdString()) {}
    std::optional<EmbedModelPaths> cachedValidatedPaths() override {
        return EmbedModelPaths{dir_ + "/model.safetensors", dir_ + "/tokenizer.json",
                               dir_ + "/config.json"};
    }
    QFuture<Prepared> ensureModel() override {
        return QtFuture::makeReadyFuture<Prepared>(*cachedValidatedPaths());
    }

  private:
    std::string dir_;
};

// The user has been away for ten minutes.
class AwayIdleSource final : public SearchIdleSource {
  public:
    SearchIdleFacts idleFacts() override { return {false, false, false, 600.0}; }
};

}  // namespace

// The search service over a real account database.
class SearchStorageTest : public QObject {
    Q_OBJECT

  private slots:
    void auditsAndSearchesARealAccount() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto opened =
            core::StorageHandle::open((dir.path() + QStringLiteral("/account.db")).toStdString());
        QVERIFY(opened.has_value());
        std::shared_ptr<core::StorageHandle> storage = std::move(*opened);
        testing::seedAccount(*storage);
        std::weak_ptr<core::StorageHandle> alive = storage;

        SearchService service(SearchService::Options{});
        service.attach(storage);
        QTRY_VERIFY(service.isIndexReady());
        QVERIFY(!service.hasEmbedder());

        const auto results = service.search(QStringLiteral("anna"), 5);
        QCOMPARE(results.contacts.size(), 1);
        QCOMPARE(results.contacts[0].entityId,
                 QString::fromStdString(testing::coreId(testing::kContactAnna)));
        QCOMPARE(results.contacts[0].entityType, QStringLiteral("contact"));
        const auto plan = service.search(QStringLiteral("plan"), 5);
        QCOMPARE(plan.activities.size(), 1);
        QCOMPARE(plan.activities[0].title, QStringLiteral("Write the plan"));

        // Sign-out: once the future finishes, only the data layer's reference is left.
        auto released = service.detach();
        QTRY_VERIFY(released.isFinished());
        QCOMPARE(storage.use_count(), 1);
        storage.reset();
        QVERIFY(alive.expired());
        QVERIFY(service.search(QStringLiteral("anna"), 5).contacts.isEmpty());
    }

    // With the published model attached the index embeds the account while the user is away,
    // and a search finds a message by what it means when no word of it matches.
    void findsByMeaningWithThePublishedModel() {
        const QString modelDir = qEnvironmentVariable("CORVANTA_HUB_MINILM_DIR");
        if (modelDir.isEmpty()) {
            QSKIP("CORVANTA_HUB_MINILM_DIR is not set: run this test through ctest");
        }
        if (QFile unreachable(modelDir + QStringLiteral("/UNREACHABLE"));
            unreachable.open(QIODevice::ReadOnly)) {
            QSKIP(unreachable.readAll().trimmed().constData());
        }
        QVERIFY2(QFileInfo::exists(modelDir + QStringLiteral("/model.safetensors")),
                 qPrintable(modelDir));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto opened =
            core::StorageHandle::open((dir.path() + QStringLiteral("/account.db")).toStdString());
        QVERIFY(opened.has_value());
        std::shared_ptr<core::StorageHandle> storage = std::move(*opened);
        testing::seedAccount(*storage);
        const double now = testing::nowSeconds();
        std::vector<core::Message> mail;
        for (const auto& [id, title] :
             {std::pair{20, "The meeting has been moved to Thursday afternoon"},
              std::pair{21, "Penguins live on icy southern coasts"},
              std::pair{22, "She painted the fence bright green"}}) {
            mail.push_back(testing::messageRow(id, testing::kChannelA, now - id));
            mail.back().title = title;
        }
        QVERIFY(storage->upsert_messages(mail).has_value());

        SearchService::Options options;
        options.embedModels = std::make_shared<FolderEmbedModels>(modelDir);
        options.idle = std::make_shared<AwayIdleSource>();
        options.drainInterval = std::chrono::milliseconds(5);
        SearchService service(std::move(options));
        service.attach(storage);
        QTRY_VERIFY(service.isIndexReady());
        service.markDirty({SearchMaintenanceLane::embeddings});
        QTRY_VERIFY(service.hasEmbedder());

        const QString query = QStringLiteral("Our call was rescheduled for later this week");
        QVERIFY(
            service.searchFts(query, std::vector<QString>{QStringLiteral("message")}, 5).isEmpty());
        const QString meeting = QString::fromStdString(testing::coreId(20));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto found = service.search(query, 3).messages;
                return !found.isEmpty() && found.first().entityId == meeting;
            }(),
            120000);
        auto released = service.detach();
        QTRY_VERIFY(released.isFinished());
    }
};

QTEST_GUILESS_MAIN(SearchStorageTest)
#include "search_storage_test.moc"
