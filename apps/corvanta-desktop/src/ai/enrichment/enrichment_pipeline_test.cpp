/*
 * Runs EnrichmentPipeline against an in-memory data layer and a model that holds back its answer
 * until a test releases it. A test places activities in the host's rows, starts an entry or a
 * queuing pass, may edit the rows while the generation is suspended, then releases the answer and
 * checks rows, checklist, claims and the generating set. Host, model and claims are shared between
 * fixture and pipeline, so an edit in the test is seen by the running coroutine. An answer can be
 * given only after the model has been called, because the promise behind it is created by that
 * call.
 */
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>

#include "ai/enrichment/enrichment_pipeline.hpp"

using namespace corvanta::desktop;

namespace {

constexpr double kNow = 1'781'560'800;  // 2026-06-15T22:00:00Z

// The data layer in memory. `recoveryFacts` is read on a worker: its inputs are fixed before
// a pass starts.
class MemoryHost final : public EnrichmentHost {
  public:
    // Returns a copy, so a caller looping over it is undisturbed when saveActivity changes `rows`
    // during the loop.
    QList<Activity> activities() const override { return rows; }
    // Logs the save first, then replaces the row with the same id or appends a new one. Tests that
    // assign `rows` directly bypass the log, which is how they stand in for an edit by the user.
    void saveActivity(const Activity& activity) override {
        saves.append(activity);
        for (Activity& row : rows) {
            if (row.id == activity.id) {
                row = activity;
                return;
            }
        }
        rows.append(activity);
    }
    QList<ActivityItem> activityItems(const QUuid& id) override { return items.value(id); }
    QFuture<bool> replaceChecklist(const QUuid& id, const QList<ActivityItem>& list) override {
        // Fails before anything is touched: the stored items stay as they were and the write is
        // not counted. The failure arrives as a false result, not as an exception.
        if (failChecklist) {
            return QtFuture::makeReadyFuture(false);
        }
        items[id] = list;
        ++checklistWrites;
        return QtFuture::makeReadyFuture(true);
    }
    // Membership in `threads` decides whether an activity has a source conversation. The futures
    // of this host are already finished when returned, so no worker takes part in reading them.
    QFuture<std::optional<MessageThread>> sourceThread(const Activity& activity) override {
        if (!threads.contains(activity.id)) {
            return QtFuture::makeReadyFuture(std::optional<MessageThread>());
        }
        MessageThread thread;
        thread.id = activity.id.toString(QUuid::WithoutBraces).toUpper();
        thread.loadState = MessageThread::LoadState::complete;
        return QtFuture::makeReadyFuture(std::optional(thread));
    }
    QFuture<ThreadTranscript> transcript(const MessageThread&) override {
        return QtFuture::makeReadyFuture(ThreadTranscript{
            QStringLiteral("Ana: please send the contract"), QStringLiteral("please send")});
    }
    void linkSourceLinks(const MessageThread&, const Activity& activity) override {
        linked.append(activity.id);
    }
    void refreshDetail(const QUuid&) override {}
    // Appends without merging equal ids, so tests can count how often passes queued something.
    void ensureBackgroundAction(const Action& action) override { queued.append(action); }
    EnrichmentRecoveryFacts recoveryFacts(const Activity& activity) override {
        const std::lock_guard lock(factsMutex);
        // An activity without an entry gets default facts: no source thread, empty texts and no
        // items.
        return facts.value(activity.id);
    }

