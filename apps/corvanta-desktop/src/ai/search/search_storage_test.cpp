#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include "ai/search/search_service.hpp"
#include "corvanta/storage_handle.hpp"
#include "data/data_testutil.hpp"

using namespace corvanta::desktop;
namespace core = corvanta_core;
namespace testing = corvanta::desktop::testing;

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
};

QTEST_GUILESS_MAIN(SearchStorageTest)
#include "search_storage_test.moc"
