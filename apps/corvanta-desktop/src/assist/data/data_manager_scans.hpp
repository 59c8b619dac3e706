#pragma once

#include <QObject>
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

// The background scans over the application's data manager: its open account, its database
// queue and its lists.
std::unique_ptr<CommitmentScanService> makeCommitmentScan(
    DataManager* data, AIService* ai, std::function<std::optional<double>()> secondsSinceInput);
std::unique_ptr<WeeklyReviewService> makeWeeklyReview(
    DataManager* data, AIService* ai, std::weak_ptr<ActionQueue> queue,
    std::function<AutomationService*()> automation, AssistDeckModel* deck);
std::unique_ptr<MatchScanService> makeMatchScan(DataManager* data,
                                                std::shared_ptr<cloud::APIClient> api);

// The deck's undo of a connection suggestion's dismissal, through the match scan once it
// exists.
ConnectDismissalUndo connectDismissalUndoOver(std::function<MatchScanService*()> matchScan);

// The background action runner's weekly review job, handed to the service.
std::shared_ptr<BackgroundReviewService> backgroundReviewOver(WeeklyReviewService* review);

}  // namespace corvanta::desktop
