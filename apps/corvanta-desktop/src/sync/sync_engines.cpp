#include "sync/sync_engines.hpp"

#include "corvanta/internal_sync_engine.hpp"
#include "corvanta/provider_sync_engine.hpp"
#include "corvanta/storage_handle.hpp"

namespace corvanta::desktop {
namespace {

class CoreDeviceSyncEngine final : public DeviceSyncEngine {
  public:
    explicit CoreDeviceSyncEngine(std::shared_ptr<corvanta_core::InternalSyncEngine> engine)
        : engine_(std::move(engine)) {}

    std::expected<void, QString> start(
        const QString& authorization,
        std::shared_ptr<corvanta_core::SyncObserver> observer) override {
        auto started = engine_->start(authorization.toStdString(), std::move(observer));
        if (!started) {
            return std::unexpected(QString::fromStdString(started.error().display()));
        }
        return {};
    }
    void stop() override { engine_->stop(); }
    void setAuthToken(const QString& authorization) override {
        engine_->set_auth_token(authorization.toStdString());
    }
    std::shared_ptr<corvanta_core::InternalSyncEngine> handle() const override { return engine_; }

  private:
    std::shared_ptr<corvanta_core::InternalSyncEngine> engine_;
};

class CoreProviderEngine final : public ProviderEngine {
  public:
    explicit CoreProviderEngine(std::shared_ptr<corvanta_core::ProviderSyncEngine> engine)
        : engine_(std::move(engine)) {}

    void tick() override { engine_->tick(); }
    void drain() override { engine_->drain(); }
    void stop() override { engine_->stop(); }
    void waitStopped() override { engine_->wait_stopped(); }
    std::shared_ptr<corvanta_core::ProviderSyncEngine> handle() const override { return engine_; }

  private:
    std::shared_ptr<corvanta_core::ProviderSyncEngine> engine_;
};

class CoreSchedulerRun final : public SchedulerRun {
  public:
    explicit CoreSchedulerRun(corvanta_core::SchedulerHandle handle) : handle_(std::move(handle)) {}
    void stop() override { handle_.stop(); }

  private:
    corvanta_core::SchedulerHandle handle_;
};

}  // namespace

std::expected<std::shared_ptr<DeviceSyncEngine>, QString> CoreSyncEngines::makeDeviceEngine(
    std::shared_ptr<corvanta_core::StorageHandle> storage, std::vector<std::uint8_t> syncKey,
    std::string endpoint, std::optional<std::string> deviceToken, bool coalescingEnabled) {
    auto made = corvanta_core::InternalSyncEngine::create(
        std::move(storage), std::move(syncKey), std::move(endpoint), std::move(deviceToken),
        coalescingEnabled);
    if (!made) {
        return std::unexpected(QString::fromStdString(made.error().display()));
    }
    return std::make_shared<CoreDeviceSyncEngine>(std::move(*made));
}

std::shared_ptr<ProviderEngine> CoreSyncEngines::makeProviderEngine(
    std::shared_ptr<corvanta_core::StorageHandle> storage, std::vector<std::uint8_t> oauthKey,
    std::shared_ptr<corvanta_core::TokenRefresher> refresher,
    std::shared_ptr<corvanta_core::SyncObserver> observer,
    std::shared_ptr<corvanta_core::BackgroundActionHandler> backgroundHandler,
    bool coalescingEnabled) {
    return std::make_shared<CoreProviderEngine>(std::make_shared<corvanta_core::ProviderSyncEngine>(
        std::move(storage), std::move(oauthKey), std::move(refresher), std::move(observer),
        std::move(backgroundHandler), coalescingEnabled,
        corvanta_core::ProviderSyncEngineOptions{.allow_loopback_http = allowLoopbackHttp_,
                                                 .now = now_}));
}

std::unique_ptr<SchedulerRun> CoreSyncEngines::startScheduler(
    std::shared_ptr<corvanta_core::StorageHandle> storage, corvanta_core::SchedulerConfig config,
    std::int32_t utcOffsetSeconds, std::uint64_t intervalSeconds) {
    const corvanta_core::ActivityScheduler scheduler;
    return std::make_unique<CoreSchedulerRun>(
        scheduler.start(std::move(storage), config, utcOffsetSeconds, intervalSeconds));
}

std::expected<corvanta_core::Subscription, QString> CoreSyncEngines::observeActivities(
    const std::shared_ptr<corvanta_core::StorageHandle>& storage,
    std::shared_ptr<corvanta_core::ActivityObserver> observer) {
    auto subscribed = storage->observe_activities({}, std::move(observer));
    if (!subscribed) {
        return std::unexpected(QString::fromStdString(subscribed.error().display()));
    }
    return std::move(*subscribed);
}

}  // namespace corvanta::desktop
