/*
 * Drives the launch, activation and termination work in a fixed order through the hooks, the
 * window manager and an optional unread list, with termination signals joining the ordinary
 * termination path.
 */
#include "shell/app_shell.hpp"

#include <QCoreApplication>
#include <QSettings>

#include "shell/termination_signals.hpp"
#include "shell/unread_threads.hpp"
#include "shell/window_manager.hpp"

namespace corvanta::desktop {

AppShell::AppShell(ShellHooks& hooks, WindowManager& windows, UnreadThreads* unread,
                   QObject* parent)
    : QObject(parent), hooks_(hooks), windows_(windows), unread_(unread) {}

void AppShell::didFinishLaunching() {
    if (unread_ != nullptr) {
        unread_->subscribe();
    }
    hooks_.initCoreLogging();
    hooks_.startCrashReporting();
    windows_.launch();
    hooks_.requestNotificationAuthorization();
    QSettings settings;
    const QString key = QString::fromLatin1(kGlobalHotkeyEnabled);
    // contains() tells a setting never stored from one turned off: the first launch stores true,
    // while a stored false is kept and skips the registration.
    if (!settings.contains(key)) {
        settings.setValue(key, true);
    }
    if (settings.value(key).toBool()) {
        hooks_.registerGlobalHotkey();
    }
}

void AppShell::didBecomeActive() {
    hooks_.retryPendingPushRegistration();
    hooks_.checkDeviceTrust();
}

void AppShell::willTerminate() {
    if (terminated_) {
        return;
    }
    // Set before the hooks run, so a call made from inside one of them returns at once.
    terminated_ = true;
    hooks_.endRunningFocusSession();
    hooks_.flushConfiguration();
    hooks_.unregisterGlobalHotkey();
    hooks_.stopMcpServer();
}

void AppShell::terminateOn(TerminationSignals& source) {
    connect(&source, &TerminationSignals::received, this, [this] {
        willTerminate();
        QCoreApplication::quit();
    });
}

}  // namespace corvanta::desktop

#include "moc_app_shell.cpp"
