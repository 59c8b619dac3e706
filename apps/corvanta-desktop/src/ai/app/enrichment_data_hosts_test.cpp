#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include "ai/app/enrichment_data_hosts.hpp"
#include "data/data_testutil.hpp"

using namespace corvanta::desktop;
namespace t = corvanta::desktop::testing;

namespace {

const QUuid kOtherUser = *parseUuid(QStringLiteral("1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d"));

// Link resources of the seeded activity in the open database of `account`.
int linkResources(t::Account& account) {
    int links = 0;
    account.write([&links](const corvanta_core::StorageHandle& db) {
        const auto rows = db.list_activity_resources(
            {t::coreId(t::kActivity), std::nullopt, std::nullopt, std::nullopt});
        QVERIFY(rows.has_value());
        for (const auto& r : *rows) {
            links += r.resource_type == "link" && r.url ? 1 : 0;
        }
    });
    return links;
}

// The seeded account, its activity's only origin a message whose body holds two links, opened
// by the data manager.
std::optional<Activity> openLinkedActivity(t::Account& account) {
    const double now = t::nowSeconds();
    account.seed([now](const corvanta_core::StorageHandle& db) {
        t::seedAccount(db);
        auto body = t::messageRow(t::kMessage1, t::kChannelA, now - 3600);
        // The stored body document: the anchors of its HTML, the bare addresses of its text.
        body.data =
            "{\"html\":\"<p>Contract: <a href=\\\"https://example.com/contract.pdf\\\">the "
            "PDF</a></p>\",\"text\":\"Contract: the PDF and https://example.com/roadmap\"}";
        QVERIFY(db.upsert_messages({body}).has_value());
        corvanta_core::ActivityResource origin;
        origin.id = t::coreId(900);
        origin.activity_id = t::coreId(t::kActivity);
        origin.resource_type = "message";
        origin.resource_id = t::coreId(t::kMessage1);
        origin.title = "origin";
        origin.created_at = now;
        origin.updated_at = now;
        QVERIFY(db.upsert_activity_resource(origin).has_value());
    });
    const auto opening = account.dm->connectDatabase(t::kUser);
    if (!QTest::qWaitFor([&] { return opening.isFinished(); }, 20000)) {
        return std::nullopt;
    }
    t::settle(*account.dm);
    return account.dm->activity(t::idOf(t::kActivity));
}

}  // namespace

// The data manager's hosts on a scratch account: an activity whose only origin is a message
// resource, with a body holding links.
class EnrichmentDataHostsTest : public QObject {
    Q_OBJECT

  private slots:
    // The body given to the model: the stored payload's bodies, never the payload's JSON.
    void bodyText_data() {
        QTest::addColumn<bool>("email");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no payload") << true << QString() << QStringLiteral("the preview");
        QTest::newRow("text body")
            << true << QStringLiteral(R"({"text":"Hi Ana,\nthe budget","html":"<p>other</p>"})")
            << QStringLiteral("Hi Ana,\nthe budget");
        QTest::newRow("html body only")
            << true << QStringLiteral(R"({"text":"","html":"<p>Hello<br>Ana &amp; Bo</p>"})")
            << QStringLiteral("Hello\nAna & Bo");
        QTest::newRow("no bodies")
            << true << QStringLiteral(R"({"text":"","html":""})") << QStringLiteral("the preview");
        QTest::newRow("not a JSON object")
            << true << QStringLiteral("<p>Hello</p>") << QStringLiteral("the preview");
        QTest::newRow("not an e-mail")
            << false << QStringLiteral(R"({"text":"Hi"})") << QStringLiteral("the preview");
    }
    void bodyText() {
        QFETCH(bool, email);
        QFETCH(QString, data);
        QFETCH(QString, expected);
        Message m;
        m.type = email ? Message::MessageType::email : Message::MessageType::notification;
        m.preview = QStringLiteral("the preview");
        if (!data.isNull()) {
            m.data = data;
        }
        QCOMPARE(messageBodyText(m), expected);
    }

    void sourceRecoveryAndLinksOnAScratchAccount() {
        QTemporaryDir dir;
        t::Account account(dir.path());
        const auto activity = openLinkedActivity(account);
        QVERIFY(activity);

        QList<Action> queued;
        const auto host = enrichmentHostOver(
            *account.dm, account.messages, {[&queued](const Action& a) { queued.append(a); }, {}});
        const auto thread = t::awaited(host->sourceThread(*activity));
        QVERIFY(thread);
        QCOMPARE(thread->id, t::idOf(t::kActivity).toString(QUuid::WithoutBraces).toUpper());
        QVERIFY(!thread->messages.isEmpty());
        QVERIFY(
            t::awaited(host->transcript(*thread)).transcript.contains(QStringLiteral("the PDF")));

        // Recovery reads storage only, from a worker.
        QFuture<EnrichmentRecoveryFacts> facts =
            QtConcurrent::run([host, a = *activity] { return host->recoveryFacts(a); });
        QVERIFY(QTest::qWaitFor([&] { return facts.isFinished(); }, 5000));
        QVERIFY(facts.result().hasSourceThread);
        QCOMPARE(facts.result().latestTitle,
                 QStringLiteral("Subject %1").arg(static_cast<int>(t::kMessage1)));

        host->linkSourceLinks(*thread, *activity);
        t::settle(*account.dm);
        QStringList urls;
        account.write([&urls](const corvanta_core::StorageHandle& db) {
            const auto rows = db.list_activity_resources(
                {t::coreId(t::kActivity), std::nullopt, std::nullopt, std::nullopt});
            QVERIFY(rows.has_value());
            for (const auto& r : *rows) {
                if (r.resource_type == "link" && r.url) {
                    urls << QString::fromStdString(*r.url);
                }
            }
        });
        QCOMPARE(urls.size(), 2);
        // Linking again adds nothing.
        host->linkSourceLinks(*thread, *activity);
        t::settle(*account.dm);
        int again = 0;
        account.write([&again](const corvanta_core::StorageHandle& db) {
            again =
                static_cast<int>(db.list_activity_resources({t::coreId(t::kActivity), std::nullopt,
                                                             std::nullopt, std::nullopt})
                                     ->size());
        });
        QCOMPARE(again, 3);
    }

