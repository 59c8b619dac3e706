#include "push/push_token_manager.hpp"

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

PushTokenManager::DeviceIdProvider PushTokenManager::defaultDeviceIdProvider() {
    return [] { return std::optional<QUuid>(); };
}

PushTokenManager::Registrar PushTokenManager::defaultRegistrar() {
    return [](const QUuid&, const QString&) -> std::expected<void, Error> {
        return std::unexpected(Error{unavailableMessage()});
    };
}

PushTokenManager::State PushTokenManager::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

}  // namespace corvanta::desktop
