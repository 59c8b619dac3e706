/*
 * Holds push registration state behind a per-instance lock, and supplies the default device-id
 * lookup and a registrar that always returns an error. The lookup reads a replaceable process-wide
 * source under a separate lock, so installing a source also affects providers handed out earlier.
 */
#include "push/push_token_manager.hpp"

#include <mutex>
#include <utility>

namespace corvanta::desktop {

PushTokenManager::PushTokenManager(DeviceIdProvider deviceIdProvider, Registrar registrar)
    : deviceIdProvider_(std::move(deviceIdProvider)), registrar_(std::move(registrar)) {}

PushTokenManager& PushTokenManager::shared() {
    static PushTokenManager instance(defaultDeviceIdProvider(), defaultRegistrar());
    return instance;
}

const QString& PushTokenManager::unavailableMessage() {
    static const QString message =
        QStringLiteral("Push notifications are not available on this platform.");
    return message;
}

namespace {

std::mutex gPushDeviceIdSourceMutex;
PushTokenManager::DeviceIdProvider gPushDeviceIdSource;

}  // namespace

void PushTokenManager::installDeviceIdSource(DeviceIdProvider source) {
    const std::lock_guard lock(gPushDeviceIdSourceMutex);
    gPushDeviceIdSource = std::move(source);
}

PushTokenManager::DeviceIdProvider PushTokenManager::defaultDeviceIdProvider() {
    return []() -> std::optional<QUuid> {
        // The source is copied under the lock but called after its release, so a source that
        // itself installs another one cannot deadlock here.
        DeviceIdProvider source;
        {
            const std::lock_guard lock(gPushDeviceIdSourceMutex);
            source = gPushDeviceIdSource;
        }
        return source ? source() : std::nullopt;
    };
}

PushTokenManager::Registrar PushTokenManager::defaultRegistrar() {
    return [](const QUuid&, const QString&) -> std::expected<void, Error> {
        return std::unexpected(Error{unavailableMessage()});
    };
}

PushTokenManager::State PushTokenManager::state() const {
    // The returned copy is made before the lock is released, so its fields belong together.
    std::lock_guard lock(mutex_);
    return state_;
}

}  // namespace corvanta::desktop
