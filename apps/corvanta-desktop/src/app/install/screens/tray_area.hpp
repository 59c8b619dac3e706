#pragma once

// The unread conversations of the launcher badge and the tray menu.

#include <QObject>
#include <functional>

#include "shell/tray_menu.hpp"
#include "shell/unread_threads.hpp"

namespace corvanta::desktop {

class Application;
class DataArea;
class HookReport;
class WindowsArea;
struct MessageThread;

class TrayArea {
  public:
    // The menu's Quit quits `app`, while `alive` exists.
    TrayArea(DataArea& dataArea, WindowsArea& windowsArea, Application& app, QObject& alive,
             HookReport& hooks);
    ~TrayArea();
    TrayArea(const TrayArea&) = delete;
    TrayArea& operator=(const TrayArea&) = delete;

    // Choosing a conversation in the menu opens the main window and, while the application
    // model attaches what opens it, that conversation.
    void attachOpenThread(std::function<void(const MessageThread&)> open);
    void detachOpenThread();

  private:
    LauncherEntryBadge badge_;
    std::function<void(const MessageThread&)> openThread_;

  public:
    // The inbox's threads with their messages: the unread rule reads the messages, and a
    // chosen entry opens its conversation by id.
    UnreadThreads unread;
    TrayMenu tray;
};

}  // namespace corvanta::desktop
