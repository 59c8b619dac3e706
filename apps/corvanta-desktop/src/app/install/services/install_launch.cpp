// The end of start-up: the windows follow the start-up phase, this launch's URL and command
// line are acted on, and the session-bus name is taken last.

#include "app/composition.hpp"
#include "app/install/services/router_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QDBusConnection>
#include <QMetaObject>
#include <QTimer>

#include "appmodel/app_data_model.hpp"
#include "focus/focus_session_controller.hpp"
#include "shell/app_log.hpp"
#include "shell/crash_reporter.hpp"
#include "shell/single_instance.hpp"
#include "shell/url_router.hpp"
#include "shell/window_manager.hpp"
#include "system/intents/intents_bus.hpp"

namespace corvanta::desktop {

AreaScope installLaunchArea(AppContext& ctx) {
    // ---- needs
    auto& windows = ctx.windowsArea->windows;
    auto& router = ctx.routerArea->router;
    auto& model = *ctx.model;
    auto& quickAddAnswer = *ctx.quickAddAnswer;
    const std::optional<QUrl>& url = ctx.url;
    const SingleInstance::Request& launch = ctx.launch;

    QObject::connect(&model, &AppDataModel::startupStateChanged, &windows, [&model, &windows] {
        const StartupPhase phase = appStartupPhase(model.startupState().kind());
        if (phase != StartupPhase::launching) {
            windows.startupPhaseChanged(phase);
        }
    });
    if (url) {
        QTimer::singleShot(0, ctx.alive,
                           [&router, url] { router.openUrl(*url, QStringLiteral("splash")); });
    }
    // This launch's own command line: the palette at once, a quick add once start-up is ready
    // (its database open), its answer on the terminal.
    using LaunchAction = SingleInstance::Request::Action;
    if (launch.action == LaunchAction::palette || launch.action == LaunchAction::quickCapture) {
        QTimer::singleShot(0, ctx.alive, [] { postOpenCommandPalette(); });
    } else if (launch.action == LaunchAction::quickAdd) {
        const auto addWhenReady = [&windows, quickAddAnswer, text = launch.text] {
            const SingleInstance::Answer answer = quickAddAnswer(text);
            std::fputs(qPrintable(answer.text + u'\n'), answer.failed ? stderr : stdout);
        };
        if (windows.phase() == StartupPhase::ready) {
            QTimer::singleShot(0, ctx.alive, addWhenReady);
        } else {
            auto once = std::make_shared<QMetaObject::Connection>();
            *once = QObject::connect(&windows, &WindowManager::phaseChanged, ctx.alive,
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
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
