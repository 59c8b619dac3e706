// The background action runner called as the core calls it, from a thread of its own: the
// dispatch by action type and every answer of each job, given once and on the GUI thread.

#include <QPromise>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

#include "models/uuid_text.hpp"
#include "sync/transfer/background_action_runner.hpp"
#include "sync/transfer/transfer_testutil.hpp"

using namespace corvanta::desktop;

namespace {

using ReviewOutcome = std::expected<void, BackgroundJobError>;

// Both letter cases of this id's text are handed to the runner by the tests. The dereference needs
// the literal to parse, since `parseUuid` yields an empty optional for text that is no UUID.
const QUuid kRunnerActivity = *parseUuid(QStringLiteral("9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d"));

// Answers at once from flags that a test sets before the run. `capable` and `resident` are
// separate because enrichment depends on the first, while the digest and the review depend on the
// second.
class FakeRunnerAI final : public BackgroundAIService {
  public:
    QFuture<bool> prepareEnrichmentModel() override {
        ++prepared;
        return QtFuture::makeReadyFuture(capable);
    }
    bool isModelResident() const override { return resident; }

    bool capable = true;
    bool resident = true;
    int prepared = 0;
};

// Enrichment answers from a table, or stays pending until the test finishes it.
class FakeRunnerModel final : public BackgroundDataModel {
  public:
    // The id is recorded before `pending` is looked at, so an enrichment counts as started even
    // while its answer is still open.
    QFuture<bool> enrichActivity(const QUuid& id) override {
        enrichedIds.push_back(id);
        if (!pending) {
            return QtFuture::makeReadyFuture(enriched);
        }
        // Each pending call gets a new promise, because a finished one takes no further result. It
        // is kept in a member so that the test can finish or cancel it after this call has
        // returned.
        promise = std::make_shared<QPromise<bool>>();
        promise->start();
        return promise->future();
    }

    bool enriched = true;
    bool pending = false;
    std::shared_ptr<QPromise<bool>> promise;
    QList<QUuid> enrichedIds;
};

class FakeRunnerDigest final : public BackgroundDigestService {
  public:
    // Keeps the time it was given as plain seconds, so a test can compare it with the value its
    // own clock function returned.
    QFuture<bool> runBackgroundDigest(Instant now) override {
        askedAt.push_back(now.secondsSince1970);
        return QtFuture::makeReadyFuture(result);
    }
    bool result = true;
    QList<double> askedAt;
};

class FakeRunnerReview final : public BackgroundReviewService {
  public:
    QFuture<ReviewOutcome> runBackgroundReview(const QString& payload) override {
        payloads.push_back(payload);
        // Null, not empty, selects success: a failure text that is empty but not null would still
        // produce an error.
        if (failure.isNull()) {
            return QtFuture::makeReadyFuture(ReviewOutcome{});
        }
        return QtFuture::makeReadyFuture(
            ReviewOutcome(std::unexpected(BackgroundJobError{failure})));
    }
    QString failure;
    QStringList payloads;
};

// `entity_type` and `queue` are the same for every entry, also for digests and reviews, so
// `action_type` alone tells the rows' jobs apart. A null `type` becomes an empty string, which is
// what the "no type" row sends.
corvanta_core::ActionQueueEntry runnerEntry(const QString& type,
                                            const std::optional<std::string>& entityId,
                                            const std::string& payload = "{}") {
    corvanta_core::ActionQueueEntry e;
    e.id = "entry-1";
    e.action_type = type.toStdString();
    e.entity_type = "activity";
    e.entity_id = entityId;
    e.payload = payload;
    e.queue = "background";
    return e;
}

// One call of `run` from a thread of its own, as the core's background thread makes it.
struct RunnerCall {
    // Atomic because the callback's thread is itself under test: if an answer came on the wrong
    // thread, the test could still read these fields without a data race and report it.
    std::atomic<int> answers = 0;
    std::atomic<bool> answer = false;
    std::atomic<bool> onGuiThread = false;
    std::atomic<bool> returned = false;

