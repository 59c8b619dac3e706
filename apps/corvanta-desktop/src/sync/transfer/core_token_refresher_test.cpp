// The token refresher called as the core calls it, from a thread of its own: every answer of
// its table, the wait bound, sign-out releasing waiters, and the GUI thread left free.

#include <QPromise>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "data/data_testutil.hpp"
#include "sync/transfer/core_token_refresher.hpp"
#include "sync/transfer/transfer_testutil.hpp"

using namespace corvanta::desktop;
using namespace std::chrono_literals;

namespace {

using RefreshOutcome = std::expected<OAuthTokens, TokenError>;

// The one id that FakeRefresherConnections answers for. The optional is dereferenced during static
// initialisation, so the text must stay one that parseUuid accepts.
const QUuid kRefresherConnection =
    *parseUuid(QStringLiteral("6f1e2d3c-4b5a-4987-a6b5-c4d3e2f1a0b9"));

// The account's connections as a table; records what was asked.
class FakeRefresherConnections final : public RefresherConnections {
  public:
    std::optional<Connection> localConnection(const QUuid& id) override {
        // Counted before the check, so a lookup that finds nothing still shows: the "no local
        // connection" row expects 1, while a call refused earlier leaves 0.
        ++lookups;
        if (!known || id != kRefresherConnection) {
            return std::nullopt;
        }
        Connection c;
        c.id = id;
        c.name = QStringLiteral("Work");
        c.source.slug = QStringLiteral("mail");
        return c;
    }
    std::optional<std::string> persistedTokenBlob(const QUuid& id) override {
        // Noted even when there is no blob to give. A null blobReadFor therefore means the
        // refresher never got as far as reading one.
        blobReadFor = id;
        return blob;
    }

    bool known = true;
    std::optional<std::string> blob;
    std::atomic<int> lookups = 0;
    QUuid blobReadFor;
};

// Answers with a ready outcome, a cancelled future, or a future the test finishes itself.
class FakeConnectionService final : public ConnectionService {
  public:
    enum class Mode { ready, cancelled, pending };

    QFuture<RefreshOutcome> getValidTokens(const QUuid& id, const Source& source) override {
        // Counted in every mode. Tests wait for this number to learn that a call has reached the
        // service and that its request can be finished.
        asked.fetch_add(1);
        askedId = id;
        askedSlug = source.slug;
        switch (mode) {
            case Mode::ready:
                return QtFuture::makeReadyFuture(outcome);
            // Ends as a finished future that is cancelled and holds no result, so a caller that
            // reads the result without checking for cancellation has nothing to read.
            case Mode::cancelled: {
                QPromise<RefreshOutcome> promise;
                QFuture<RefreshOutcome> future = promise.future();
                promise.start();
                future.cancel();
                promise.finish();
                return future;
            }
            case Mode::pending:
                break;
        }
        // Reached only in pending mode. The lock is needed because requests may be added on one
        // thread while the test finishes others from its own.
        QMutexLocker lock(&mutex);
        // The list keeps the promise alive after this returns. Destroying an unfinished QPromise
        // cancels its future, which would turn a pending answer into a cancelled one.
        auto& promise = pending.emplace_back(std::make_shared<QPromise<RefreshOutcome>>());
        promise->start();
        return promise->future();
    }

    // Finishes every pending request with `value`.
    void finishPending(const RefreshOutcome& value) {
        // Held while finish() runs. QMutex is not recursive, so a continuation that runs inline
        // here must not ask for tokens in pending mode again.
        QMutexLocker lock(&mutex);
        for (auto& promise : pending) {
            promise->addResult(value);
            promise->finish();
        }
        // A promise can be finished once only; dropping them here lets a later call deal with new
        // requests alone.
        pending.clear();
    }

    Mode mode = Mode::ready;
    // Success by default. The access token never appears in an expected answer, because the
    // refresher answers with the persisted blob and not with these tokens.
    RefreshOutcome outcome =
        OAuthTokens{QStringLiteral("access"), {}, QStringLiteral("Bearer"), {}, {}};
    std::atomic<int> asked = 0;
    QUuid askedId;
    QString askedSlug;
    QMutex mutex;
    std::vector<std::shared_ptr<QPromise<RefreshOutcome>>> pending;
};

// Calls the refresher from a thread of its own, as an engine thread does.
class RefreshCall {
  public:
    RefreshCall(std::shared_ptr<CoreTokenRefresher> refresher, std::string id)
        : thread_([this, refresher = std::move(refresher), id = std::move(id)] {
              answer_ = refresher->refresh_tokens(id);
              // Stored after the answer, so whoever sees done() return true can rely on the answer
              // being complete.
              done_.store(true);
          }) {}
    // A failed QVERIFY or QCOMPARE returns from the test before it reaches join(). Destroying a
    // std::thread that is still joinable would end the whole process, so the destructor joins
    // instead.
    ~RefreshCall() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // The running thread holds `this`, so the object must stay where it was built.
    RefreshCall(const RefreshCall&) = delete;
    RefreshCall& operator=(const RefreshCall&) = delete;

