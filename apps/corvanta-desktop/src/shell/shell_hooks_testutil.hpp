/*
 * Each service override does no work beyond appending its own name to a list the test owns, so a
 * test can compare the order of calls with the one it expects.
 */
#pragma once

// For tests: the shell's services, each recording its name when called.

#include <QString>
#include <QStringList>

#include "shell/app_shell.hpp"

namespace corvanta::desktop::testing {

class RecordingShellHooks : public ShellHooks {
  public:
    // `calls` must outlive this object; a RecordingWindows given the same list interleaves its
    // entries with these in call order.
    explicit RecordingShellHooks(QStringList& calls) : calls_(calls) {}

    void initCoreLogging() override { add("initCoreLogging"); }
    void startCrashReporting() override { add("startCrashReporting"); }
    void requestNotificationAuthorization() override { add("requestNotificationAuthorization"); }
    void registerGlobalHotkey() override { add("registerGlobalHotkey"); }
    void retryPendingPushRegistration() override { add("retryPendingPushRegistration"); }
    void checkDeviceTrust() override { add("checkDeviceTrust"); }
    void endRunningFocusSession() override { add("endRunningFocusSession"); }
    void flushConfiguration() override { add("flushConfiguration"); }
    void unregisterGlobalHotkey() override { add("unregisterGlobalHotkey"); }
    void stopMcpServer() override { add("stopMcpServer"); }

  private:
    // Nothing is merged or cleared: two checkDeviceTrust() calls leave two entries.
    void add(const char* name) { calls_ << QString::fromLatin1(name); }
    QStringList& calls_;
};

}  // namespace corvanta::desktop::testing