    QList<Activity> rows;
    QList<Activity> saves;
    QHash<QUuid, QList<ActivityItem>> items;
    QSet<QUuid> threads;
    QList<QUuid> linked;
    QList<Action> queued;
    QHash<QUuid, EnrichmentRecoveryFacts> facts;
    std::mutex factsMutex;
    bool failChecklist = false;
    int checklistWrites = 0;
};

// Answers when the test releases it.
class HeldModel final : public EnrichmentModel {
  public:
    std::optional<QString> enrichmentModelId() const override { return modelId; }
    bool isModelResident() const override { return resident; }
    void startDownloads() override { ++downloadStarts; }
    // A QCoro task starts running when called, so the count and the promise are set before the
    // caller gets the task back. It then stays suspended until answer() finishes the promise.
    QCoro::Task<AIResult<ExtractedActivityDetails>> generateActivityDetails(QString) override {
        ++calls;
        promise = std::make_shared<QPromise<AIResult<ExtractedActivityDetails>>>();
        promise->start();
        // The local future keeps the shared result alive after answer() has moved the promise out
        // and destroyed it.
        QFuture<AIResult<ExtractedActivityDetails>> future = promise->future();
        co_return co_await future;
    }
    // Needs a call in progress: `promise` is null before the model is called and again after this
    // move. Emptying the member also lets a wait for a non-null promise detect the next call. The
    // result is added before finish(), since finishing is what lets the waiting coroutine read it.
    void answer(AIResult<ExtractedActivityDetails> result) {
        auto held = std::move(promise);
        held->addResult(std::move(result));
        held->finish();
    }
    std::optional<QString> modelId = QStringLiteral("llama-3.2-3b-q4");
    bool resident = true;
    int calls = 0;
    int downloadStarts = 0;
    std::shared_ptr<QPromise<AIResult<ExtractedActivityDetails>>> promise;
};

// The third item repeats the first in another case, so a stored checklist of "Sign" and "Scan"
// shows that duplicates are dropped regardless of case.
ExtractedActivityDetails goodDetails() {
    ExtractedActivityDetails d;
    d.title = QStringLiteral("Send the signed contract");
    d.description = QStringLiteral("Ana needs the contract back this week.");
    d.items = {QStringLiteral("Sign"), QStringLiteral("Scan"), QStringLiteral("sign")};
    d.estimatedMinutes = 5;
    return d;
}

// Lasts one hour, so an end time taken from the five-minute estimate (kNow + 300) is distinct from
// the initial one (kNow + 3600).
Activity tracked(const char* title, Activity::Status status = Activity::Status::pending) {
    Activity a;
    a.id = QUuid::createUuid();
    a.type = Activity::ActivityType::task;
    a.title = QString::fromUtf8(title);
    a.status = status;
    a.startTime = Instant{kNow};
    a.endTime = Instant{kNow + 3600};
    return a;
}

ActivityItem item(const QUuid& activity, const char* title, qint64 position, bool done) {
    // The values are passed by position, so this depends on the order in which ActivityItem takes
    // them.
    return {QUuid::createUuid(), activity,     QString::fromUtf8(title), done, position,
            Instant{kNow},       Instant{kNow}};
}

struct PipelineFixture {
    PipelineFixture() {
        // Runs in the constructor body because the path comes from `scratch`, which is constructed
        // by then. A fresh directory for each fixture means no claims carry over from another
        // test.
        claims = std::make_shared<EnrichmentClaims>(scratch.path() + "/claims.json");
        make();
    }
    // Expects `claims` to be set. The clock is fixed so that times compare exactly, and the delay
    // is cut from 400 to 20 ms so that short waits are enough to see a delayed pass.
    void make() {
        EnrichmentPipeline::Environment env;
        env.host = host;
        env.model = model;
        env.claims = claims;
        env.now = [] { return Instant{kNow}; };
        env.calendar = [] { return Calendar{}; };
        env.modelChangeDelay = std::chrono::milliseconds(20);
        pipeline = std::make_unique<EnrichmentPipeline>(std::move(env));
    }
    // An unknown id gives a default Activity, not an error.
    Activity row(const QUuid& id) const {
        for (const Activity& a : host->rows) {
            if (a.id == id) {
                return a;
            }
        }
        return {};
    }
    // Starts the entry and lets it reach the model.
    QCoro::Task<bool> start(const QUuid& id) {
        // Meant for entries that get as far as the model; tests of entries that stop earlier call
        // runEnrichment directly. The wait below processes events, which lets the coroutine move
        // through its earlier steps.
        QCoro::Task<bool> run = pipeline->runEnrichment(id);
        (void)QTest::qWaitFor([&] { return model->promise != nullptr; }, 2000);
        return run;
    }

    // Declaration order matters for teardown: members are destroyed in reverse, so the pipeline
    // goes first, while host, model and claims still exist, and the directory goes last, after the
    // fixture's hold on the claims.
    QTemporaryDir scratch;
    std::shared_ptr<MemoryHost> host = std::make_shared<MemoryHost>();
    std::shared_ptr<HeldModel> model = std::make_shared<HeldModel>();
    std::shared_ptr<EnrichmentClaims> claims;
    std::unique_ptr<EnrichmentPipeline> pipeline;
};

}  // namespace

// Each test slot builds its own fixture, so rows, claims and the once-per-launch recovery flag
// start afresh.
class EnrichmentPipelineTest : public QObject {
    Q_OBJECT

