// The application's entry: the process-wide settings Qt and the web engine take before the
// application object, one instance per session, then the application itself.

#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <QApplication>
#include <QSettings>
#include <QThreadPool>
#include <cstdio>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/application.hpp"
#include "log/app_log.hpp"
#include "thread/mail_web_views.hpp"

using namespace corvanta::desktop;

namespace {

constexpr int kQuitPoolDeadlineMs = 10000;

// The allocator's heaps for the process's threads (each thread's cache of small blocks stays).
// By default every one of the hundred or so threads may get a heap of its own, and what each
// sign-out frees across them is never given back whole: sign-out and sign-in cycles grew the
// resident memory by about 1.1 MB each, with four heaps by about 0.4 MB.
constexpr int kAllocatorHeaps = 4;

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    ::mallopt(M_ARENA_MAX, kAllocatorHeaps);
#endif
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
    int status = 0;
    {
        Application app(std::move(options));
        if (const auto started = app.start(); !started) {
            std::fputs(qPrintable(started.error() + u'\n'), stderr);
            return 1;
        }
        status = runUntilQuit(app);
    }
    // Qt's application object waits for the shared thread pool without a deadline when it
    // goes: a task stuck there would keep the process (and its account lock, held until the
    // process ends) alive for good after a quit, deaf to SIGTERM.
    if (!QThreadPool::globalInstance()->waitForDone(kQuitPoolDeadlineMs)) {
        appLog(QStringLiteral("[CorvantaApp] Work on the shared thread pool did not end within "
                              "%1 s of quitting; ending without it")
                   .arg(kQuitPoolDeadlineMs / 1000));
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
