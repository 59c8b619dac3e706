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
class QmlWindowBackend;
class SavedViewStore;
class SyncArea;
class TrayArea;
class TrayMenu;
class WindowManager;
class WindowsArea;

// What the popup leads into: the window manager's main window, the application model's
// navigation, the saved views, the shared change centre, and the application's quit.
class TrayAppTargets final : public TrayMainWindow, public TrayApplication {
  public:
    TrayAppTargets(WindowManager& windows, QmlWindowBackend& backend, AppDataModel& model,
                   SavedViewStore& savedViews, Application& app)
        : windows_(windows), backend_(backend), model_(model), savedViews_(savedViews), app_(app) {}

    void open() override;
    void openCommandPalette() override;
    void showSection(NavigationSection section) override;
    void selectActivity(const Activity& activity) override;
    void navigate(const ViewState& view) override;
    void openSavedView(const QUuid& id) override;
    void post(const QString& name, const QVariantMap& userInfo) override;
    void quit() override;

  private:
    WindowManager& windows_;
    QmlWindowBackend& backend_;
    AppDataModel& model_;
    SavedViewStore& savedViews_;
    Application& app_;
};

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
    TrayAppTargets targets_;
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
