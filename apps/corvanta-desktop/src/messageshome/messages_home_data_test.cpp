// The messages home over a scratch account through the data manager: the one enabled channel
// is the one account, every mail channel has an unread count (disabled ones too), and the
// outbox counts scheduled sends and failed user actions, not channel syncs.
#include <QTemporaryDir>
#include <QTest>

#include "data/data_testutil.hpp"
#include "messageshome/messages_home_controller.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

// Writes mail and queue entries straight into storage, starts the data manager on them, then reads
// the controller's results over the real sources. Seeding comes before startup, and the account is
// settled before the controller is built, so the first live queries already see the finished data.
// The numbers arrive asynchronously, so the test polls for each one before making the plain
// comparisons that depend on it.
class MessagesHomeDataTest : public QObject {
    Q_OBJECT

  private slots:
    void overAScratchAccount() {
        QTemporaryDir dir;
        testing::Account account(dir.path());
        account.seed([](const corvanta_core::StorageHandle& db) {
            seedAccount(db);
            const double later = nowSeconds() + 3600;
            // The expected outbox count of 3 comes from here: 70 and 71 are scheduled sends, 72 is
            // a failed user action, and 73 is a failed channel sync that must stay out.
            for (const auto& [id, status, type] :
                 {std::tuple{70, "queued", "send"}, std::tuple{71, "queued", "send"},
                  std::tuple{72, "failed", "archive"}, std::tuple{73, "failed", "sync_channel"}}) {
                corvanta_core::ActionQueueEntry e;
                e.id = coreId(id);
                e.action_type = type;
                e.entity_type = "message";
                e.status = status;
                e.queue = "provider";
                if (std::string_view(type) == "send") {
                    // An hour ahead keeps both sends in the future for the whole run.
                    e.scheduled_for = later;
                }
                QVERIFY(db.upsert_action_queue_entry(e).has_value());
            }
        });
        const auto started = account.dm->startup();
        QVERIFY(QTest::qWaitFor([&] { return started.isFinished(); }, 20000));
        settle(*account.dm);

        ChangeCenter changes;
        MessagesHomeSourcesOver sources(*account.dm, *account.messages, *account.outbox);
        // The empty functions leave navigation and tint unset. The change centre is declared
        // earlier, so it outlives the controller that points to it.
        MessagesHomeController home({sources, {}, {}, &changes});
        QTRY_VERIFY_WITH_TIMEOUT(home.hasAccounts(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(home.outboxCount(), 3, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(home.unreadCounts().size(), 3, 20000);
        QCOMPARE(home.unreadCount(idOf(kChannelA)), 3);
        // The total equals channel A's own count, so the other two channels contribute 0.
        QCOMPARE(home.allAccountsUnread(), 3);
        const auto sections = home.accountSections();
        QCOMPARE(sections.size(), 1);
        QCOMPARE(sections.at(0).source->name, QStringLiteral("Mail"));
        QCOMPARE(sections.at(0).accounts.size(), 1);
        QCOMPARE(sections.at(0).accounts.at(0).id(), idOf(kChannelA));
        // The channel's catalog is read (no labels stored yet).
        QTRY_VERIFY_WITH_TIMEOUT(home.catalogs().entry(idOf(kChannelA)) &&
                                     !home.catalogs().entry(idOf(kChannelA))->isLoading,
                                 20000);
        QCOMPARE(home.labelsPanel(idOf(kChannelA)).value("state").toString(),
                 QStringLiteral("empty"));
    }
};

QTEST_GUILESS_MAIN(MessagesHomeDataTest)
#include "messages_home_data_test.moc"
