#pragma once

// The keyboard shortcuts and the menu bar: one performer of shortcut actions, and the key
// monitor's hooks once start-up is ready.

#include <memory>

#include "commands/performer/menu_commands.hpp"
#include "commands/performer/shortcut_performer.hpp"
#include "live/change_center.hpp"

namespace corvanta::desktop {

class AccountServicesArea;
class ActivityRows;
class ActivityTracker;
class AppDataModel;
class Application;
class DataArea;
class DataManager;
class KeyboardShortcutsManager;
class MessageService;
class WindowManager;
class WindowsArea;

// What the shortcuts act on: the messages area's message service (nothing while there is
// none), the activity tracker, the data manager's activities and the main window.
class ShortcutAppTargets final : public ShortcutMessageActions,
                                 public ShortcutActivityStore,
                                 public MainWindowRaiser {
  public:
    ShortcutAppTargets(DataManager& data, ActivityRows& activityRows, WindowManager& windows,
                       std::unique_ptr<MessageService>& messageService, ActivityTracker& tracker)
        : data_(data),
          activityRows_(activityRows),
          windows_(windows),
          messageService_(messageService),
          tracker_(tracker) {}

    void markRead(const Message& message, bool read) override;
    void changeStatus(const Message& message, Message::Status to,
                      const QString& actionName) override;
    void trackAsActivity(const MessageThread& thread) override;
    QList<Activity> activities() override;
    void saveActivity(const Activity& activity, std::function<void(bool)> done) override;
    void completeActivity(const Activity& activity, Instant at,
                          std::function<void(Activity)> done) override;
    void raiseMainWindow() override;

  private:
    DataManager& data_;
    ActivityRows& activityRows_;
    WindowManager& windows_;
    std::unique_ptr<MessageService>& messageService_;
    ActivityTracker& tracker_;
};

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
    ShortcutAppTargets targets_;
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
