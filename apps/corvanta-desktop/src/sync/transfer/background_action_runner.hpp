#pragma once

// Runs the entries of the action queue's background lane for the core: activity enrichment
// with the on-device model, the daily digest and the weekly review. Each entry is answered
// once: true when it is finished or can never succeed (the core removes it), false when a later
// attempt may succeed (the core retries it with its back-off).
//
// The core calls `run` on its background thread; the work hops to the GUI thread and awaits the
// services there, so the core's thread is never blocked by the runner.

#include <QFuture>
#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>

#include "corvanta/provider_sync_engine.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

// Why a background job failed; `message` is its text for the log.
struct BackgroundJobError {
    QString message;
};

// What the runner uses of the AI service.
class BackgroundAIService {
  public:
    virtual ~BackgroundAIService() = default;
    // Loads a model able to enrich activities; false when there is none.
    virtual QFuture<bool> prepareEnrichmentModel() = 0;
    // Whether a model is loaded now.
    [[nodiscard]] virtual bool isModelResident() const = 0;
};

// What the runner uses of the application model.
class BackgroundDataModel {
  public:
    virtual ~BackgroundDataModel() = default;
    // Enriches the activity and writes the result; false when it did not succeed.
    virtual QFuture<bool> enrichActivity(const QUuid& id) = 0;
};

class BackgroundDigestService {
  public:
    virtual ~BackgroundDigestService() = default;
    // Generates the Today view's digest; false when it did not succeed.
    virtual QFuture<bool> runBackgroundDigest(Instant now) = 0;
};

class BackgroundReviewService {
  public:
    virtual ~BackgroundReviewService() = default;
    // Generates the weekly review from the entry's payload.
    virtual QFuture<std::expected<void, BackgroundJobError>> runBackgroundReview(
        const QString& payload) = 0;
};

class BackgroundActionRunner final : public corvanta_core::BackgroundActionHandler {
  public:
    struct Services {
        std::shared_ptr<BackgroundAIService> ai;
        std::shared_ptr<BackgroundDigestService> digest;
        std::shared_ptr<BackgroundReviewService> review;
        // The digest's "now"; the system clock when empty.
        std::function<Instant()> now;
    };

    // The one runner of the process, made on first use without services or model.
    static std::shared_ptr<BackgroundActionRunner> shared();

    explicit BackgroundActionRunner(Services services = {});
    BackgroundActionRunner(const BackgroundActionRunner&) = delete;
    BackgroundActionRunner& operator=(const BackgroundActionRunner&) = delete;

    void setServices(Services services);
    // The application model registers itself when it is made; held weakly.
    void setDataModel(std::weak_ptr<BackgroundDataModel> model);

    // Called by the core on its background thread; `done` is called once, on the GUI thread.
    void run(corvanta_core::ActionQueueEntry entry, std::function<void(bool)> done) override;

    // The services and the model, shared with the jobs in flight.
    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace corvanta::desktop
