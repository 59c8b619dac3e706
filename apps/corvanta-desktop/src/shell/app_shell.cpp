#include "shell/app_shell.hpp"

#include <QCoreApplication>
#include <QSettings>

#include "shell/termination_signals.hpp"
#include "shell/unread_threads.hpp"
#include "shell/window_manager.hpp"

namespace corvanta::desktop {

namespace {

void shellCall(const std::function<void()>& hook) {
    if (hook) {
        hook();
    }
}

}  // namespace

AppShell::AppShell(ShellHooks hooks, WindowManager& windows, UnreadThreads* unread, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)), windows_(windows), unread_(unread) {}

void AppShell::didFinishLaunching() {
    if (unread_ != nullptr) {
        unread_->subscribe();
    }
    shellCall(hooks_.initCoreLogging);
    shellCall(hooks_.startCrashReporting);
    windows_.launch();
    shellCall(hooks_.requestNotificationAuthorization);
    QSettings settings;
    const QString key = QString::fromLatin1(kGlobalHotkeyEnabled);
    if (!settings.contains(key)) {
        settings.setValue(key, true);
    }
    if (settings.value(key).toBool()) {
        shellCall(hooks_.registerGlobalHotkey);
    }
}

void AppShell::didBecomeActive() {
    shellCall(hooks_.retryPendingPushRegistration);
    shellCall(hooks_.checkDeviceTrust);
}

void AppShell::willTerminate() {
    if (terminated_) {
        return;
    }
    terminated_ = true;
    shellCall(hooks_.endRunningFocusSession);
    shellCall(hooks_.flushConfiguration);
    shellCall(hooks_.unregisterGlobalHotkey);
    shellCall(hooks_.stopMcpServer);
}

void AppShell::terminateOn(TerminationSignals& source) {
    connect(&source, &TerminationSignals::received, this, [this] {
        willTerminate();
        QCoreApplication::quit();
    });
}

}  // namespace corvanta::desktop