    // Finding the source conversation, its transcript, a checklist's context and the links all
    // read on the queue: with the queue held busy, each call returns at once, and each answer
    // comes once it is free.
    void sourceReadsDoNotWaitForTheQueue() {
        QTemporaryDir dir;
        t::Account account(dir.path());
        const auto activity = openLinkedActivity(account);
        QVERIFY(activity);
        const auto queries = sourceThreadQueriesOver(*account.dm, account.messages);
        const auto host = enrichmentHostOver(*account.dm, account.messages, {});
        const auto thread = t::awaited(queries->sourceThread(*activity));
        QVERIFY(thread);

        constexpr int kHeldMs = 3000;
        QFuture<std::optional<MessageThread>> found;
        QFuture<ThreadTranscript> transcript;
        QFuture<QString> context;
        {
            t::TimedQueueHold hold(*account.dm, kHeldMs);
            QElapsedTimer took;
            took.start();
            found = queries->sourceThread(*activity);
            transcript = host->transcript(*thread);
            context = queries->checklistContext(*activity, std::nullopt);
            host->linkSourceLinks(*thread, *activity);
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
            QVERIFY(!found.isFinished());
            QVERIFY(!transcript.isFinished());
            QVERIFY(!context.isFinished());
        }
        const auto again = t::awaited(found);
        QVERIFY(again);
        QCOMPARE(again->id, thread->id);
        QVERIFY(t::awaited(transcript).transcript.contains(QStringLiteral("the PDF")));
        QVERIFY(t::awaited(context).contains(QStringLiteral("the PDF")));
        t::settle(*account.dm);
        QCOMPARE(linkResources(account), 2);
    }

    // Asked for one account and read once the next is open: the neutral answers, not the next
    // account's rows (whose store holds the same message ids).
    void sourceReadsAfterTheAccountChangedFindNothing() {
        QTemporaryDir dir;
        t::Account account(dir.path());
        const auto activity = openLinkedActivity(account);
        QVERIFY(activity);
        const auto queries = sourceThreadQueriesOver(*account.dm, account.messages);
        const auto thread = t::awaited(queries->sourceThread(*activity));
        QVERIFY(thread);
        // Without the bodies the first account published, so the transcript reads them.
        MessageThread bare = *thread;
        for (Message& message : bare.messages) {
            message.data.reset();
        }
        QVERIFY(
            t::awaited(queries->transcript(bare)).transcript.contains(QStringLiteral("the PDF")));

        QFuture<std::optional<MessageThread>> found;
        QFuture<ThreadTranscript> transcript;
        {
            t::QueueHold hold(*account.dm);
            account.dm->dbQueue().run([&account] {
                account.service->connect(kOtherUser);
                if (account.service->core()) {
                    t::seedAccount(*account.service->core());
                }
            });
            found = queries->sourceThread(*activity);
            transcript = queries->transcript(bare);
        }
        QVERIFY(!t::awaited(found));
        QCOMPARE(t::awaited(transcript).transcript, QString());
    }

    // The account changes while the links are being gathered: they are not written into the
    // account now open (whose store holds an activity of the same id); the first holds them
    // only if they were written before it was left.
    void linksGatheredForOneAccountAreNotWrittenIntoTheNext() {
        QTemporaryDir dir;
        t::Account account(dir.path());
        const auto activity = openLinkedActivity(account);
        QVERIFY(activity);
        const auto host = enrichmentHostOver(*account.dm, account.messages, {});
        const auto thread = t::awaited(host->sourceThread(*activity));
        QVERIFY(thread);

        host->linkSourceLinks(*thread, *activity);
        // Queued behind the gathering, and mostly ahead of the write that follows it: a
        // gathering answered before its continuation is attached queues its write first, and
        // then the links rightly land in the first account while it is still open.
        account.dm->dbQueue().run([&account] {
            account.service->connect(kOtherUser);
            if (account.service->core()) {
                t::seedAccount(*account.service->core());
            }
        });
        t::settle(*account.dm);
        QCOMPARE(linkResources(account), 0);
        account.dm->dbQueue().runSync([&account] { account.service->connect(t::kUser); });
        const int inFirst = linkResources(account);
        QVERIFY2(inFirst == 0 || inFirst == 2, qPrintable(QString::number(inFirst)));
    }
};

QTEST_GUILESS_MAIN(EnrichmentDataHostsTest)
#include "enrichment_data_hosts_test.moc"
