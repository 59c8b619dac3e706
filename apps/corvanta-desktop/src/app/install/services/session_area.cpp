// The session's ground, made first and gone last.

#include "app/install/services/session_area.hpp"

#include <QtConcurrent/QtConcurrentRun>

#include "account/authentication_service.hpp"
#include "app/application.hpp"
#include "keys/secret_store.hpp"
#include "log/app_log.hpp"
#include "shell/single_instance.hpp"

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
      credentials(loadCredentials(keyring)),
      accountLock(options.instance, options.lockProblem) {}

SessionArea::~SessionArea() = default;

AccountLockGate::AccountLockGate(std::shared_ptr<SingleInstance> instance,
                                 std::optional<QString> problem)
    : instance_(std::move(instance)), problem_(std::move(problem)) {}

std::optional<QString> AccountLockGate::problem() {
    if (!problem_ || !instance_) {
        return problem_;
    }
    const auto role = instance_->start({});
    if (role && *role == SingleInstance::Role::forwarded) {
        // A later launch took the lock meanwhile and was just brought forward.
        problem_ = QStringLiteral(
            "Corvanta is running in another window now and keeps your data there. Quit this "
            "one.");
    } else if (!role && role.error().lockUnusable) {
        problem_ = role.error().advice;
    } else if (!role && role.error().anotherInstance) {
        problem_ = role.error().message;
    } else {
        // The lock is held now (listening or not): the start-up may open the data.
        instance_->holdLockUntilExit();
        if (!role) {
            appLog("[CorvantaApp] Running without the single-instance socket: " +
                   role.error().message);
        }
        appLog(QStringLiteral("[CorvantaApp] The account's lock is held now"));
        problem_.reset();
    }
    return problem_;
}

}  // namespace corvanta::desktop
