// The AI area: the on-device AI services over the data manager and the account, and the
// commitment and weekly review scans over them.

#include "app/install/screens/ai_area.hpp"

#include "app/install/services/account_area.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/session_area.hpp"

#include <QDBusConnection>
#include <QGuiApplication>

#include "account/account_manager.hpp"
#include "account/authentication_service.hpp"
#include "ai/search/desktop_idle_source.hpp"
#include "assist/assist_deck_model.hpp"
#include "assist/data/data_manager_scans.hpp"
#include "automation/automation_service.hpp"
#include "data/data_manager.hpp"
#include "notifications/desktop_notifications.hpp"
#include "shell/configuration_service.hpp"
#include "sync/queue/action_queue.hpp"

namespace corvanta::desktop {

AiArea::AiArea(SessionArea& session, DataArea& dataArea, AccountServicesArea& accountServices,
               AccountArea& accountArea, DesktopNotifications& notifications)
    : accountServices_(accountServices),
      aiServices({&dataArea.data, accountArea.account.api(), &notifications.delivery(),
                  [credentials = session.credentials] { return credentials->userId(); },
                  [queue = std::weak_ptr<ActionQueue>(dataArea.actionQueue)](const Action& entry) {
                      if (const auto running = queue.lock()) {
                          (void)running->ensureBackgroundAction(entry);
                      }
                  },
                  briefingDeckOver(&accountServices.assistDeck),
                  [&configuration = session.configuration] { return configuration.apiURL(); },
                  dataArea.messageRows, dataArea.threadRows, dataArea.messageGroupRows}),
      scanCatalogue_(dataArea.data),
      scanModel_(aiServices.ai()),
      reviewFollowUps_(
          dataArea.actionQueue,
          [&accountServices] { return accountServices.attachedAutomation().get(); },
          &accountServices.assistDeck),
      commitmentScan_(makeCommitmentScan(
          &dataArea.data, scanCatalogue_, scanModel_,
          [idle = std::make_shared<DesktopIdleSource>(
               DesktopIdleSource::Buses{QDBusConnection::sessionBus(),
                                        QDBusConnection::systemBus()},
               [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; })] {
              return idle->secondsSinceLastInput();
          })),
      weeklyReview_(makeWeeklyReview(&dataArea.data, scanModel_, reviewFollowUps_)),
      aiWake_(QDBusConnection::systemBus(), [this] { aiServices.systemDidWake(); }) {
    aiServices.attachToBackgroundRunner(backgroundReviewOver(weeklyReview_.get()));
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &aiServices,
                     [this](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) {
                             aiServices.ai().applicationDidBecomeActive();
                         }
                     });
    accountServices.attachScans(*commitmentScan_, *weeklyReview_);
}

AiArea::~AiArea() {
    accountServices_.detachScans();
    commitmentScan_.reset();
    weeklyReview_.reset();
}

}  // namespace corvanta::desktop
