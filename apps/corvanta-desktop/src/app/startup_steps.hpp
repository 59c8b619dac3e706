#pragma once

// The start-up flow's steps over the real services, as StartupServices takes them.

#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QList>
#include <QString>
#include <expected>
#include <functional>
#include <memory>

#include "appmodel/startup_services.hpp"
#include "data/cloud_services.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

namespace cloud {
class APIClient;
}
class AccountManager;
class DataManager;
class DesktopNotifications;

struct AppContext;
class EncryptionBootstrap;
class OnboardingWizard;

// The start-up flow's services over the areas installed before the application model (the
// context's services), the encryption bootstrap and the onboarding wizard the model's area owns.
void fillStartupServices(StartupServices& startup, AppContext& ctx,
                         EncryptionBootstrap& encryptionBootstrap,
                         OnboardingWizard& onboardingWizard);

// Runs `fn` as a step.
QCoro::Task<> appStartupSync(std::function<void()> fn);

// A valid token and this device's authentication come before the account database opens;
// the stored rows then bring back the snooze wake-ups and kept reply drafts. Once `quitting`
// is set the routine ends where it resumes, touching none of the areas (they may be gone).
QCoro::Task<> appStartupDataManager(AccountManager* account, DataManager* data,
                                    DesktopNotifications* notifications,
                                    std::function<Instant()> wallClock,
                                    std::shared_ptr<const bool> quitting);

// A valid token, its value dropped.
QCoro::Task<> appStartupAccount(AccountManager* account);

// The data manager's futures as steps, a cloud failure as its display text.
QCoro::Task<> appStartupFuture(QFuture<void> future);
QCoro::Task<std::expected<void, QString>> appStartupReferenceData(
    QFuture<std::expected<void, CloudCallError>> future);
QCoro::Task<std::expected<QList<Channel>, QString>> appStartupDiscovery(
    QFuture<std::expected<QList<Channel>, CloudCallError>> future);

// The sign-in options: GET "/sources" with capability=authentication, as a list of sources.
QCoro::Task<std::expected<QList<Source>, cloud::APIError>> appStartupAuthenticationSources(
    std::shared_ptr<cloud::APIClient> api);

}  // namespace corvanta::desktop