    [[nodiscard]] bool done() const { return done_.load(); }
    // Call it once: joining a second time throws. It blocks without turning the event loop, so the
    // awaited call must be able to answer without help from the GUI thread.
    std::optional<std::string> join() {
        thread_.join();
        return answer_;
    }

  private:
    std::optional<std::string> answer_;
    std::atomic<bool> done_ = false;
    // Declared last because members are initialised in this order: the thread starts at once and
    // writes to answer_ and done_, which must already exist.
    std::thread thread_;
};

}  // namespace

// The test functions run on the main thread, which the refresher takes for the GUI thread. That is
// why the waiting calls go through RefreshCall and why refusesTheGuiThread calls directly.
class CoreTokenRefresherTest : public QObject {
    Q_OBJECT

  private slots:
    void answersEveryPathOfItsTable_data();
    void answersEveryPathOfItsTable();
    void guiLoopRunsWhileTheEngineThreadWaits();
    void answersAbsentWhenTheBoundPasses();
    void signOutReleasesEveryWaiter();
    void refusesTheGuiThread();
    void returnsTheBlobPersistedInTheAccountDatabase();
};

// Each row gives the input, the state of both fakes, and the expected answer, lookup count and
// log. The mode travels as an int and is cast back by the test.
void CoreTokenRefresherTest::answersEveryPathOfItsTable_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("known");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("lifecycleFails");
    QTest::addColumn<QString>("blob");    // null: the row holds none
    QTest::addColumn<QString>("answer");  // null: absent
    QTest::addColumn<int>("lookups");
    QTest::addColumn<QStringList>("log");

    const QString lower = uuidLower(kRefresherConnection);
    const QString upper = uuidUpper(kRefresherConnection);
    const int ready = static_cast<int>(FakeConnectionService::Mode::ready);
    const int cancelled = static_cast<int>(FakeConnectionService::Mode::cancelled);
    const QString tag = QStringLiteral("[CoreTokenRefresher] ");

    // QUuid itself can read the braced form, so this row pins the stricter check on the text. Zero
    // lookups show that the id is refused before the connections are asked.
    QTest::newRow("not a uuid") << QStringLiteral("{6f1e2d3c-4b5a-4987-a6b5-c4d3e2f1a0b9}") << true
                                << ready << false << QStringLiteral("b") << QString() << 0
                                << QStringList{tag + QStringLiteral("invalid connection id: "
                                                                    "{6f1e2d3c-4b5a-4987-a6b5-"
                                                                    "c4d3e2f1a0b9}")};
    QTest::newRow("no local connection")
        << lower << false << ready << false << QStringLiteral("b") << QString() << 1
        << QStringList{tag + QStringLiteral("no local connection for ") + lower};
    // A blob is stored here, and in the cancelled row too, yet the answer is absent: an old blob
    // must not be handed out after a failed refresh.
    QTest::newRow("lifecycle fails")
        << lower << true << ready << true << QStringLiteral("b") << QString() << 1
        << QStringList{tag + QStringLiteral("refresh failed for ") + lower +
                       QStringLiteral(": The connection needs to be reconnected.")};
    QTest::newRow("lifecycle cancelled")
        << lower << true << cancelled << false << QStringLiteral("b") << QString() << 1
        << QStringList{tag + QStringLiteral("refresh failed for ") + lower +
                       QStringLiteral(": the token request was cancelled")};
    // A successful refresh is not enough; without a stored blob there is nothing to return, and
    // the log says so.
    QTest::newRow("no persisted blob")
        << lower << true << ready << false << QString() << QString() << 1
        << QStringList{tag + QStringLiteral("refreshed but no persisted blob for ") + lower};
    // The plus sign, the slashes and the trailing newline must all come back, which shows that the
    // blob is neither trimmed nor re-encoded.
    QTest::newRow("blob returned as stored")
        << lower << true << ready << false << QStringLiteral("c2VhbGVk+/AA==\n")
        << QStringLiteral("c2VhbGVk+/AA==\n") << 1 << QStringList{};
    // Found by UUID equality, read by the lower-case text, logged as the core gave it.
    QTest::newRow("upper-case id")
        << upper << true << ready << false << QString() << QString() << 1
        << QStringList{tag + QStringLiteral("refreshed but no persisted blob for ") + upper};
}

