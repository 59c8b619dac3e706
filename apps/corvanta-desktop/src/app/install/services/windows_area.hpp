#pragma once

// The QML engine, the windows and the screens' modules; the MCP service and the app lock.

#include <QQmlApplicationEngine>
#include <memory>
#include <optional>

#include "keys/app_lock.hpp"
#include "shell/window_manager.hpp"

namespace corvanta::desktop {

class BiometricAuthenticator;
class DataArea;
class McpHost;
class McpServerService;
class SessionArea;
class SyncArea;

class WindowsArea {
  public:
    WindowsArea(SessionArea& session, DataArea& dataArea, SyncArea& syncArea);
    ~WindowsArea();
    WindowsArea(const WindowsArea&) = delete;
    WindowsArea& operator=(const WindowsArea&) = delete;

  private:
    DataArea& dataArea_;
    // What the MCP service reaches: the account's servers, the main window, the sync service.
    const std::unique_ptr<McpHost> mcpHost_;

  public:
    // The MCP service, attached to the data area, which starts and resets it with the account
    // database; it outlives the engine whose screens show it.
    std::unique_ptr<McpServerService> mcp;
    QQmlApplicationEngine engine;
    QmlWindowBackend backend;
    WindowManager windows;
    const std::shared_ptr<BiometricAuthenticator> appLockAuthenticator;
    // The app lock over the main window's content, for the whole run.
    std::optional<AppLockController> appLock;
};

}  // namespace corvanta::desktop
