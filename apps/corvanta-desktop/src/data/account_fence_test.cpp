#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "data/account_fence.hpp"
#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "store/local_data_service.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;
using corvanta_core::StorageHandle;

namespace {

const QUuid kOtherUser = *parseUuid(QStringLiteral("1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d"));

std::shared_ptr<StorageHandle> inMemoryHandle() {
    auto opened = StorageHandle::open_in_memory();
    return opened ? *opened : nullptr;
}

}  // namespace

class AccountFenceTest : public QObject {
    Q_OBJECT

  private slots:
    // Only the captured open matches: the same generation and the same owner. Another handle
    // at the captured address (an owner of its own pointing there) does not, nor does the
    // captured handle under a later generation, nor anything once the handle is gone.
    void matchesOnlyTheCapturedOpen() {
        auto a = inMemoryHandle();
        auto b = inMemoryHandle();
        QVERIFY(a && b);
        const AccountFence fence = AccountFence::of(7, a);
        QVERIFY(fence.isSet());
        const std::shared_ptr<StorageHandle> bAtA(b, a.get());
        QCOMPARE(bAtA.get(), a.get());

        struct Case {
            const char* name;
            std::int64_t generation;
            std::shared_ptr<StorageHandle> handle;
            bool matches;
        };
        {
            const Case cases[] = {
                {"captured open", 7, a, true},
                {"same handle, later open", 8, a, false},
                {"other handle", 7, b, false},
                {"other handle at the captured address", 7, bAtA, false},
                {"no handle", 7, nullptr, false},
            };
            for (const Case& c : cases) {
                QVERIFY2(fence.matches(c.generation, c.handle) == c.matches, c.name);
            }
        }  // the table's copies of A go here
        QVERIFY(!AccountFence{}.matches(7, a));
        QVERIFY(!AccountFence::of(7, nullptr).isSet());

        // Closing A while the fence exists: the fence never kept it open.
        const std::weak_ptr<StorageHandle> watch = a;
        a.reset();
        QVERIFY(watch.expired());
        QVERIFY(!fence.matches(7, bAtA));
    }

    // Account A closes and account B opens in the same service (the new handle may well sit
    // where A's was): a fence of A refuses; so does it after A is opened again.
    void closeAOpenBRefuses() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        testing::Account account(dir.path());
        LocalDataService& service = *account.service;
        DatabaseQueue& queue = account.dm->dbQueue();

        const AccountFence none = queue.runSync([&] { return AccountFence::capture(&service); });
        QVERIFY(!none.isSet());

        const AccountFence fenceA = queue.runSync([&] {
            service.connect(kUser);
            return AccountFence::capture(&service);
        });
        QVERIFY(fenceA.isSet());
        QVERIFY(queue.runSync([&] { return fenceA.holds(&service); }));
        QVERIFY(!fenceA.holds(nullptr));

        const bool holdsAfterSwitch = queue.runSync([&] {
            service.connect(kOtherUser);
            return service.core() != nullptr && fenceA.holds(&service);
        });
        QVERIFY(queue.runSync([&] { return service.core() != nullptr; }));
        QVERIFY(!holdsAfterSwitch);
        QVERIFY(fenceA.handle().expired());

        const bool holdsAfterReopen = queue.runSync([&] {
            service.connect(kUser);
            return fenceA.holds(&service);
        });
        QVERIFY(!holdsAfterReopen);
        queue.runSync([&] { service.disconnect(); });
    }

    // A commit fenced to account A, run once account B is open in the same service, writes
    // nothing to B and answers false.
    void fencedCommitRefusesAnotherAccount() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        testing::Account account(dir.path());
        account.seed(&seedAccount);
        const auto started = account.dm->startup();
        QVERIFY(testing::finishes(started));
        settle(*account.dm);
        const AccountFence fenceA = account.dm->accountFence();
        QVERIFY(!account.dm->messages().isEmpty());
        Message archived = account.dm->messages().front();
        archived.status = Message::Status::archived;

        account.dm->dbQueue().runSync([&] { account.service->connect(kOtherUser); });
        const auto committed = account.dm->applyMessageBatchDurably({archived}, fenceA);
        QVERIFY(testing::finishes(committed));
        QVERIFY(!committed.result());
        const bool inB = account.dm->dbQueue().runSync([&] {
            return account.service->core()
                ->get_message(uuidLower(archived.id).toStdString())
                .has_value();
        });
        QVERIFY(!inB);
        // Without a fence of its own the batch takes the manager's at the call, which still
        // names A while B was opened behind its back: refused as well.
        const auto unfenced = account.dm->applyMessageBatchDurably({archived}, std::nullopt);
        QVERIFY(testing::finishes(unfenced));
        QVERIFY(!unfenced.result());
    }

    // A fence held by work that waits does not keep the database open: the reset still
    // closes it, replaces the synced data and reopens, and the old fence then refuses while
    // the manager's new one holds.
    void resetDuringAFencedWaitStillReplacesTheFiles() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        testing::Account account(dir.path());
        account.seed(&seedAccount);
        const auto started = account.dm->startup();
        QVERIFY(testing::finishes(started));
        settle(*account.dm);

        const AccountFence waiting = account.dm->accountFence();
        QVERIFY(waiting.isSet());
        QVERIFY(
            account.dm->dbQueue().runSync([&] { return waiting.holds(account.service.get()); }));

        const auto reset = account.dm->reset(account.channels);
        QVERIFY(testing::finishes(reset));
        QCOMPARE(reset.result(), true);
        settle(*account.dm);
        QVERIFY(QFile::exists(account.databasePath()));

        const AccountFence current = account.dm->accountFence();
        QVERIFY(current.isSet());
        const auto [oldHolds, newHolds] = account.dm->dbQueue().runSync([&] {
            return std::pair{waiting.holds(account.service.get()),
                             current.holds(account.service.get())};
        });
        QVERIFY(!oldHolds);
        QVERIFY(newHolds);
    }
};

QTEST_GUILESS_MAIN(AccountFenceTest)
#include "account_fence_test.moc"
