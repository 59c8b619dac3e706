/*
 * Lets the background scans work on the application's data manager, AI service, action queue and
 * automation service through narrow interfaces, and builds the scan services. Each factory fills
 * an environment with closures over the account, the storage and the database queue, so a scan
 * asks for the current state when it needs it. The follow-ups, the dismissal undo and the review
 * job check for their target on each call, because it may be absent by then. The undo and the
 * review job also turn a coroutine's result into a callback or a future.
 */
#include "assist/data/data_manager_scans.hpp"

#include <QPointer>
#include <QPromise>
#include <QThread>
#include <algorithm>

#include "ai/ai_service.hpp"
#include "assist/scans/api_connect_suggestion_cloud.hpp"
#include "automation/automation_service.hpp"
#include "data/data_manager.hpp"
#include "log/app_log.hpp"
#include "sync/queue/action_queue.hpp"

namespace corvanta::desktop {

namespace {

// The first closure answers with the open account's user, the second with the storage handle fit
// for the calling thread. Over a null manager both answer nothing.
ScanAccount scanAccountOver(DataManager* data) {
    // Taken here, on the manager's thread, so that no closure reads the manager's QPointer
    // from a database block. The manager, its service and its queue live past every scan.
    // Inside a database block, where the service is used, the open is the service's own;
    // on the manager's thread it is the one the manager was told of (its account fence); on
    // any other thread none is known.
    const QPointer<DataManager> guard(data);
    const DatabaseQueue* queue = data != nullptr ? &data->dbQueue() : nullptr;
    QThread* home = data != nullptr ? data->thread() : nullptr;
    return {[data]() -> std::optional<QUuid> {
                return data != nullptr ? data->openAccountUserId() : std::nullopt;
            },
            [guard, data, queue, home]() -> std::shared_ptr<corvanta_core::StorageHandle> {
                if (queue != nullptr && queue->isCurrent()) {
                    return data->openStorage();
                }
                if (QThread::currentThread() == home && guard) {
                    // Locking gives null once the handle is released, so callers must expect null
                    // here as well as on a foreign thread.
                    return guard->accountFence().handle().lock();
                }
                return nullptr;
            }};
}

// The closure dereferences the manager on each run, so unlike the account closures it needs one
// that is not null.
DatabaseBlockRunner databaseOver(DataManager* data) {
    return [data](std::function<void()> block) { return data->dbQueue().run(std::move(block)); };
}

void logLine(const QString& line) {
    appLogText(line);
}

}  // namespace

// Each address occurs once, in the set's unspecified order, which callers must not rely on.
QStringList DataManagerScanCatalogue::ownEmailAddresses() const {
    const QSet<QString> own = data_.ownEmailAddresses();
    return QStringList(own.cbegin(), own.cend());
}

QList<Source> DataManagerScanCatalogue::sources() const {
    return data_.sources();
}

QList<Connection> DataManagerScanCatalogue::connections() const {
    return data_.connections();
}

bool AiScanModel::isResident() const {
    return ai_.isModelResident();
}

// The text is moved on into the service's task. A failure reaches the scan as plain text, since
// describedResult turns the AIResult into an expected whose error is a QString.
QCoro::Task<std::expected<QStringList, QString>> AiScanModel::extractCommitments(QString text) {
    QCoro::Task<AIResult<QStringList>> running = ai_.extractCommitments(std::move(text));
    AIResult<QStringList> found = co_await std::move(running);
    co_return describedResult(std::move(found));
}

QCoro::Task<std::expected<QString, QString>> AiScanModel::weeklyReviewLede(QString context) {
    QCoro::Task<AIResult<QString>> running = ai_.weeklyReviewLede(std::move(context));
    AIResult<QString> lede = co_await std::move(running);
    co_return describedResult(std::move(lede));
}

WeeklyReviewFollowUpsOver::WeeklyReviewFollowUpsOver(std::weak_ptr<ActionQueue> queue,
                                                     std::function<AutomationService*()> automation,
                                                     AssistDeckModel* deck)
    : queue_(std::move(queue)), automation_(std::move(automation)), deck_(deck) {}

// The queue is held only weakly and locked for the length of the call. Once it is gone the action
// is dropped, and the caller gets a finished future, just as after a normal run.
QFuture<void> WeeklyReviewFollowUpsOver::enqueue(Action action) {
    const auto held = queue_.lock();
    if (!held) {
        return QtFuture::makeReadyFuture();
    }
    // The continuation drops the bool, because the interface promises no more than completion.
    return held->ensureBackgroundAction(action).then([](bool) {});
}

QCoro::Task<WeeklyReviewService::RuleOutcome> WeeklyReviewFollowUpsOver::createRule(
    AssistCardItem::SuggestedRule rule, WeeklyReviewService::Storage storage) {
    using Outcome = WeeklyReviewService::RuleOutcome;
    // Looked up on each call, so a service attached after construction is found. A missing getter
    // counts the same as a missing service.
    AutomationService* service = automation_ ? automation_() : nullptr;
    if (service == nullptr) {
        co_return Outcome{Outcome::Kind::failed, QStringLiteral("Local storage is not ready yet.")};
    }
    QCoro::Task<AutomationRuleCreationResult> creating = service->createRuleFromSuggestion(
        {rule.scope, rule.pattern, rule.action, rule.actionParams}, std::move(storage));
    const AutomationRuleCreationResult created = co_await std::move(creating);
    switch (created.kind) {
        case AutomationRuleCreationResult::Kind::created:
            co_return Outcome{Outcome::Kind::created, {}};
        case AutomationRuleCreationResult::Kind::alreadyExists:
            co_return Outcome{Outcome::Kind::alreadyExists, {}};
        // Leaves the switch for the shared return below, which carries the service's message; the
        // two other kinds need no text.
        case AutomationRuleCreationResult::Kind::failed:
            break;
    }
    co_return Outcome{Outcome::Kind::failed, created.message};
}

void WeeklyReviewFollowUpsOver::refreshDeck() {
    if (deck_) {
        deck_->scheduleRefresh();
    }
}

std::unique_ptr<CommitmentScanService> makeCommitmentScan(
    DataManager* data, ScanCatalogue& catalogue, ScanModel& model,
    std::function<std::optional<double>()> secondsSinceInput) {
    CommitmentScanService::Environment env;
    env.account = scanAccountOver(data);
    env.database = databaseOver(data);
    // A missing function and an unknown idle time both become 0.0, which reads as input just now.
    // An idle time of 90 seconds passes through as 90.0.
    env.secondsSinceLastInput = [idle = std::move(secondsSinceInput)] {
        return idle ? idle().value_or(0.0) : 0.0;
    };
    env.log = logLine;
    return std::make_unique<CommitmentScanService>(catalogue, model, std::move(env));
}

std::unique_ptr<WeeklyReviewService> makeWeeklyReview(DataManager* data, ScanModel& model,
                                                      WeeklyReviewFollowUps& followUps) {
    WeeklyReviewService::Environment env;
    env.account = scanAccountOver(data);
    env.database = databaseOver(data);
    return std::make_unique<WeeklyReviewService>(model, followUps, std::move(env));
}

std::unique_ptr<MatchScanService> makeMatchScan(DataManager* data, ScanCatalogue& catalogue,
                                                std::shared_ptr<cloud::APIClient> api) {
    MatchScanService::Environment env;
    // This scan takes the storage closure alone; the closure for the user is discarded.
    env.core = scanAccountOver(data).core;
    env.database = databaseOver(data);
    // The cloud adapter is built over a reference to the client, so the deleter holds a copy of
    // the shared pointer. The client therefore lives at least as long as the adapter. `api` must
    // not be null.
    env.cloud = std::shared_ptr<ConnectSuggestionCloud>(
        new ApiConnectSuggestionCloud(*api), [api](ConnectSuggestionCloud* c) { delete c; });
    env.changes = &ChangeCenter::shared();
    env.log = logLine;
    return std::make_unique<MatchScanService>(catalogue, std::move(env));
}

// The scan is looked up at each undo, so the deck can hold this function before the scan exists.
// `done` receives nothing on success and the error text on failure.
ConnectDismissalUndo connectDismissalUndoOver(std::function<MatchScanService*()> matchScan) {
    return [matchScan = std::move(matchScan)](const QString& slug,
                                              std::function<void(std::optional<QString>)> done) {
        MatchScanService* scan = matchScan();
        if (scan == nullptr) {
            done(QStringLiteral("the match scan is not running"));
            return;
        }
        // The lambda captures nothing and takes its values as parameters, which are copied into
        // the coroutine's frame. Captures would die with the temporary lambda at the end of this
        // statement, while the coroutine may still be suspended. Dropping the task does not cancel
        // it.
        QCoro::Task<> task =
            [](QPointer<MatchScanService> service, QString s,
               std::function<void(std::optional<QString>)> answer) -> QCoro::Task<> {
            QCoro::Task<std::expected<void, QString>> undoing = service->undoDismiss(s);
            const std::expected<void, QString> undone = co_await std::move(undoing);
            answer(undone ? std::nullopt : std::optional(undone.error()));
        }(scan, slug, std::move(done));
        (void)task;
    };
}

namespace {

class ReviewJob final : public BackgroundReviewService {
  public:
    explicit ReviewJob(WeeklyReviewService* review) : review_(review) {}

