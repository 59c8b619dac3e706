#pragma once

// The main window's root and the compose windows.

#include <QObject>
#include <memory>

#include "compose/window/compose_window_controller.hpp"
#include "mainview/main_view.hpp"

namespace corvanta::desktop {

class AccountServicesArea;
class AppDataModel;
class DataArea;
class MessageService;
class WindowsArea;

class MainViewArea {
  public:
    // `messageService` is the messages area's, null while it has none.
    MainViewArea(DataArea& dataArea, AccountServicesArea& accountServices, WindowsArea& windowsArea,
                 std::unique_ptr<MessageService>& messageService, AppDataModel& model);
    ~MainViewArea();
    MainViewArea(const MainViewArea&) = delete;
    MainViewArea& operator=(const MainViewArea&) = delete;

  private:
    // The main window's root: its bar, toast strip, sheets and start-time prompt, and the
    // Outbox warnings and custom commands it answers.
    MainViewController mainView_;
    // What a compose window leaves to run later (the clearing of its toast) ends with this
    // area, whose model it reaches.
    QObject composeLater_;
    // The compose window of the model's compose request ("composeWindows"): its send goes
    // through the main view's compose sheet, Save Draft to the local draft store and the queue.
    ComposeWindows composeWindows_;
};

}  // namespace corvanta::desktop