void CoreTokenRefresherTest::answersEveryPathOfItsTable() {
    QFETCH(QString, id);
    QFETCH(bool, known);
    QFETCH(int, mode);
    QFETCH(bool, lifecycleFails);
    QFETCH(QString, blob);
    QFETCH(QString, answer);
    QFETCH(int, lookups);
    QFETCH(QStringList, log);

    testing::TransferLogCapture capture;
    auto connections = std::make_shared<FakeRefresherConnections>();
    connections->known = known;
    // Tests for null and not for empty, since a null column stands for a row without a blob.
    if (!blob.isNull()) {
        connections->blob = blob.toStdString();
    }
    auto service = std::make_shared<FakeConnectionService>();
    service->mode = static_cast<FakeConnectionService::Mode>(mode);
    if (lifecycleFails) {
        service->outcome =
            std::unexpected(TokenError{QStringLiteral("The connection needs to be reconnected.")});
    }
    auto refresher = CoreTokenRefresher::create(service, connections);

    RefreshCall call(refresher, id.toStdString());
    const std::optional<std::string> got = call.join();

    if (answer.isNull()) {
        QVERIFY(!got.has_value());
    } else {
        QVERIFY(got.has_value());
        QCOMPARE(QString::fromStdString(*got), answer);
    }
    QCOMPARE(connections->lookups.load(), lookups);
    // The rows that stop at parsing or at the lookup never reach the service, so there askedId is
    // still null and must not be compared.
    if (service->asked.load() > 0) {
        QCOMPARE(service->askedId, kRefresherConnection);
        QCOMPARE(service->askedSlug, QStringLiteral("mail"));
    }
    if (!connections->blobReadFor.isNull()) {
        QCOMPARE(connections->blobReadFor, kRefresherConnection);
    }
    // Compares the complete list, so the successful row, which expects an empty one, also proves
    // that nothing is logged on success.
    QCOMPARE(capture.lines(), log);
}

void CoreTokenRefresherTest::guiLoopRunsWhileTheEngineThreadWaits() {
    auto connections = std::make_shared<FakeRefresherConnections>();
    connections->blob = "sealed";
    auto service = std::make_shared<FakeConnectionService>();
    service->mode = FakeConnectionService::Mode::pending;
    auto refresher = CoreTokenRefresher::create(service, connections);

    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    // The timer fires only while this thread's event loop turns. Three ticks with the call still
    // unfinished show that the wait does not hold the GUI thread.
    ticker.start(1);

    RefreshCall call(refresher, uuidLower(kRefresherConnection).toStdString());
    // finishPending() finishes only requests already made, so the call must have reached the
    // service first; otherwise it would be left waiting.
    QTRY_COMPARE(service->asked.load(), 1);
    QTRY_VERIFY(ticks >= 3);
    QVERIFY(!call.done());
    // The answer comes from the GUI thread, as the application's token services finish there.
    service->finishPending(OAuthTokens{QStringLiteral("a"), {}, QStringLiteral("Bearer"), {}, {}});
    QTRY_VERIFY(call.done());
    QCOMPARE(call.join(), std::optional<std::string>("sealed"));
}

void CoreTokenRefresherTest::answersAbsentWhenTheBoundPasses() {
    testing::TransferLogCapture capture;
    auto connections = std::make_shared<FakeRefresherConnections>();
    connections->blob = "late";
    auto service = std::make_shared<FakeConnectionService>();
    service->mode = FakeConnectionService::Mode::pending;
    // The bound is 30 ms, which the log line below reports in seconds as 0.03. Nothing finishes
    // the request before then, so only the bound can end the call.
    auto refresher = CoreTokenRefresher::create(service, connections, 30ms);

    const std::string id = uuidLower(kRefresherConnection).toStdString();
    RefreshCall call(refresher, id);
    QTRY_VERIFY(call.done());
    QCOMPARE(call.join(), std::nullopt);
    QVERIFY(capture.lines().contains(
        QStringLiteral("[CoreTokenRefresher] no answer within 0.03 s for %1; answering absent")
            .arg(QString::fromStdString(id))));

    // The refresh finishing afterwards lands in a box nobody reads.
    service->finishPending(OAuthTokens{QStringLiteral("a"), {}, QStringLiteral("Bearer"), {}, {}});
    // The blob is read although the caller already has its absent answer. Waiting for that read
    // makes sure the late completion really ran before the test ends.
    QTRY_COMPARE(connections->blobReadFor, kRefresherConnection);
}