  private slots:
    // A rename during the generation keeps the user's title; the rest is merged.
    void renameMidRunIsKept() {
        PipelineFixture f;
        const Activity a = tracked("Re: contract");
        f.host->rows = {a};
        f.host->threads = {a.id};
        QCoro::Task<bool> run = f.start(a.id);
        // While the answer is pending, three places mark the run: the row's status, the generating
        // set and the claims. The claim is what later allows a queuing pass to tell this device's
        // interrupted row from another device's.
        QCOMPARE(f.row(a.id).status, Activity::Status::enriching);
        QVERIFY(f.pipeline->generatingActivityIds().contains(a.id));
        QVERIFY(f.claims->contains(a.id));
        // Starts from the current row, not from `a`, so the edit keeps the `enriching` status and
        // differs in the title alone.
        Activity renamed = f.row(a.id);
        renamed.title = QStringLiteral("My own title");
        f.host->rows = {renamed};
        f.model->answer(goodDetails());
        QVERIFY(QCoro::waitFor(std::move(run)));
        const Activity done = f.row(a.id);
        QCOMPARE(done.title, QStringLiteral("My own title"));
        QCOMPARE(done.cleanDescription(), QStringLiteral("Ana needs the contract back this week."));
        // The estimate of 5 minutes gives 5 * 60 = 300 seconds after the start, in place of the
        // initial 3600.
        QCOMPARE(done.endTime, Instant{kNow + 300});
        QCOMPARE(done.status, Activity::Status::ready);
        QStringList titles;
        for (const ActivityItem& i : f.host->items.value(a.id)) {
            titles << i.title;
        }
        QCOMPARE(titles, (QStringList{"Sign", "Scan"}));
        QCOMPARE(f.host->linked, QList<QUuid>{a.id});
        // A finished run must give up its claim; otherwise a later pass could take the row for an
        // interrupted one.
        QVERIFY(!f.claims->contains(a.id));
        QVERIFY(f.pipeline->generatingActivityIds().isEmpty());
    }

    // With placeholder content the stored items keep id, completion and position.
    void completedItemStaysCompleted() {
        PipelineFixture f;
        const Activity a = tracked("Re: contract");
        f.host->rows = {a};
        f.host->threads = {a.id};
        // The placeholder beside it makes the list open to replacement. The answer "Sign", "Scan",
        // "sign" then has to give the completed "Sign" at position 0, matched by title, and a new
        // "Scan" at position 1 where the placeholder was.
        const ActivityItem kept = item(a.id, "Sign", 0, true);
        const ActivityItem placeholder = item(a.id, "first action item", 1, false);
        f.host->items[a.id] = {kept, placeholder};
        QCoro::Task<bool> run = f.start(a.id);
        f.model->answer(goodDetails());
        QVERIFY(QCoro::waitFor(std::move(run)));
        const QList<ActivityItem> after = f.host->items.value(a.id);
        QCOMPARE(after.size(), 2);
        // Compares the whole item, so a recreated "Sign" with a new id would fail even with the
        // same title and completion.
        QCOMPARE(after[0], kept);
        QCOMPARE(after[1].title, QStringLiteral("Scan"));
        QCOMPARE(after[1].position, 1);
        QCOMPARE(f.host->checklistWrites, 1);
    }

    // A user's own checklist is never touched; the user's completion of the activity stays.
    void usersChecklistAndStatusStay() {
        PipelineFixture f;
        const Activity a = tracked("Re: contract");
        f.host->rows = {a};
        f.host->threads = {a.id};
        // No placeholder here, so the list counts as the user's own, although none of its titles
        // match the answer.
        f.host->items[a.id] = {item(a.id, "Call Ana", 0, false)};
        QCoro::Task<bool> run = f.start(a.id);
        Activity completed = f.row(a.id);
        completed.status = Activity::Status::completed;
        f.host->rows = {completed};
        f.model->answer(goodDetails());
        // The entry still counts as finished: the user's completion of the activity is no reason
        // to retry.
        QVERIFY(QCoro::waitFor(std::move(run)));
        QCOMPARE(f.row(a.id).status, Activity::Status::completed);
        // Counts writes as well as items, so rewriting the same list would also fail.
        QCOMPARE(f.host->checklistWrites, 0);
        QCOMPARE(f.host->items.value(a.id).size(), 1);
    }

