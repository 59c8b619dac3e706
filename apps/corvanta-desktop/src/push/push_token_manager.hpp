#pragma once

#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>

namespace corvanta::desktop {

// Keeps the device's remote-notification token and its registration with the cloud. The
// application has one, `shared()`. There is no push service on Linux: no token ever arrives,
// and the default registrar answers that pushes are unavailable; the state is kept all the
// same, so the account paths that change it work unchanged.
class PushTokenManager {
  public:
    // The device identifier and token of a registration the cloud accepted.
    struct Registration {
        QUuid deviceId;
        QString token;

        friend bool operator==(const Registration&, const Registration&) = default;
    };

    struct Error {
        QString message;
    };

    // The device identifier the account manager publishes; none while the device is not
    // registered with the cloud. Callable from any thread.
    using DeviceIdProvider = std::function<std::optional<QUuid>()>;
    // Registers a token for a device identifier. Callable from any thread.
    using Registrar = std::function<std::expected<void, Error>(const QUuid&, const QString&)>;

    struct State {
        std::optional<QString> latestToken;
        std::optional<Registration> lastRegistered;
        bool isRegistering = false;
        bool registrationEnabled = true;
        quint64 accountGeneration = 0;

        friend bool operator==(const State&, const State&) = default;
    };

    PushTokenManager(DeviceIdProvider deviceIdProvider, Registrar registrar);
    PushTokenManager(const PushTokenManager&) = delete;
    PushTokenManager& operator=(const PushTokenManager&) = delete;

    // The one instance of the process with the default provider and registrar, made on first
    // use (concurrent first users get the same one) and kept until the process ends.
    static PushTokenManager& shared();

    // No push service exists on this platform.
    static constexpr bool pushesAvailable() { return false; }
    // The message of the default registrar's error.
    static const QString& unavailableMessage();

    // The account's device identifier; none until an account manager provides one.
    static DeviceIdProvider defaultDeviceIdProvider();
    // Where the default provider reads the identifier (the credential store's locked copy);
    // an empty source gives none again. Any thread.
    static void installDeviceIdSource(DeviceIdProvider source);
    // Fails with `unavailableMessage()`: there is no push service to register with.
    static Registrar defaultRegistrar();

    [[nodiscard]] const DeviceIdProvider& deviceIdProvider() const { return deviceIdProvider_; }
    [[nodiscard]] const Registrar& registrar() const { return registrar_; }

    // A copy of the changing fields.
    [[nodiscard]] State state() const;
    // Runs `change(State&)` with the fields to itself: one caller at a time.
    template <class F>
    auto update(F&& change) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(change)(state_);
    }

  private:
    const DeviceIdProvider deviceIdProvider_;
    const Registrar registrar_;
    mutable std::mutex mutex_;
    State state_;
};

}  // namespace corvanta::desktop
