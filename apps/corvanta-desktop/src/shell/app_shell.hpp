#pragma once

#include <QObject>
#include <functional>

namespace corvanta::desktop {

class TerminationSignals;
class UnreadThreads;
class WindowManager;

// The services the application's launch, activation and termination reach. All are called on
// the GUI thread.
class ShellHooks {
  public:
    virtual ~ShellHooks() = default;

    // ---- launch, in this order (after the unread list subscribed to its changes)
    virtual void initCoreLogging() = 0;
    virtual void startCrashReporting() = 0;
    virtual void requestNotificationAuthorization() = 0;
    // Called only while the user setting "globalHotkeyEnabled" is on.
    virtual void registerGlobalHotkey() = 0;

    // ---- each time the application becomes active, in this order
    virtual void retryPendingPushRegistration() = 0;
    virtual void checkDeviceTrust() = 0;

    // ---- termination, in this order
    virtual void endRunningFocusSession() = 0;
    // Writes a waiting configuration change now.
    virtual void flushConfiguration() = 0;
    virtual void unregisterGlobalHotkey() = 0;
    virtual void stopMcpServer() = 0;
};

// The application's launch and termination sequences. Closing the last window does not end
// the application; it ends from the tray menu, the session or a termination signal, and the
// termination sequence runs once whichever comes first.
class AppShell : public QObject {
    Q_OBJECT
  public:
    static constexpr auto kGlobalHotkeyEnabled = "globalHotkeyEnabled";

    // `hooks` outlives the shell.
    AppShell(ShellHooks& hooks, WindowManager& windows, UnreadThreads* unread,
             QObject* parent = nullptr);

    // The unread list subscribes, the core's logging and crash reporting start, the splash
    // window opens, notifications are asked for and the global hot key is registered when
    // the user setting allows it (on when never set).
    void didFinishLaunching();
    void didBecomeActive();
    // Ends the focus block, writes the configuration, unregisters the hot key and stops the
    // MCP server; later calls do nothing.
    void willTerminate();
    // A termination signal runs the termination sequence and then quits the event loop.
    void terminateOn(TerminationSignals& source);

  private:
    ShellHooks& hooks_;
    WindowManager& windows_;
    UnreadThreads* unread_;
    bool terminated_ = false;
};

}  // namespace corvanta::desktop