    // Whatever the cause, a failed run returns false so that the lane retries, and leaves the
    // activity as it was before: pending, old title, no claim, not generating.
    void failuresGoBackToPending() {
        struct Case {
            const char* name;
            std::function<void(PipelineFixture&, const Activity&)> arrange;
            // Empty for cases that end before the model is called, where there is no promise to
            // answer.
            std::optional<AIResult<ExtractedActivityDetails>> answer;
        };
        const QList<Case> cases = {
            {"no source thread",
             [](PipelineFixture& f, const Activity& a) { f.host->threads.remove(a.id); },
             std::nullopt},
            {"model not resident",
             [](PipelineFixture& f, const Activity&) { f.model->resident = false; }, std::nullopt},
            {"generation failed",
             {},
             AIResult<ExtractedActivityDetails>(
                 std::unexpected(AIOperationError{corvanta_core::CoreLlmError{
                     {corvanta_core::CoreLlmErrorKind::Preempted, "", {}}}}))},
            {"placeholder answer",
             {},
             [] {
                 // Only the title is a placeholder; description and items are usable, yet the
                 // answer as a whole has to be rejected.
                 ExtractedActivityDetails d = goodDetails();
                 d.title = QStringLiteral("[your title summarizing the task]");
                 return AIResult<ExtractedActivityDetails>(d);
             }()},
            {"checklist not stored",
             [](PipelineFixture& f, const Activity&) { f.host->failChecklist = true; },
             goodDetails()},
        };
        for (const Case& c : cases) {
            PipelineFixture f;
            const Activity a = tracked("Re: contract");
            f.host->rows = {a};
            f.host->threads = {a.id};
            // A case given as `{}` holds an empty function, and calling that would throw.
            if (c.arrange) {
                c.arrange(f, a);
            }
            // Not through start(): the cases that stop before the model would each spend its full
            // two-second wait.
            QCoro::Task<bool> run = f.pipeline->runEnrichment(a.id);
            if (c.answer) {
                QTRY_VERIFY(f.model->promise != nullptr);
                f.model->answer(*c.answer);
            }
            QVERIFY2(!QCoro::waitFor(std::move(run)), c.name);
            QCOMPARE(f.row(a.id).status, Activity::Status::pending);
            // Matters most when the checklist is not stored: the model's title was good there, but
            // must not remain on the row after the failed write.
            QCOMPARE(f.row(a.id).title, QStringLiteral("Re: contract"));
            QVERIFY(!f.claims->contains(a.id));
            QVERIFY(f.pipeline->generatingActivityIds().isEmpty());
        }
    }

    void entriesThatNoLongerApplyAreDropped() {
        PipelineFixture f;
        Activity event = tracked("Standup");
        event.type = Activity::ActivityType::event;
        const Activity done = tracked("Done", Activity::Status::completed);
        f.host->rows = {event, done};
        // Covers an id without a row, an event and a completed task. Returning true takes the
        // entry off the lane, as a retry could not make it apply.
        QVERIFY(QCoro::waitFor(f.pipeline->runEnrichment(QUuid::createUuid())));
        QVERIFY(QCoro::waitFor(f.pipeline->runEnrichment(event.id)));
        QVERIFY(QCoro::waitFor(f.pipeline->runEnrichment(done.id)));
        QCOMPARE(f.model->calls, 0);
        // Not even a status change may be saved for these rows.
        QVERIFY(f.host->saves.isEmpty());
    }

    // Queuing: one entry per pending task, the same ids every pass; this device's interrupted
    // rows are released, another device's `enriching` row is left alone.
    void queuingReleasesOnlyThisDevicesRows() {
        PipelineFixture f;
        const Activity mine = tracked("Mine", Activity::Status::enriching);
        const Activity theirs = tracked("Theirs", Activity::Status::enriching);
        const Activity waiting = tracked("Waiting");
        Activity event = tracked("Event");
        event.type = Activity::ActivityType::event;
        f.host->rows = {mine, theirs, waiting, event};
        // A claim with no run behind it is the state an interrupted generation leaves. It is the
        // sole difference in treatment between `mine` and `theirs`, which have the same status.
        f.claims->claim(mine.id);
        f.pipeline->enqueuePendingEnrichment();
        QCOMPARE(f.row(mine.id).status, Activity::Status::pending);
        QCOMPARE(f.row(theirs.id).status, Activity::Status::enriching);
        // `mine` is queued because it was released to pending in the same pass; `theirs` is still
        // enriching and the event is of the wrong type.
        QCOMPARE(f.host->queued.size(), 2);
        QCOMPARE(f.host->queued[0].id, mine.id);
        // The entry's id is the activity's id, which is what lets repeated passes refer to the
        // same entry.
        QCOMPARE(f.host->queued[1].id, waiting.id);
        const Action& entry = f.host->queued[1];
        QCOMPARE(entry.actionType, ActionType::enrichActivity);
        QCOMPARE(entry.entityType, QStringLiteral("activity"));
        QCOMPARE(entry.queue, QStringLiteral("background"));
        QCOMPARE(entry.maxRetries, 48);
        QCOMPARE(entry.payload.value("model_id").value().toString(),
                 QStringLiteral("llama-3.2-3b-q4"));
        QCOMPARE(entry.payload.value("pipeline_version").value().toInt(), 2);
        f.pipeline->enqueuePendingEnrichment();
        // Two entries from each of two passes, since this host does not merge them.
        QCOMPARE(f.host->queued.size(), 4);
        QCOMPARE(f.host->queued[3].id, waiting.id);

        // Without a model nothing is queued and the downloads start.
        PipelineFixture g;
        g.model->modelId.reset();
        g.host->rows = {waiting};
        g.pipeline->enqueuePendingEnrichment();
        QVERIFY(g.host->queued.isEmpty());
        QCOMPARE(g.model->downloadStarts, 1);
    }

