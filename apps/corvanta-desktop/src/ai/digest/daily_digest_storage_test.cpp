#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>

#include "ai/digest/daily_digest_service.hpp"
#include "data/data_testutil.hpp"

using namespace corvanta::desktop;
namespace t = corvanta::desktop::testing;

namespace {

// Answers every run at once.
class ReadyModel final : public DailyDigestModel {
  public:
    bool isModelResident() const override { return true; }
    QCoro::Task<AIResult<QString>> streamResponse(QString prompt,
                                                  std::shared_ptr<AIStreamCancellation>,
                                                  std::function<void(QString)>) override {
        prompts.append(prompt);
        co_return QStringLiteral("15 unread messages wait.");
    }
    QStringList prompts;
};

}  // namespace

class DailyDigestStorageTest : public QObject {
    Q_OBJECT

  private slots:
    // A mostly-read inbox of 600 messages on a scratch account: the loader reads at most 500
    // unread pending messages and the exact count; the card's snapshot and the digest's agree,
    // so checks every few minutes make one digest.
    void aMostlyReadInboxGeneratesOnce() {
        QTemporaryDir dir;
        t::Account account(dir.path());
        const double now = t::nowSeconds();
        account.seed([now](const corvanta_core::StorageHandle& db) {
            t::seedAccount(db);
            std::vector<corvanta_core::Message> rows;
            for (int i = 0; i < 600; ++i) {
                auto row = t::messageRow(1000 + i, t::kChannelA, now - 60.0 * (i + 1));
                row.is_read = i % 50 != 0;
                rows.push_back(row);
            }
            QVERIFY(db.upsert_messages(rows).has_value());
        });
        const auto opening = account.dm->connectDatabase(t::kUser);
        // Opening writes the whole schema; on a loaded machine that takes seconds.
        QTRY_VERIFY_WITH_TIMEOUT(opening.isFinished(), 60000);
        t::settle(*account.dm);

        auto loader = digestSnapshotLoaderOver(*account.dm, account.messages);
        const DailyDigestSourceData data = QCoro::waitFor(loader->read());
        QVERIFY(data.messages.size() <= kDigestMessageLimit);
        // 12 of the 600, and the seeded account's own unread ones.
        QVERIFY(data.unreadCount >= 12);
        for (const Message& m : data.messages) {
            QVERIFY(!m.isRead);
        }

        auto model = std::make_shared<ReadyModel>();
        DailyDigestService::Environment env;
        env.model = model;
        env.loader = loader;
        env.cache = std::make_shared<DailyDigestCache>(dir.path() + "/digest.json");
        env.currentUserId = [] { return t::kUser.toString(QUuid::WithoutBraces).toLower(); };
        env.calendar = [] { return Calendar{}; };
        DailyDigestService service(std::move(env));
        const Calendar utc{};
        const double start = std::floor(now / 86400.0) * 86400.0 + 8 * 3600.0;
        int runs = 0;
        for (int minute = 0; minute < 25; minute += 5) {
            const Instant at{start + minute * 60.0};
            const QString signature = QCoro::waitFor(loader->snapshot(at, utc)).signature();
            if (service.needsRegeneration(signature, at, utc)) {
                ++runs;
                QVERIFY(QCoro::waitFor(service.generate(at)));
            }
        }
        QCOMPARE(runs, 1);
        QCOMPARE(model->prompts.size(), 1);
        // The seeded account's overdue task, which the answer leaves out, is counted and named.
        QCOMPARE(service.current()->summary,
                 QStringLiteral(
                     "15 unread messages wait. 1 task is overdue: \u201cWrite the plan\u201d."));
    }
};

QTEST_GUILESS_MAIN(DailyDigestStorageTest)
#include "daily_digest_storage_test.moc"
