#pragma once

// The tray popup beside the icon and the tray's label.

#include <QObject>

#include "tray/tray_popup.hpp"
#include "tray/tray_window.hpp"

namespace corvanta::desktop {

class AccountServicesArea;
class AppDataModel;
class AppFocusSessionController;
class Application;
class DataArea;
class KeyboardShortcutsManager;
class SyncArea;
class TrayArea;
class TrayMenu;
class WindowsArea;

class TrayPopupArea {
  public:
    // The popup's Quit quits `app`; its loads deliver while `alive` exists.
    TrayPopupArea(DataArea& dataArea, AccountServicesArea& accountServices, SyncArea& syncArea,
                  WindowsArea& windowsArea, TrayArea& trayArea,
                  AppFocusSessionController& focusSessions, AppDataModel& model,
                  KeyboardShortcutsManager& shortcutsManager, Application& app, QObject& alive);
    ~TrayPopupArea();
    TrayPopupArea(const TrayPopupArea&) = delete;
    TrayPopupArea& operator=(const TrayPopupArea&) = delete;

  private:
    // The tray icon this area's popup opens from, until the area goes.
    TrayMenu& tray_;
    // The tray popup beside the icon, and the menu's quick add and settings. Its actions raise
    // the main window first; its timer is this device's focus session.
    TrayPopup trayPopup_;

  public:
    TrayPopupWindow trayWindow;

  private:
    // The tray's label: its tooltip and attention dot.
    TrayLabel trayLabel_;
};

}  // namespace corvanta::desktop