    // Progress ticks do not start passes; a model arriving does, once, after the delay.
    void passesFollowModelChangesOnly() {
        PipelineFixture f;
        f.host->rows = {tracked("Waiting")};
        // The first call has no earlier state to compare with, so it counts as a change and starts
        // the delay.
        f.pipeline->modelStateChanged();
        QTRY_COMPARE(f.host->queued.size(), 1);
        for (int i = 0; i < 5; ++i) {
            f.pipeline->modelStateChanged();
        }
        // Three times the 20 ms delay, long enough for a wrongly started pass to show up.
        QTest::qWait(60);
        QCOMPARE(f.host->queued.size(), 1);
        // The model id stays the same; the change of residency alone has to bring a pass. That
        // pass queues even though the model is no longer resident.
        f.model->resident = false;
        f.pipeline->modelStateChanged();
        QTRY_COMPARE(f.host->queued.size(), 2);
    }

    // Recovery runs once per launch, reading on a worker; seeds and placeholders go back.
    void recoveryOncePerLaunch() {
        PipelineFixture f;
        Activity seed = tracked("Re: contract", Activity::Status::ready);
        seed = seed.replacingDescription(QStringLiteral("please send"));
        const Activity fine = tracked("Send the contract", Activity::Status::ready);
        Activity placeholder = tracked("first action item", Activity::Status::ready);
        f.host->rows = {seed, fine, placeholder};
        // Title and description both equal the latest message's, so nothing suggests the activity
        // was ever enriched.
        f.host->facts[seed.id] = {
            true, QStringLiteral("Re: contract"), QStringLiteral("please send"), {}};
        f.host->facts[fine.id] = {true,
                                  QStringLiteral("Re: contract"),
                                  QStringLiteral("please send"),
                                  {item(fine.id, "Sign", 0, false)}};
        // The latest title and body do not match this row, so its own placeholder title has to be
        // what sends it back.
        f.host->facts[placeholder.id] = {true, QStringLiteral("x"), QStringLiteral("y"), {}};
        QThread* const gui = QThread::currentThread();
        f.pipeline->enqueuePendingEnrichment();
        // Waits because the facts are read on a worker and the rows are saved some time after the
        // pass returns.
        QTRY_COMPARE(f.row(seed.id).status, Activity::Status::pending);
        QCOMPARE(f.row(placeholder.id).status, Activity::Status::pending);
        QCOMPARE(f.row(fine.id).status, Activity::Status::ready);
        // The recovered rows are queued (a later pass, after the model's first state is seen,
        // may ensure them again: the queue keeps one entry an action).
        const auto queuedIds = [&f] {
            QSet<QUuid> ids;
            for (const Action& action : f.host->queued) {
                ids.insert(action.id);
            }
            return ids;
        };
        QTRY_VERIFY(queuedIds() == (QSet<QUuid>{seed.id, placeholder.id}));
        QVERIFY(QThread::currentThread() == gui);
        // A second pass does not look again.
        Activity again = f.row(fine.id);
        // Gives `fine` the title of the latest message and no checklist, so that it now resembles
        // a seed; staying ready is the sign that it was not examined again. The facts are changed
        // after the recovered rows were queued, because a worker reads them before that.
        f.host->facts[fine.id].items.clear();
        f.host->facts[fine.id].latestTitle = again.title;
        f.pipeline->enqueuePendingEnrichment();
        QTest::qWait(50);
        QCOMPARE(f.row(fine.id).status, Activity::Status::ready);
    }
};

// Runs with a QCoreApplication: the futures and the delay timer need an event loop, but no
// display. The moc include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(EnrichmentPipelineTest)
#include "enrichment_pipeline_test.moc"
