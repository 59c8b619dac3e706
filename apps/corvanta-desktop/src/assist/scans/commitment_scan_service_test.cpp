#include <qcoro/qcorofuture.h>
#include <QSignalSpy>
#include <QTest>

#include "assist/assist_testutil.hpp"
#include "assist/scans/commitment_scan_service.hpp"
#include "assist/scans/scans_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;
namespace core = corvanta_core;

namespace {

// A sent mail "body <n>" of its own conversation, `age` seconds before `now`.
void sentMail(const core::StorageHandle& db, int n, double now, double age,
              const std::string& body = {}) {
    core::Message m;
    m.id = scanIdOf(100 + n);
    m.channel_id = scanIdOf(3);
    m.key = scanIdOf(3) + ":m" + std::to_string(n);
    m.thread_id = "t" + std::to_string(n);
    m.title = "Subject " + std::to_string(n);
    m.type = "email";
    m.status = "pending";
    m.sender = "Me <Me@Corp.example>";
    m.data = R"({"text":")" + (body.empty() ? "body " + std::to_string(n) : body) + R"("})";
    m.timestamp = now - age;
    m.created_at = m.timestamp;
    m.updated_at = m.timestamp;
    m.source_id = scanIdOf(1);
    QVERIFY(db.upsert_message(m).has_value());
}

// The scan over a scratch account whose user has been idle for `idle` seconds.
struct Fixture {
    ScratchAccount account;
    ManualClock clock;
    double idle = 600;
    FakeScanCatalogue catalogue;
    FakeScanModel model;
    QStringList logs;
    std::unique_ptr<CommitmentScanService> scan;

