#pragma once

// The keyboard shortcuts and the menu bar: one performer of shortcut actions, and the key
// monitor's hooks once start-up is ready.

#include <memory>

#include "commands/performer/menu_commands.hpp"
#include "commands/performer/shortcut_performer.hpp"
#include "live/change_center.hpp"

namespace corvanta::desktop {

class AccountServicesArea;
class ActivityTracker;
class AppDataModel;
class Application;
class DataArea;
class KeyboardShortcutsManager;
class MessageService;
class WindowsArea;

class ShortcutsArea {
  public:
    // `messageService` is the messages area's, empty while there is none; the menu's Quit
    // quits `app`.
    ShortcutsArea(DataArea& dataArea, AccountServicesArea& accountServices,
                  WindowsArea& windowsArea, std::unique_ptr<MessageService>& messageService,
                  AppDataModel& model, ActivityTracker& tracker, Application& app);
    ~ShortcutsArea();
    ShortcutsArea(const ShortcutsArea&) = delete;
    ShortcutsArea& operator=(const ShortcutsArea&) = delete;

  private:
    // Keyboard chords and the menu bar end in one performer of shortcut actions.
    ShortcutPerformer shortcutPerformer_;
    // "createActivity" (the palette's and the tray's create rows, Ask's "Create task") opens a
    // new undated task for review, as the New Activity shortcut does.
    const ChangeCenter::Token createActivityAnswer_;

  public:
    // The process's manager; the performer reaches it while this area exists.
    KeyboardShortcutsManager& shortcutsManager;

  private:
    MenuCommands menuCommands_;
};

}  // namespace corvanta::desktop