    // The callback keeps a pointer to this object, so the object has to live until the answer has
    // come. The tests wait for `answers` to reach 1 before it goes out of scope.
    void start(BackgroundActionRunner& runner, corvanta_core::ActionQueueEntry entry) {
        std::thread caller([this, &runner, entry = std::move(entry)]() mutable {
            runner.run(std::move(entry), [this](bool finished) {
                answer.store(finished);
                onGuiThread.store(QThread::currentThread() == qApp->thread());
                // Raised last, so a test that sees 1 here also sees the final `answer` and
                // `onGuiThread`.
                answers.fetch_add(1);
            });
            returned.store(true);
        });
        // The join holds up the GUI thread until `run` has returned. A `run` that waited for work
        // on the GUI thread would therefore hang here, and work posted to that thread starts only
        // once the test spins its event loop.
        caller.join();
    }
};

}  // namespace

// QTest calls the private slots itself and runs `answersEachJobOutcome` once for each row of the
// `_data` slot of the same name.
class BackgroundActionRunnerTest : public QObject {
    Q_OBJECT

  private slots:
    void answersEachJobOutcome_data();
    void answersEachJobOutcome();
    void answersOnceTheEnrichmentFinishes();
    void retriesWhenTheModelIsGone();
};

// Most inputs of a row are set to succeed, so that the one named in its title decides the outcome.
// The last three columns are what is expected: the answer, the log line and the number of jobs
// started.
void BackgroundActionRunnerTest::answersEachJobOutcome_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("entityId");  // null: absent
    QTest::addColumn<bool>("capable");
    QTest::addColumn<bool>("withModel");
    QTest::addColumn<bool>("enriched");
    QTest::addColumn<bool>("resident");
    QTest::addColumn<bool>("digest");
    QTest::addColumn<QString>("reviewFailure");  // null: completes
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("log");   // null: none
    QTest::addColumn<int>("jobCalls");  // enrichments, digests or reviews started

    const QString id = uuidLower(kRunnerActivity);
    const QString tag = QStringLiteral("[BackgroundActionRunner] ");
    const QString enrich = QStringLiteral("enrich_activity");
    const QString today = QStringLiteral("generate_today_view");
    const QString weekly = QStringLiteral("generate_weekly_review");

    // Two things are lacking here, and the expected answer fixes which is checked first: a missing
    // data model alone answers false, yet this row expects true, so the capability check has to
    // come before it.
    QTest::newRow("enrich: no capable model, no data model")
        << enrich << id << false << false << true << true << true << QString() << true
        << tag + QStringLiteral("enrich: capable model unavailable; parking activity") << 0;
    QTest::newRow("enrich: no capable model, with data model")
        << enrich << id << false << true << true << true << true << QString() << true
        << tag + QStringLiteral("enrich: capable model unavailable; parking activity") << 0;
    // Answered false because a data model may be registered before the next attempt.
    QTest::newRow("enrich: no data model")
        << enrich << id << true << false << true << true << true << QString() << false
        << tag + QStringLiteral("enrich: data model unavailable; retrying entry later") << 0;
    // No later attempt can mend a missing or malformed id, so these two rows expect true with no
    // enrichment started.
    QTest::newRow("enrich: entity id absent")
        << enrich << QString() << true << true << true << true << true << QString() << true
        << tag + QStringLiteral("enrich: missing/invalid entityId; dropping entry") << 0;
    QTest::newRow("enrich: entity id not a uuid")
        << enrich << QStringLiteral("activity-7") << true << true << true << true << true
        << QString() << true
        << tag + QStringLiteral("enrich: missing/invalid entityId; dropping entry") << 0;
    // The entry carries the id in lower case, while the expected line has it in upper case.
    QTest::newRow("enrich: fails")
        << enrich << id << true << true << false << true << true << QString() << false
        << tag + QStringLiteral("enrich: activity ") + uuidUpper(kRunnerActivity) +
               QStringLiteral(" will retry")
        << 1;
    // `resident` is false on purpose: enrichment goes by the result of `prepareEnrichmentModel`,
    // not by whether a model is loaded already.
    QTest::newRow("enrich: done") << enrich << id << true << true << true << false << true
                                  << QString() << true << QString() << 1;
    // Unlike enrichment, the digest is put off when no model is loaded, even though `capable` is
    // true in this row.
    QTest::newRow("digest: not resident")
        << today << QString() << true << true << true << false << true << QString() << false
        << tag + QStringLiteral("digest: model not resident; retrying entry later") << 0;
    QTest::newRow("digest: generated") << today << QString() << true << true << true << true << true
                                       << QString() << true << QString() << 1;
    // A digest that fails is retried without a log line, whereas a failing review, two rows
    // further on, logs its error text.
    QTest::newRow("digest: not generated") << today << QString() << true << true << true << true
                                           << false << QString() << false << QString() << 1;
    QTest::newRow("review: not resident")
        << weekly << QString() << true << true << true << false << true << QString() << false
        << tag + QStringLiteral("weekly review: model not resident; retrying entry later") << 0;
    QTest::newRow("review: fails")
        << weekly << QString() << true << true << true << true << true
        << QStringLiteral("context window exceeded") << false
        << tag + QStringLiteral("weekly review generation failed: context window exceeded") << 1;
    QTest::newRow("review: completes") << weekly << QString() << true << true << true << true
                                       << true << QString() << true << QString() << 1;
    // Exact raw text only: a provider type, a near miss and no type at all leave the queue.
    QTest::newRow("archive") << QStringLiteral("archive") << id << true << true << true << true
                             << true << QString() << true
                             << tag +
                                    QStringLiteral("unknown background action 'archive'; dropping")
                             << 0;
    QTest::newRow("wrong case") << QStringLiteral("Enrich_Activity") << id << true << true << true
                                << true << true << QString() << true
                                << tag + QStringLiteral(
                                             "unknown background action 'Enrich_Activity'; "
                                             "dropping")
                                << 0;
    QTest::newRow("no type") << QString() << id << true << true << true << true << true << QString()
                             << true
                             << tag + QStringLiteral("unknown background action ''; dropping") << 0;
}

