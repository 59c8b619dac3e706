#pragma once

// The application shell's launch, activation and termination sequences, and a later launch's
// forwarded requests.

#include <QObject>
#include <functional>
#include <memory>

#include "shell/app_shell.hpp"
#include "shell/single_instance.hpp"

namespace corvanta::desktop {

class AppFocusSessionController;
class RouterArea;
class SessionArea;
class SyncArea;
class TrayArea;
class WindowsArea;

class ShellArea {
  public:
    // A later launch's requests arrive from `instance` (none when null) while `alive` exists.
    ShellArea(SessionArea& session, WindowsArea& windowsArea, SyncArea& syncArea,
              TrayArea& trayArea, RouterArea& routerArea, AppFocusSessionController& focusSessions,
              SingleInstance* instance, QObject& alive);
    ~ShellArea();
    ShellArea(const ShellArea&) = delete;
    ShellArea& operator=(const ShellArea&) = delete;

  private:
    // What the shell's launch, activation and termination reach on this desktop.
    const std::unique_ptr<ShellHooks> hooks_;

  public:
    AppShell shell;
    // A later launch's request (forwarded over the socket, or openUrl's).
    const std::function<void(const SingleInstance::Request&)> forwarded;
};

}  // namespace corvanta::desktop