    Fixture() {
        clock.now = Instant{1'800'000'000.0};
        seedChannel(*account.storage);
        CommitmentScanService::Environment env;
        env.account = account.account();
        env.database = account.database();
        env.secondsSinceLastInput = [this] { return idle; };
        env.schedule = clock.scheduler();
        env.now = clock.clock();
        env.log = [this](const QString& line) { logs.append(line); };
        scan = std::make_unique<CommitmentScanService>(catalogue, model, std::move(env));
    }

    // Lets the passes still in flight run out before the account goes.
    ~Fixture() {
        if (model.hold) {
            model.hold->release();
        }
        settle(account);
    }

    void runPass() {
        QCoro::Task<> pass = scan->runScan();
        QCoro::waitFor(pass);
    }
    std::optional<CommitmentScanCursor> cursor() const {
        const auto stored =
            account.storage->get_automation_state(CommitmentScanService::kCursorKey);
        if (!stored || !*stored) {
            return std::nullopt;
        }
        return CommitmentScanCursor::fromJson(QString::fromStdString(**stored));
    }
    std::vector<core::AssistSuggestion> open() const {
        return account.storage->list_commitment_suggestions(500).value();
    }
};

}  // namespace

class CommitmentScanTest : public QObject {
    Q_OBJECT
  private slots:
    void cursorOrderAndForm_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("both members") << R"({"messageId":"b","timestamp":12.5})" << true;
        QTest::newRow("integral time") << R"({"timestamp":12,"messageId":""})" << true;
        QTest::newRow("bare string") << R"("x")" << false;
        QTest::newRow("no id") << R"({"timestamp":12})" << false;
        QTest::newRow("id a number") << R"({"timestamp":12,"messageId":3})" << false;
        QTest::newRow("not json") << "{" << false;
    }
    void cursorOrderAndForm() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(CommitmentScanCursor::fromJson(text).has_value(), valid);
        const CommitmentScanCursor c{12.5, QStringLiteral("b")};
        QCOMPARE(CommitmentScanCursor::fromJson(c.toJson()), c);
        QVERIFY(c.isBefore(13, QStringLiteral("a")));
        QVERIFY(c.isBefore(12.5, QStringLiteral("c")));
        QVERIFY(!c.isBefore(12.5, QStringLiteral("b")));
        QVERIFY(!c.isBefore(12.5, QStringLiteral("a")));
        QVERIFY((CommitmentScanCursor{12.5, QString()}.isBefore(12.5, QStringLiteral("a"))));
    }

    // Below three idle minutes a pass only leaves one retry, five minutes later.
    void idleThreshold_data() {
        QTest::addColumn<double>("idle");
        QTest::addColumn<bool>("runs");
        QTest::newRow("179.9 s") << 179.9 << false;
        QTest::newRow("180 s") << 180.0 << true;
    }
    void idleThreshold() {
        QFETCH(double, idle);
        QFETCH(bool, runs);
        Fixture f;
        sentMail(*f.account.storage, 1, f.clock.now.secondsSince1970, 60);
        f.idle = idle;
        f.runPass();
        QCOMPARE(f.cursor().has_value(), runs);
        QCOMPARE(f.scan->retryPending(), !runs);
        if (!runs) {
            f.runPass();
            QCOMPARE(f.clock.pendingTimers(), std::size_t(1));
            f.idle = 600;
            f.clock.advance(300);
            QTRY_VERIFY(!f.scan->passRunning() && f.open().size() == 1);
            QVERIFY(!f.scan->retryPending());
        } else {
            QCOMPARE(f.open().size(), std::size_t(1));
        }
    }

    void noModelNoAccountNoAddress() {
        Fixture f;
        f.model.resident = false;
        f.runPass();
        QVERIFY(!f.cursor());
        QVERIFY(!f.scan->retryPending());
        f.model.resident = true;
        f.account.user.reset();
        f.runPass();
        QVERIFY(!f.cursor());
    }

    // A first pass reads the last seven days only; a stored value that is no cursor is replaced
    // in the same way.
    void initialCursor_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("none") << QString();
        QTest::newRow("not a cursor") << QStringLiteral(R"({"timestamp":1})");
    }
    void initialCursor() {
        QFETCH(QString, stored);
        Fixture f;
        const double now = f.clock.now.secondsSince1970;
        if (!stored.isEmpty()) {
            QVERIFY(
                f.account.storage
                    ->set_automation_state(CommitmentScanService::kCursorKey, stored.toStdString())
                    .has_value());
        }
        sentMail(*f.account.storage, 1, now, 8 * 86'400);  // older than a week
        sentMail(*f.account.storage, 2, now, 86'400);
        f.runPass();
        QCOMPARE(f.model.texts, QStringList{QStringLiteral("body 2")});
        QCOMPARE(f.cursor()->messageId, QString::fromStdString(scanIdOf(102)));
    }

    // The model fails on the third of ten mails: two are committed, the cursor rests on the
    // second, and the third waits for the next pass.
    void modelFailureStopsThePass() {
        Fixture f;
        const double now = f.clock.now.secondsSince1970;
        for (int n = 1; n <= 10; ++n) {
            sentMail(*f.account.storage, n, now, 1000 - n);
        }
        // Promises that share no words, so none is taken for a repeat of another.
        static const QStringList promises{QStringLiteral("Send the invoice to Dana"),
                                          QStringLiteral("Book flights for Lisbon"),
                                          QStringLiteral("unused"),
                                          QStringLiteral("Review the hiring plan"),
                                          QStringLiteral("Call the landlord"),
                                          QStringLiteral("Draft quarterly goals"),
                                          QStringLiteral("Order new laptops"),
                                          QStringLiteral("Renew parking permit"),
                                          QStringLiteral("Schedule dentist appointment"),
                                          QStringLiteral("Water office plants")};
        const auto promiseOf = [](const QString& text) {
            return promises.at(text.mid(5).toInt() - 1);
        };
        f.model.answer = [promiseOf](const QString& text) -> CommitmentScanService::Extraction {
            if (text == QStringLiteral("body 3")) {
                return std::unexpected(QStringLiteral("preempted"));
            }
            return QStringList{promiseOf(text)};
        };
        f.runPass();
        QCOMPARE(f.open().size(), std::size_t(2));
        QCOMPARE(f.cursor()->messageId, QString::fromStdString(scanIdOf(102)));
        QCOMPARE(f.logs,
                 QStringList{QStringLiteral("[CommitmentScan] inserted 2 suggestion(s) from 2 sent "
                                            "message(s); skipped 0 near-duplicate(s)")});
        f.model.texts.clear();
        f.model.answer = [promiseOf](const QString& text) {
            return CommitmentScanService::Extraction(QStringList{promiseOf(text)});
        };
        f.runPass();
        QCOMPARE(f.model.texts.first(), QStringLiteral("body 3"));
        QCOMPARE(f.open().size(), std::size_t(10));
    }

    // Completed acts and near-duplicates are skipped, within one mail, across mails of one
    // pass and against stored open suggestions.
    void phrasesFiltered() {
        Fixture f;
        const double now = f.clock.now.secondsSince1970;
        core::AssistSuggestion stored;
        stored.id = "s-1";
        stored.kind = "commitment";
        stored.source_key = "old:0";
        stored.title = "Book the venue for the offsite";
        stored.created_at = now - 10;
        stored.status = "open";
        QVERIFY(f.account.storage->insert_assist_suggestion(stored).has_value());
        sentMail(*f.account.storage, 1, now, 20);
        sentMail(*f.account.storage, 2, now, 10);
        f.model.answer = [](const QString& text) -> CommitmentScanService::Extraction {
            if (text == QStringLiteral("body 1")) {
                return QStringList{QStringLiteral("Send the deck by Friday"),
                                   QStringLiteral("Sent the invoice"),
                                   QStringLiteral("send the deck by friday")};
            }
            return QStringList{QStringLiteral("Send the deck by Friday!"),
                               QStringLiteral("book the venue for the offsite"),
                               QStringLiteral("Ask Dana for the numbers")};
        };
        f.runPass();
        std::vector<core::AssistSuggestion> open = f.open();
        QCOMPARE(open.size(), std::size_t(3));
        std::vector<std::string> keys;
        for (const auto& s : open) {
            keys.push_back(s.source_key);
        }
        std::sort(keys.begin(), keys.end());
        QCOMPARE(keys,
                 (std::vector<std::string>{"00000000-0000-4000-8000-000000000101:0",
                                           "00000000-0000-4000-8000-000000000102:2", "old:0"}));
        const auto first = std::find_if(open.begin(), open.end(), [](const auto& s) {
            return s.source_key.ends_with("101:0");
        });
        QCOMPARE(first->title, std::string("Send the deck by Friday"));
        QCOMPARE(QString::fromStdString(first->detail),
                 QStringLiteral("You wrote this in \u201CSubject 1\u201D"));
        QCOMPARE(f.logs.last(), QStringLiteral("[CommitmentScan] inserted 2 suggestion(s) from 2 "
                                               "sent message(s); skipped 4 near-duplicate(s)"));
    }

    // A blank mail is committed without suggestions and the cursor moves past it.
    void blankMailPassesTheCursor() {
        Fixture f;
        sentMail(*f.account.storage, 1, f.clock.now.secondsSince1970, 10, "   ");
        f.runPass();
        QVERIFY(f.model.texts.isEmpty());
        QCOMPARE(f.cursor()->messageId, QString::fromStdString(scanIdOf(101)));
    }

    // A reset while the model works: nothing more is written, the pass marker clears at once,
    // and the old pass ending later leaves a new pass alone.
    void resetMidPassWritesNothing() {
        Fixture f;
        sentMail(*f.account.storage, 1, f.clock.now.secondsSince1970, 10);
        const auto first = std::make_shared<Hold>();
        f.model.hold = first;
        QCoro::Task<> pass = f.scan->runScan();
        QTRY_COMPARE(f.model.texts.size(), 1);
        QVERIFY(f.scan->passRunning());
        const CommitmentScanCursor before = *f.cursor();
        f.scan->reset();
        QVERIFY(!f.scan->passRunning());
        auto second = std::make_shared<Hold>();
        f.model.hold = second;
        QCoro::Task<> next = f.scan->runScan();
        QTRY_COMPARE(f.model.texts.size(), 2);
        f.model.hold.reset();
        QVERIFY(f.scan->passRunning());
        // The first pass's model answers now; its result goes nowhere.
        const int blocks = f.account.blocks;
        first->release();
        QTRY_VERIFY(pass.isReady());
        QCOMPARE(f.account.blocks, blocks);
        QVERIFY(f.open().empty());
        QCOMPARE(*f.cursor(), before);
        QVERIFY(f.scan->passRunning());
        second->release();
        QCoro::waitFor(next);
        QCOMPARE(f.open().size(), std::size_t(1));
        QVERIFY(!f.scan->passRunning());
    }

    // A database swapped under a pass is caught inside the write block.
    void accountChangeBeforeTheCommit() {
        Fixture f;
        sentMail(*f.account.storage, 1, f.clock.now.secondsSince1970, 10);
        auto first = f.account.storage;
        f.model.answer = [&f](const QString& text) {
            f.account.storage = scratchStorage();
            return CommitmentScanService::Extraction(QStringList{text});
        };
        f.runPass();
        QVERIFY(first->list_commitment_suggestions(10).value().empty());
        QVERIFY(f.account.storage->list_commitment_suggestions(10).value().empty());
    }

    void startArmsOnceAndSweeps() {
        Fixture f;
        const double now = f.clock.now.secondsSince1970;
        for (int i = 0; i < 2; ++i) {
            core::AssistSuggestion s;
            s.id = "dup-" + std::to_string(i);
            s.kind = "commitment";
            s.source_key = "k:" + std::to_string(i);
            s.title = i == 0 ? "Send the report on Monday" : "send the report on monday";
            s.created_at = now - 100 + i;
            s.status = "open";
            QVERIFY(f.account.storage->insert_assist_suggestion(s).has_value());
        }
        f.scan->start();
        f.scan->start();
        QCOMPARE(f.clock.pendingTimers(), std::size_t(2));
        f.clock.advance(120);
        QTRY_COMPARE(f.account.storage->get_automation_state(CommitmentScanService::kSweepKey)
                         .value()
                         .value_or(std::string()),
                     std::string("done"));
        QTRY_VERIFY(f.cursor().has_value());
        QCOMPARE(f.open().size(), std::size_t(1));
        QCOMPARE(f.logs.first(),
                 QStringLiteral("[CommitmentScan] duplicate sweep dismissed 1 open commitment "
                                "suggestion(s)"));
        f.scan->reset();
        QCOMPARE(f.clock.pendingTimers(), std::size_t(0));
        f.scan->start();
        QCOMPARE(f.clock.pendingTimers(), std::size_t(2));
    }
};

QTEST_GUILESS_MAIN(CommitmentScanTest)
#include "commitment_scan_service_test.moc"