void BackgroundActionRunnerTest::answersEachJobOutcome() {
    QFETCH(QString, type);
    QFETCH(QString, entityId);
    QFETCH(bool, capable);
    QFETCH(bool, withModel);
    QFETCH(bool, enriched);
    QFETCH(bool, resident);
    QFETCH(bool, digest);
    QFETCH(QString, reviewFailure);
    QFETCH(bool, answer);
    QFETCH(QString, log);
    QFETCH(int, jobCalls);

    // In place before the runner exists, so that no line of the run is missed.
    testing::TransferLogCapture capture;
    auto ai = std::make_shared<FakeRunnerAI>();
    ai->capable = capable;
    ai->resident = resident;
    auto model = std::make_shared<FakeRunnerModel>();
    model->enriched = enriched;
    auto digestService = std::make_shared<FakeRunnerDigest>();
    digestService->result = digest;
    auto review = std::make_shared<FakeRunnerReview>();
    review->failure = reviewFailure;
    // The services are given in the order of the struct's fields. The fixed clock makes the
    // digest's time predictable, and its fraction of .5 is exact in a double, so it can be
    // compared for equality below.
    BackgroundActionRunner runner(
        {ai, digestService, review, [] { return Instant{1'700'000'000.5}; }});
    if (withModel) {
        // The runner holds the model weakly; the local `model` keeps it alive to the end of the
        // test.
        runner.setDataModel(model);
    }

    // Only a null text becomes an absent id; an empty one would be passed on as an id that is
    // present but empty.
    const std::optional<std::string> entity =
        entityId.isNull() ? std::nullopt : std::optional(entityId.toStdString());
    RunnerCall call;
    call.start(runner, runnerEntry(type, entity, R"({"week":"2026-W51"})"));
    // Spins the event loop while it waits, which the work posted to the GUI thread needs in order
    // to run at all.
    QTRY_COMPARE(call.answers.load(), 1);
    QCOMPARE(call.answer.load(), answer);
    QVERIFY(call.onGuiThread.load());
    // The whole list is compared, so an extra line fails the row just as a missing one does.
    QCOMPARE(capture.lines(), log.isNull() ? QStringList{} : QStringList{log});

    // Adds up the jobs of all three services, so a row that expects 0 fails whichever of them was
    // started.
    const int started = static_cast<int>(model->enrichedIds.size() + digestService->askedAt.size() +
                                         review->payloads.size());
    QCOMPARE(started, jobCalls);
    if (!model->enrichedIds.isEmpty()) {
        QCOMPARE(model->enrichedIds, QList<QUuid>{kRunnerActivity});
    }
    if (!digestService->askedAt.isEmpty()) {
        QCOMPARE(digestService->askedAt, QList<double>{1'700'000'000.5});
    }
    if (!review->payloads.isEmpty()) {
        QCOMPARE(review->payloads, QStringList{QStringLiteral(R"({"week":"2026-W51"})")});
    }
    // Nothing is answered twice.
    QTest::qWait(0);
    QCOMPARE(call.answers.load(), 1);
}

void BackgroundActionRunnerTest::answersOnceTheEnrichmentFinishes() {
    auto ai = std::make_shared<FakeRunnerAI>();
    auto model = std::make_shared<FakeRunnerModel>();
    model->pending = true;
    // The digest and review services can be null because only enrichment entries are run here.
    BackgroundActionRunner runner({ai, nullptr, nullptr, {}});
    runner.setDataModel(model);

    RunnerCall call;
    call.start(runner, runnerEntry(QStringLiteral("enrich_activity"),
                                   uuidUpper(kRunnerActivity).toStdString()));
    // The core's thread got its call back at once; the answer waits for the enrichment.
    QVERIFY(call.returned.load());
    // Non-null once the runner has reached the model, which is then left pending, so no answer may
    // have been given yet.
    QTRY_VERIFY(model->promise != nullptr);
    QCOMPARE(call.answers.load(), 0);
    model->promise->addResult(true);
    model->promise->finish();
    QTRY_COMPARE(call.answers.load(), 1);
    QVERIFY(call.answer.load());

    // A cancelled enrichment is retried.
    RunnerCall cancelled;
    cancelled.start(runner, runnerEntry(QStringLiteral("enrich_activity"),
                                        uuidLower(kRunnerActivity).toStdString()));
    // The promise of the first entry is still set, so a null check would pass too early. A count
    // of 2 shows that the second call has come in and put its own promise in place.
    QTRY_VERIFY(model->enrichedIds.size() == 2);
    // Cancelled and then finished without a result, so the runner has to cope with a future that
    // has no value to read.
    model->promise->future().cancel();
    model->promise->finish();
    QTRY_COMPARE(cancelled.answers.load(), 1);
    QVERIFY(!cancelled.answer.load());
}

// An expired model has to be treated like one that was never set: the same log line, and false so
// that the entry is kept.
void BackgroundActionRunnerTest::retriesWhenTheModelIsGone() {
    testing::TransferLogCapture capture;
    BackgroundActionRunner runner({std::make_shared<FakeRunnerAI>(), nullptr, nullptr, {}});
    {
        // This block holds the only strong reference, so the model is destroyed at its end and the
        // runner's weak pointer has expired before the entry arrives.
        auto model = std::make_shared<FakeRunnerModel>();
        runner.setDataModel(model);
    }
    RunnerCall call;
    call.start(runner, runnerEntry(QStringLiteral("enrich_activity"),
                                   uuidLower(kRunnerActivity).toStdString()));
    QTRY_COMPARE(call.answers.load(), 1);
    QVERIFY(!call.answer.load());
    QCOMPARE(capture.lines(),
             QStringList{QStringLiteral(
                 "[BackgroundActionRunner] enrich: data model unavailable; retrying entry later")});
}

// Creates a QCoreApplication without a GUI. The main thread, which runs the tests, is then the one
// that `qApp->thread()` names, and so counts as the GUI thread.
QTEST_GUILESS_MAIN(BackgroundActionRunnerTest)
#include "background_action_runner_test.moc"
