#pragma once

// The session's ground: the termination signals, the configuration, the secret store and the
// stored credentials, loaded once before anything reads them.

#include <memory>

#include "shell/configuration_service.hpp"
#include "shell/termination_signals.hpp"

namespace corvanta::desktop {

class AuthenticationService;
class SecretStore;
struct ApplicationOptions;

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
};

}  // namespace corvanta::desktop
