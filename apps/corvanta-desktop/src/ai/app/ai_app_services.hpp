#pragma once

// The application's AI services built over the data layer, the cloud client and the
// notification delivery: the model service with its supervisor, the daily digest and the
// morning briefing, and the background runner's view of them.

#include <QObject>
#include <functional>
#include <memory>

#include "ai/ai_service.hpp"
#include "ai/briefing/morning_briefing.hpp"
#include "ai/digest/daily_digest_service.hpp"
#include "ai/enrichment/enrichment_pipeline.hpp"

namespace corvanta::desktop {

class DataManager;
class MessageRows;
class ThreadRows;
class MessageGroupRows;
class NotificationDelivery;
class BackgroundDataModel;
class BackgroundReviewService;
namespace cloud {
class APIClient;
}

// The application's model folder: "Models" in the data location.
[[nodiscard]] QString appModelsRoot();
// Where the application's earlier on-device inference kit kept its models: the first documents
// folder (the temporary folder without one), then "CorvantaInference/Models/LlamaCpp".
[[nodiscard]] QString legacyModelsDirectory();
// Model downloads as entries of the background-activity list.
[[nodiscard]] std::shared_ptr<DownloadActivityCenter> backgroundDownloadActivities();

struct AiAppDependencies {
    DataManager* data = nullptr;
    std::shared_ptr<cloud::APIClient> api;
    NotificationDelivery* delivery = nullptr;
    // The signed-in user's UUID; none while nobody is signed in.
    std::function<std::optional<QUuid>()> userId;
    // Hands an entry to the action queue's background lane.
    std::function<void(const Action&)> ensureBackgroundAction;
    // The assist deck's cards for the morning briefing, top first; none when unset.
    std::function<void(std::function<void(QList<BriefingCard>)>)> refreshDeck;
    // The cloud's base address, read once: a development build also takes model files from a
    // cloud on loopback http (ModelHubHosts::configured). None: only the model hub's hosts.
    std::function<QString()> cloudApiUrl;
    // The stored messages the digest and the enrichment read; set with `data`.
    std::shared_ptr<MessageRows> messages;
    // The stored thread rows the enrichment reads; set with `data`.
    std::shared_ptr<ThreadRows> threads;
    // The stored message groups the enrichment reads; set with `data`.
    std::shared_ptr<MessageGroupRows> messageGroups;
};

class AiAppServices : public QObject {
    Q_OBJECT
  public:
    explicit AiAppServices(AiAppDependencies dependencies, QObject* parent = nullptr);
    ~AiAppServices() override;

    [[nodiscard]] AIService& ai() { return *ai_; }
    [[nodiscard]] DailyDigestService& digest() { return *digest_; }
    [[nodiscard]] MorningBriefingService& briefing() { return *briefing_; }
    [[nodiscard]] EnrichmentPipeline& enrichment() { return *enrichment_; }

    // The start-up's background step: the stored catalogue, downloads, the cloud's catalogue,
    // the engine and the supervisor.
    QCoro::Task<> startup();
    // The machine resumed from sleep.
    void systemDidWake();
    // Gives the background action runner the model, the digest, the enrichment and, when
    // given, the weekly review's job.
    void attachToBackgroundRunner(std::shared_ptr<BackgroundReviewService> review = {});

  private:
    AiAppDependencies deps_;
    std::unique_ptr<AIService> ai_;
    std::unique_ptr<DailyDigestService> digest_;
    std::unique_ptr<MorningBriefingService> briefing_;
    std::unique_ptr<EnrichmentPipeline> enrichment_;
    std::shared_ptr<BackgroundDataModel> runnerDataModel_;
};

}  // namespace corvanta::desktop