    QFuture<std::expected<void, BackgroundJobError>> runBackgroundReview(
        const QString& payload) override {
        // Shared, because the coroutine may still need the promise after this method has returned
        // the future.
        auto promise = std::make_shared<QPromise<std::expected<void, BackgroundJobError>>>();
        promise->start();
        QFuture<std::expected<void, BackgroundJobError>> future = promise->future();
        // A review service that is gone counts as success, so the runner sees a finished job and
        // no error.
        if (!review_) {
            promise->addResult(std::expected<void, BackgroundJobError>{});
            promise->finish();
            return future;
        }
        QCoro::Task<> task =
            [](QPointer<WeeklyReviewService> review, QString text,
               std::shared_ptr<QPromise<std::expected<void, BackgroundJobError>>> done)
            -> QCoro::Task<> {
            QCoro::Task<std::expected<void, QString>> job = review->handleBackgroundJob(text);
            const std::expected<void, QString> ran = co_await std::move(job);
            if (ran) {
                done->addResult(std::expected<void, BackgroundJobError>{});
            } else {
                done->addResult(std::unexpected(BackgroundJobError{ran.error()}));
            }
            // Finishing comes last, since a finished future takes no more results.
            done->finish();
        }(review_, payload, promise);
        (void)task;
        return future;
    }

  private:
    // Becomes null when the service is deleted, which the check before the coroutine relies on.
    QPointer<WeeklyReviewService> review_;
};

}  // namespace

// The job does not own the service. A null service is accepted and gives a job that succeeds at
// once.
std::shared_ptr<BackgroundReviewService> backgroundReviewOver(WeeklyReviewService* review) {
    return std::make_shared<ReviewJob>(review);
}

}  // namespace corvanta::desktop
