// The session's ground, made first and gone last.

#include "app/install/services/session_area.hpp"

#include <QtConcurrent/QtConcurrentRun>

#include "account/authentication_service.hpp"
#include "app/application.hpp"
#include "keys/secret_store.hpp"
#include "shell/app_log.hpp"

namespace corvanta::desktop {

namespace {

ConfigurationService::Options configurationOptions(const ApplicationOptions& options) {
    ConfigurationService::Options configured;
    configured.developmentBuild = options.developmentBuild;
    if (!options.apiUrl.isEmpty() && !options.grpcUrl.isEmpty()) {
        configured.localAddresses =
            ConfigurationService::Addresses{options.apiUrl, options.grpcUrl};
    }
    return configured;
}

// The stored session, loaded once before anything reads it; off the GUI thread, which the
// keyring refuses.
std::shared_ptr<AuthenticationService> loadCredentials(std::shared_ptr<SecretStore> keyring) {
    return QtConcurrent::run([keyring = std::move(keyring)] {
               AuthenticationService::Options options;
               options.store = keyring;
               options.log = [](const QString& line) { appLogText(line); };
               return AuthenticationService::create(std::move(options));
           })
        .result();
}

}  // namespace

SessionArea::SessionArea(const ApplicationOptions& options)
    : configuration(configurationOptions(options)),
      keyring(options.secretStore ? options.secretStore : std::make_shared<KeyringSecretStore>()),
      credentials(loadCredentials(keyring)) {}

SessionArea::~SessionArea() = default;

}  // namespace corvanta::desktop