void CoreTokenRefresherTest::signOutReleasesEveryWaiter() {
    testing::TransferLogCapture capture;
    auto connections = std::make_shared<FakeRefresherConnections>();
    connections->blob = "sealed";
    auto service = std::make_shared<FakeConnectionService>();
    service->mode = FakeConnectionService::Mode::pending;
    // A bound no test outlives: only the release can end these waits.
    auto refresher = CoreTokenRefresher::create(service, connections, 24h);

    const std::string id = uuidLower(kRefresherConnection).toStdString();
    RefreshCall first(refresher, id);
    RefreshCall second(refresher, id);
    // Two calls for the same id make two requests. Both must be waiting before the release, or it
    // could miss one of them.
    QTRY_COMPARE(service->asked.load(), 2);
    QVERIFY(!first.done() && !second.done());

    refresher->releaseWaiters();
    QCOMPARE(first.join(), std::nullopt);
    QCOMPARE(second.join(), std::nullopt);
    // Each released waiter logs its own line, hence two equal lines for one id.
    QCOMPARE(
        capture.lines().count(QStringLiteral("[CoreTokenRefresher] released by sign-out for ") +
                              QString::fromStdString(id)),
        2);

    // A later call waits and answers as usual.
    RefreshCall third(refresher, id);
    // The release is not remembered: the third call asks the service again instead of being turned
    // away at once.
    QTRY_COMPARE(service->asked.load(), 3);
    // Three requests are pending now, two of them from the released calls. Finishing those as well
    // must do no harm.
    service->finishPending(OAuthTokens{QStringLiteral("a"), {}, QStringLiteral("Bearer"), {}, {}});
    QCOMPARE(third.join(), std::optional<std::string>("sealed"));
}

void CoreTokenRefresherTest::refusesTheGuiThread() {
    auto connections = std::make_shared<FakeRefresherConnections>();
    connections->blob = "sealed";
    auto service = std::make_shared<FakeConnectionService>();
    auto refresher = CoreTokenRefresher::create(service, connections);
    // Called directly on this thread, where waiting would stop the event loop. Both fakes are
    // ready to answer, so the absent result and the two zero counts show a refusal before any
    // work.
    QCOMPARE(refresher->refresh_tokens(uuidLower(kRefresherConnection).toStdString()),
             std::nullopt);
    QCOMPARE(connections->lookups.load(), 0);
    QCOMPARE(service->asked.load(), 0);
}

// Uses the real account database behind the connections. The token service is still a fake and
// stores nothing, so the expected blob can come only from the seeded row.
void CoreTokenRefresherTest::returnsTheBlobPersistedInTheAccountDatabase() {
    namespace t = corvanta::desktop::testing;
    QTemporaryDir root;
    QVERIFY(root.isValid());
    t::Account account(root.path());
    const std::string blob = "AAECAwQF/+sealed+/base64==";
    account.seed([&blob](const corvanta_core::StorageHandle& db) {
        t::seedAccount(db);
        auto row = db.get_connection(t::coreId(t::kConnection));
        // A failed QVERIFY in here leaves only the lambda. The test function carries on, but is
        // still marked as failed.
        QVERIFY(row.has_value());
        row->tokens = blob;
        QVERIFY(db.upsert_connection(*row).has_value());
    });
    account.dm->dbQueue().runSync([&account] { account.service->connect(t::kUser); });

    auto service = std::make_shared<FakeConnectionService>();
    auto refresher = CoreTokenRefresher::create(
        service, makeDataManagerRefresherConnections(account.connections));
    // Upper case as the core may give it; the row is read by its lower-case id.
    RefreshCall call(refresher, uuidUpper(t::idOf(t::kConnection)).toStdString());
    QCOMPARE(call.join(), std::optional<std::string>(blob));
    QCOMPARE(service->askedId, t::idOf(t::kConnection));
    QCOMPARE(service->askedSlug, QStringLiteral("mail"));

    // Without an open database the lookup finds no connection.
    account.dm->dbQueue().runSync([&account] { account.service->disconnect(); });
    RefreshCall closed(refresher, t::coreId(t::kConnection));
    QCOMPARE(closed.join(), std::nullopt);
    // Still 1 from the first call: a lookup that finds nothing ends the call before the service is
    // asked.
    QCOMPARE(service->asked.load(), 1);
}

QTEST_GUILESS_MAIN(CoreTokenRefresherTest)
#include "core_token_refresher_test.moc"
