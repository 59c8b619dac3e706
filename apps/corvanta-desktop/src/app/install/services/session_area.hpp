#pragma once

// The session's ground: the termination signals, the configuration, the secret store and the
// stored credentials, loaded once before anything reads them.

#include <QString>
#include <memory>
#include <optional>

#include "shell/configuration_service.hpp"
#include "shell/termination_signals.hpp"

namespace corvanta::desktop {

class AuthenticationService;
class SecretStore;
class SingleInstance;
struct ApplicationOptions;

// The account's lock as the launch left it (see ApplicationOptions::lockProblem).
class AccountLockGate {
  public:
    AccountLockGate(std::shared_ptr<SingleInstance> instance, std::optional<QString> problem);

    // None once this process holds the lock (or runs without one); otherwise, after trying to
    // take it again, what stands in the way, in words for the person.
    [[nodiscard]] std::optional<QString> problem();

  private:
    std::shared_ptr<SingleInstance> instance_;
    std::optional<QString> problem_;
};

class SessionArea {
  public:
    explicit SessionArea(const ApplicationOptions& options);
    ~SessionArea();
    SessionArea(const SessionArea&) = delete;
    SessionArea& operator=(const SessionArea&) = delete;

    TerminationSignals terminationSignals;
    ConfigurationService configuration;
    // The desktop keyring, or the tests' store.
    const std::shared_ptr<SecretStore> keyring;
    const std::shared_ptr<AuthenticationService> credentials;
    AccountLockGate accountLock;
};

}  // namespace corvanta::desktop
