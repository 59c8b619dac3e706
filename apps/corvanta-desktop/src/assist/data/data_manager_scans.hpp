#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "assist/assist_deck_model.hpp"
#include "assist/scans/commitment_scan_service.hpp"
#include "assist/scans/match_scan_service.hpp"
#include "assist/scans/weekly_review_service.hpp"
#include "sync/transfer/background_action_runner.hpp"

namespace corvanta::desktop {

class ActionQueue;
class AIService;
class AutomationService;
class DataManager;

namespace cloud {
class APIClient;
}

// The data manager's lists as the scans read them.
class DataManagerScanCatalogue final : public ScanCatalogue {
  public:
    explicit DataManagerScanCatalogue(DataManager& data) : data_(data) {}
    [[nodiscard]] QStringList ownEmailAddresses() const override;
    [[nodiscard]] QList<Source> sources() const override;
    [[nodiscard]] QList<Connection> connections() const override;

  private:
    DataManager& data_;
};

// The AI service's on-device model.
class AiScanModel final : public ScanModel {
  public:
    explicit AiScanModel(AIService& ai) : ai_(ai) {}
    [[nodiscard]] bool isResident() const override;
    QCoro::Task<std::expected<QStringList, QString>> extractCommitments(QString text) override;
    QCoro::Task<std::expected<QString, QString>> weeklyReviewLede(QString context) override;

  private:
    AIService& ai_;
};

// The weekly review's lede job on the action queue (nothing once it has gone), its rule through
// the automation service while one is attached, and the deck's refresh while it exists.
class WeeklyReviewFollowUpsOver final : public WeeklyReviewFollowUps {
  public:
    WeeklyReviewFollowUpsOver(std::weak_ptr<ActionQueue> queue,
                              std::function<AutomationService*()> automation,
                              AssistDeckModel* deck);
    QFuture<void> enqueue(Action action) override;
    QCoro::Task<WeeklyReviewService::RuleOutcome> createRule(
        AssistCardItem::SuggestedRule rule, WeeklyReviewService::Storage storage) override;
    void refreshDeck() override;

  private:
    std::weak_ptr<ActionQueue> queue_;
    std::function<AutomationService*()> automation_;
    QPointer<AssistDeckModel> deck_;
};

// The background scans over the application's data manager: its open account and its database
// queue. The catalogues, the model and the follow-ups outlive the scans.
std::unique_ptr<CommitmentScanService> makeCommitmentScan(
    DataManager* data, ScanCatalogue& catalogue, ScanModel& model,
    std::function<std::optional<double>()> secondsSinceInput);
std::unique_ptr<WeeklyReviewService> makeWeeklyReview(DataManager* data, ScanModel& model,
                                                      WeeklyReviewFollowUps& followUps);
std::unique_ptr<MatchScanService> makeMatchScan(DataManager* data, ScanCatalogue& catalogue,
                                                std::shared_ptr<cloud::APIClient> api);

// The deck's undo of a connection suggestion's dismissal, through the match scan once it
// exists.
ConnectDismissalUndo connectDismissalUndoOver(std::function<MatchScanService*()> matchScan);

// The background action runner's weekly review job, handed to the service.
std::shared_ptr<BackgroundReviewService> backgroundReviewOver(WeeklyReviewService* review);

}  // namespace corvanta::desktop
