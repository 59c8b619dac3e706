// On-device AI: the models, the digest and the briefing, and the scans that feed the deck.

#include "app/composition.hpp"
#include "app/install/services/account_area.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/session_area.hpp"

#include <QDBusConnection>
#include <QGuiApplication>

#include "account/account_manager.hpp"
#include "account/authentication_service.hpp"
#include "ai/app/ai_app_services.hpp"
#include "ai/search/desktop_idle_source.hpp"
#include "assist/assist_deck_model.hpp"
#include "assist/data/data_manager_scans.hpp"
#include "automation/automation_service.hpp"
#include "data/data_manager.hpp"
#include "notifications/desktop_notifications.hpp"
#include "notifications/wake_watcher.hpp"
#include "shell/configuration_service.hpp"
#include "sync/queue/action_queue.hpp"

namespace corvanta::desktop {

AreaScope installAiArea(AppContext& ctx) {
    // ---- needs
    auto& credentials = ctx.session->credentials;
    auto& configuration = ctx.session->configuration;
    auto& data = ctx.dataArea->data;
    auto& actionQueue = ctx.dataArea->actionQueue;
    auto& commitmentScan = ctx.accountServices->commitmentScan;
    auto& weeklyReview = ctx.accountServices->weeklyReview;
    auto& assistDeck = ctx.accountServices->assistDeck;
    auto& automation = ctx.accountServices->automation;
    auto& account = ctx.accountArea->account;
    auto& notifications = *ctx.notifications;

    // On-device AI: the models with their supervisor, the daily digest and the briefing.
    AiAppServices aiServices(
        {&data, account.api(), &notifications.delivery(),
         [credentials] { return credentials->userId(); },
         [queue = std::weak_ptr<ActionQueue>(actionQueue)](const Action& entry) {
             if (const auto running = queue.lock()) {
                 (void)running->ensureBackgroundAction(entry);
             }
         },
         briefingDeckOver(&assistDeck), [&configuration] { return configuration.apiURL(); }});
    // The scans that feed the deck: promises in the sent mail, and the week's review with its
    // lede written in the background.
    commitmentScan = makeCommitmentScan(
        &data, &aiServices.ai(),
        [idle = std::make_shared<DesktopIdleSource>(
             DesktopIdleSource::Buses{QDBusConnection::sessionBus(), QDBusConnection::systemBus()},
             [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; })] {
            return idle->secondsSinceLastInput();
        });
    weeklyReview = makeWeeklyReview(
        &data, &aiServices.ai(), actionQueue, [&automation] { return automation.get(); },
        &assistDeck);
    aiServices.attachToBackgroundRunner(backgroundReviewOver(weeklyReview.get()));
    WakeWatcher aiWake(QDBusConnection::systemBus(), [&aiServices] { aiServices.systemDidWake(); });
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &aiServices,
                     [&aiServices](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) {
                             aiServices.ai().applicationDidBecomeActive();
                         }
                     });

    // ---- gives
    ctx.aiServices = &aiServices;
    co_await untilTeardown();
    commitmentScan.reset();
    weeklyReview.reset();
}

}  // namespace corvanta::desktop
