/*
 * Owns the message sources and the screens built over them, and registers the screens with the QML
 * engine's controllers on construction; the data, model and engine belong to others.
 */
#pragma once

// The messages home screens.

#include "messageshome/messages_home_screens.hpp"

namespace corvanta::desktop {

class AppDataModel;
class DataArea;
class WindowsArea;

class MessagesHomeArea {
  public:
    MessagesHomeArea(DataArea& dataArea, WindowsArea& windowsArea, AppDataModel& model);
    ~MessagesHomeArea();
    MessagesHomeArea(const MessagesHomeArea&) = delete;
    MessagesHomeArea& operator=(const MessagesHomeArea&) = delete;

  private:
    MessagesHomeSourcesOver sources_;
    MessagesHomeScreens messagesHomeScreens_;
};

}  // namespace corvanta::desktop
