// The application's entry: the process-wide settings Qt and the web engine take before the
// application object, one instance per session, then the application itself.

#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <QApplication>
#include <QSettings>
#include <cstdio>

#include "app/application.hpp"
#include "shell/app_log.hpp"
#include "thread/mail_web_views.hpp"

using namespace corvanta::desktop;

int main(int argc, char** argv) {
    // Before anything logs: no outside text can break a log line or forge one.
    installLogEscaping();
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QApplication::setOrganizationName(QStringLiteral("Corvanta"));
    QApplication::setApplicationName(QStringLiteral("corvanta-desktop"));
    QApplication::setApplicationDisplayName(QStringLiteral("Corvanta"));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvanta-desktop"));
    QApplication::setApplicationVersion(QStringLiteral(CORVANTA_VERSION));
    // Mail bodies: the document scheme and the web engine, both before the application object.
    registerMailUrlScheme();
    allowWebEngineAsRoot();
    QtWebEngineQuick::initialize();
    QApplication qtApp(argc, argv);

    ApplicationOptions options;
    options.arguments = QCoreApplication::arguments();
    // A development cloud on ports the kernel chose (scripts/run.sh with
    // CORVANTA_CLOUD_PORTS=any): a development build goes there instead of to the Localhost
    // environment's fixed ports; any other build keeps its configured endpoints.
    options.apiUrl = qEnvironmentVariable("CORVANTA_DEV_API_URL");
    options.grpcUrl = qEnvironmentVariable("CORVANTA_DEV_GRPC_URL");
    if (const std::optional<int> status = handOverToRunningInstance(options)) {
        return *status;
    }
    Application app(std::move(options));
    if (const auto started = app.start(); !started) {
        std::fputs(qPrintable(started.error() + u'\n'), stderr);
        return 1;
    }
    return runUntilQuit(app);
}
