// The session's ground: the termination signals, the configuration, the secret store and
// the stored credentials, loaded once before anything reads them.

#include "app/composition.hpp"

#include <QtConcurrent/QtConcurrentRun>

#include "account/authentication_service.hpp"
#include "keys/secret_store.hpp"
#include "shell/app_log.hpp"
#include "shell/configuration_service.hpp"
#include "shell/termination_signals.hpp"

namespace corvanta::desktop {

AreaScope installSessionArea(AppContext& ctx) {
    TerminationSignals terminationSignals;

    ConfigurationService::Options configurationOptions;
    configurationOptions.developmentBuild = ctx.options.developmentBuild;
    if (!ctx.options.apiUrl.isEmpty() && !ctx.options.grpcUrl.isEmpty()) {
        configurationOptions.localAddresses =
            ConfigurationService::Addresses{ctx.options.apiUrl, ctx.options.grpcUrl};
    }
    ConfigurationService configuration(std::move(configurationOptions));

    // The stored session, loaded once before anything reads it; off the GUI thread, which the
    // keyring refuses.
    const std::shared_ptr<SecretStore> keyring =
        ctx.options.secretStore ? ctx.options.secretStore : std::make_shared<KeyringSecretStore>();
    const std::shared_ptr<AuthenticationService> credentials =
        QtConcurrent::run([keyring] {
            AuthenticationService::Options options;
            options.store = keyring;
            options.log = [](const QString& line) { appLogText(line); };
            return AuthenticationService::create(std::move(options));
        }).result();

    // ---- gives
    ctx.credentials = &credentials;
    ctx.configuration = &configuration;
    ctx.keyring = &keyring;
    ctx.terminationSignals = &terminationSignals;
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
