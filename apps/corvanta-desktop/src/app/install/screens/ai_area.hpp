#pragma once

// On-device AI: the models, the digest and the briefing, and the scans that feed the deck.

#include <memory>

#include "ai/app/ai_app_services.hpp"
#include "assist/data/data_manager_scans.hpp"
#include "notifications/wake_watcher.hpp"

namespace corvanta::desktop {

class AccountArea;
class AccountServicesArea;
class CommitmentScanService;
class DataArea;
class DesktopNotifications;
class SessionArea;
class WeeklyReviewService;

class AiArea {
  public:
    // The scans are attached to `accountServices` while this exists.
    AiArea(SessionArea& session, DataArea& dataArea, AccountServicesArea& accountServices,
           AccountArea& accountArea, DesktopNotifications& notifications);
    ~AiArea();
    AiArea(const AiArea&) = delete;
    AiArea& operator=(const AiArea&) = delete;

  private:
    AccountServicesArea& accountServices_;

  public:
    // On-device AI: the models with their supervisor, the daily digest and the briefing.
    AiAppServices aiServices;

  private:
    // The scans that feed the deck: promises in the sent mail, and the week's review with its
    // lede written in the background.
    DataManagerScanCatalogue scanCatalogue_;
    AiScanModel scanModel_;
    WeeklyReviewFollowUpsOver reviewFollowUps_;
    std::unique_ptr<CommitmentScanService> commitmentScan_;
    std::unique_ptr<WeeklyReviewService> weeklyReview_;
    WakeWatcher aiWake_;
};

}  // namespace corvanta::desktop
