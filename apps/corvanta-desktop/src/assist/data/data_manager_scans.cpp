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
                    return guard->accountFence().handle().lock();
                }
                return nullptr;
            }};
}

DatabaseBlockRunner databaseOver(DataManager* data) {
    return [data](std::function<void()> block) { return data->dbQueue().run(std::move(block)); };
}

void logLine(const QString& line) {
    appLogText(line);
}

}  // namespace

std::unique_ptr<CommitmentScanService> makeCommitmentScan(
    DataManager* data, AIService* ai, std::function<std::optional<double>()> secondsSinceInput) {
    CommitmentScanService::Environment env;
    env.account = scanAccountOver(data);
    env.database = databaseOver(data);
    env.ownEmailAddresses = [data] {
        const QSet<QString> own = data->ownEmailAddresses();
        return QStringList(own.cbegin(), own.cend());
    };
    env.isModelResident = [ai] { return ai->isModelResident(); };
    env.extractCommitments = [ai](QString text) -> QCoro::Task<CommitmentScanService::Extraction> {
        QCoro::Task<AIResult<QStringList>> running = ai->extractCommitments(std::move(text));
        AIResult<QStringList> found = co_await std::move(running);
        if (!found) {
            co_return std::unexpected(found.error().description());
        }
        co_return std::move(*found);
    };
    env.secondsSinceLastInput = [idle = std::move(secondsSinceInput)] {
        return idle ? idle().value_or(0.0) : 0.0;
    };
    env.log = logLine;
    return std::make_unique<CommitmentScanService>(std::move(env));
}

std::unique_ptr<WeeklyReviewService> makeWeeklyReview(
    DataManager* data, AIService* ai, std::weak_ptr<ActionQueue> queue,
    std::function<AutomationService*()> automation, AssistDeckModel* deck) {
    WeeklyReviewService::Environment env;
    env.account = scanAccountOver(data);
    env.database = databaseOver(data);
    env.enqueue = [queue](Action action) -> QFuture<void> {
        const auto held = queue.lock();
        if (!held) {
            return QtFuture::makeReadyFuture();
        }
        return held->ensureBackgroundAction(action).then([](bool) {});
    };
    env.lede = [ai](QString context) -> QCoro::Task<std::expected<QString, QString>> {
        QCoro::Task<AIResult<QString>> running = ai->weeklyReviewLede(std::move(context));
        AIResult<QString> lede = co_await std::move(running);
        if (!lede) {
            co_return std::unexpected(lede.error().description());
        }
        co_return std::move(*lede);
    };
    env.createRule =
        [automation](
            AssistCardItem::SuggestedRule rule,
            WeeklyReviewService::Storage storage) -> QCoro::Task<WeeklyReviewService::RuleOutcome> {
        using Outcome = WeeklyReviewService::RuleOutcome;
        AutomationService* service = automation ? automation() : nullptr;
        if (service == nullptr) {
            co_return Outcome{Outcome::Kind::failed,
                              QStringLiteral("Local storage is not ready yet.")};
        }
        QCoro::Task<AutomationRuleCreationResult> creating = service->createRuleFromSuggestion(
            {rule.scope, rule.pattern, rule.action, rule.actionParams}, std::move(storage));
        const AutomationRuleCreationResult created = co_await std::move(creating);
        switch (created.kind) {
            case AutomationRuleCreationResult::Kind::created:
                co_return Outcome{Outcome::Kind::created, {}};
            case AutomationRuleCreationResult::Kind::alreadyExists:
                co_return Outcome{Outcome::Kind::alreadyExists, {}};
            case AutomationRuleCreationResult::Kind::failed:
                break;
        }
        co_return Outcome{Outcome::Kind::failed, created.message};
    };
    env.refreshDeck = [guard = QPointer<AssistDeckModel>(deck)] {
        if (guard) {
            guard->scheduleRefresh();
        }
    };
    return std::make_unique<WeeklyReviewService>(std::move(env));
}

std::unique_ptr<MatchScanService> makeMatchScan(DataManager* data,
                                                std::shared_ptr<cloud::APIClient> api) {
    MatchScanService::Environment env;
    env.core = scanAccountOver(data).core;
    env.database = databaseOver(data);
    env.sources = [data] { return data->sources(); };
    env.connections = [data] { return data->connections(); };
    env.cloud = std::shared_ptr<ConnectSuggestionCloud>(
        new ApiConnectSuggestionCloud(*api), [api](ConnectSuggestionCloud* c) { delete c; });
    env.changes = &ChangeCenter::shared();
    env.log = logLine;
    return std::make_unique<MatchScanService>(std::move(env));
}

ConnectDismissalUndo connectDismissalUndoOver(std::function<MatchScanService*()> matchScan) {
    return [matchScan = std::move(matchScan)](const QString& slug,
                                              std::function<void(std::optional<QString>)> done) {
        MatchScanService* scan = matchScan();
        if (scan == nullptr) {
            done(QStringLiteral("the match scan is not running"));
            return;
        }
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
        auto promise = std::make_shared<QPromise<std::expected<void, BackgroundJobError>>>();
        promise->start();
        QFuture<std::expected<void, BackgroundJobError>> future = promise->future();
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
            done->finish();
        }(review_, payload, promise);
        (void)task;
        return future;
    }

  private:
    QPointer<WeeklyReviewService> review_;
};

}  // namespace

std::shared_ptr<BackgroundReviewService> backgroundReviewOver(WeeklyReviewService* review) {
    return std::make_shared<ReviewJob>(review);
}

}  // namespace corvanta::desktop
