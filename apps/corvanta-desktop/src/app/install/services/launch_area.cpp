// The launch area: the windows over the model's start-up phase, and this launch's own URL,
// command line and session-bus name.

#include "app/install/services/launch_area.hpp"

#include "app/composition.hpp"
#include "app/install/services/router_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QDBusConnection>
#include <QMetaObject>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "appmodel/app_data_model.hpp"
#include "log/app_log.hpp"
#include "shell/url_router.hpp"
#include "shell/window_manager.hpp"
#include "system/intents/intents_bus.hpp"

namespace corvanta::desktop {

LaunchArea::LaunchArea(WindowsArea& windowsArea, RouterArea& routerArea, AppDataModel& model,
                       const SingleInstance::QuickAddAnswer& quickAddAnswer,
                       const std::optional<QUrl>& url, const SingleInstance::Request& launch,
                       QObject& alive) {
    auto& windows = windowsArea.windows;
    auto& router = routerArea.router;

    QObject::connect(&model, &AppDataModel::startupStateChanged, &windows, [&model, &windows] {
        const StartupPhase phase = appStartupPhase(model.startupState().kind());
        if (phase != StartupPhase::launching) {
            windows.startupPhaseChanged(phase);
        }
    });
    if (url) {
        QTimer::singleShot(0, &alive,
                           [&router, url] { router.openUrl(*url, QStringLiteral("splash")); });
    }
    // This launch's own command line: the palette at once, a quick add once start-up is ready
    // (its database open), its answer on the terminal.
    using LaunchAction = SingleInstance::Request::Action;
    if (launch.action == LaunchAction::palette || launch.action == LaunchAction::quickCapture) {
        QTimer::singleShot(0, &alive, [] { postOpenCommandPalette(); });
    } else if (launch.action == LaunchAction::quickAdd) {
        const auto addWhenReady = [quickAddAnswer, text = launch.text] {
            quickAddAnswer(text, [](const SingleInstance::Answer& answer) {
                std::fputs(qPrintable(answer.text + u'\n'), answer.failed ? stderr : stdout);
            });
        };
        if (windows.phase() == StartupPhase::ready) {
            QTimer::singleShot(0, &alive, addWhenReady);
        } else {
            auto once = std::make_shared<QMetaObject::Connection>();
            *once = QObject::connect(&windows, &WindowManager::phaseChanged, &alive,
                                     [&windows, once, addWhenReady] {
                                         if (windows.phase() == StartupPhase::ready) {
                                             QObject::disconnect(*once);
                                             addWhenReady();
                                         }
                                     });
        }
    }
    // The bus name last, so that a caller it lets in finds every object exported.
    if (QString why; !requestDesktopBusName(QDBusConnection::sessionBus(), &why)) {
        appLog("[CorvantaApp] The session-bus name app.corvanta.Desktop is not ours: " + why);
    }
}

LaunchArea::~LaunchArea() = default;

}  // namespace corvanta::desktop
