#pragma once

#include <QString>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvanta/scheduler.hpp"
#include "corvanta/subscription.hpp"

namespace corvanta_core {
class StorageHandle;
class SyncObserver;
class TokenRefresher;
class BackgroundActionHandler;
class ProviderSyncEngine;
class InternalSyncEngine;
class ActivityObserver;
}  // namespace corvanta_core

namespace corvanta::desktop {

// The device-sync engine as the sync service drives it.
class DeviceSyncEngine {
  public:
    virtual ~DeviceSyncEngine() = default;
    // `authorization` is the whole header value ("Bearer " and the token).
    [[nodiscard]] virtual std::expected<void, QString> start(
        const QString& authorization, std::shared_ptr<corvanta_core::SyncObserver> observer) = 0;
    // Ends the stream and joins the engine's threads; safe when stopped.
    virtual void stop() = 0;
    virtual void setAuthToken(const QString& authorization) = 0;
    // The core's engine underneath, which the data manager asks for snapshots of rows it
    // wrote; none for an engine that has no core engine.
    [[nodiscard]] virtual std::shared_ptr<corvanta_core::InternalSyncEngine> handle() const = 0;
};

// The provider-sync engine as the sync service drives it.
class ProviderEngine {
  public:
    virtual ~ProviderEngine() = default;
    virtual void tick() = 0;
    virtual void drain() = 0;
    // Returns at once.
    virtual void stop() = 0;
    // Waits until the engine's threads have let go of the account database; off the GUI thread.
    virtual void waitStopped() = 0;
    // What the action queue is lent.
    [[nodiscard]] virtual std::shared_ptr<corvanta_core::ProviderSyncEngine> handle() const = 0;
};

// A running auto-scheduler loop; dropping it stops the loop and waits for its thread.
class SchedulerRun {
  public:
    virtual ~SchedulerRun() = default;
    // Asks the loop to end; returns at once.
    virtual void stop() = 0;
};

// How the engines are made.
class SyncEngines {
  public:
    virtual ~SyncEngines() = default;
    virtual std::expected<std::shared_ptr<DeviceSyncEngine>, QString> makeDeviceEngine(
        std::shared_ptr<corvanta_core::StorageHandle> storage, std::vector<std::uint8_t> syncKey,
        std::string endpoint, std::optional<std::string> deviceToken, bool coalescingEnabled) = 0;
    virtual std::shared_ptr<ProviderEngine> makeProviderEngine(
        std::shared_ptr<corvanta_core::StorageHandle> storage, std::vector<std::uint8_t> oauthKey,
        std::shared_ptr<corvanta_core::TokenRefresher> refresher,
        std::shared_ptr<corvanta_core::SyncObserver> observer,
        std::shared_ptr<corvanta_core::BackgroundActionHandler> backgroundHandler,
        bool coalescingEnabled) = 0;
    virtual std::unique_ptr<SchedulerRun> startScheduler(
        std::shared_ptr<corvanta_core::StorageHandle> storage,
        corvanta_core::SchedulerConfig config, std::int32_t utcOffsetSeconds,
        std::uint64_t intervalSeconds) = 0;
};

// Where the committed writes to the account's activities are heard.
class ActivityWriteFeed {
  public:
    virtual ~ActivityWriteFeed() = default;
    // Subscribes `observer` to every committed write to the account's activities; it is
    // called once before this returns (on this thread, which reads the table) and then on
    // each writer's thread. Dropping the subscription ends it. The error's text when the
    // first read fails. Called on a worker thread.
    virtual std::expected<corvanta_core::Subscription, QString> observeActivities(
        const std::shared_ptr<corvanta_core::StorageHandle>& storage,
        std::shared_ptr<corvanta_core::ActivityObserver> observer) = 0;
};

// The core's engines and its activity subscription. The provider engine reaches plain-http
// providers on loopback only with `allowLoopbackHttp` (a development build in the Localhost
// environment), and takes its queue's entries as due by `now` (seconds since 1970; the
// system's clock when empty).
class CoreSyncEngines final : public SyncEngines, public ActivityWriteFeed {
  public:
    explicit CoreSyncEngines(bool allowLoopbackHttp = false, std::function<double()> now = {})
        : allowLoopbackHttp_(allowLoopbackHttp), now_(std::move(now)) {}

    std::expected<std::shared_ptr<DeviceSyncEngine>, QString> makeDeviceEngine(
        std::shared_ptr<corvanta_core::StorageHandle> storage, std::vector<std::uint8_t> syncKey,
        std::string endpoint, std::optional<std::string> deviceToken,
        bool coalescingEnabled) override;
    std::shared_ptr<ProviderEngine> makeProviderEngine(
        std::shared_ptr<corvanta_core::StorageHandle> storage, std::vector<std::uint8_t> oauthKey,
        std::shared_ptr<corvanta_core::TokenRefresher> refresher,
        std::shared_ptr<corvanta_core::SyncObserver> observer,
        std::shared_ptr<corvanta_core::BackgroundActionHandler> backgroundHandler,
        bool coalescingEnabled) override;
    std::unique_ptr<SchedulerRun> startScheduler(
        std::shared_ptr<corvanta_core::StorageHandle> storage,
        corvanta_core::SchedulerConfig config, std::int32_t utcOffsetSeconds,
        std::uint64_t intervalSeconds) override;
    std::expected<corvanta_core::Subscription, QString> observeActivities(
        const std::shared_ptr<corvanta_core::StorageHandle>& storage,
        std::shared_ptr<corvanta_core::ActivityObserver> observer) override;

  private:
    bool allowLoopbackHttp_ = false;
    std::function<double()> now_;
};

}  // namespace corvanta::desktop
