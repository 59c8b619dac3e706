/*
 * Keeps one guarded pointer per hosted page and offers each to QML as a property that can be read
 * and written. Every setter goes through the same private helper, which stores the pointer and
 * emits the one shared signal only when the value differs. The slots own nothing: whoever makes a
 * controller keeps it alive for as long as its page is to show, and a destroyed one reads as null
 * here.
 */
#pragma once

// What the settings window hosts from other areas: each page's controller, set by the
// application once it made them. A page whose controller is null shows a placeholder.

#include <QObject>
#include <QPointer>

#include "automation/ui/automation_settings.hpp"
#include "commands/keyboard_shortcuts_manager.hpp"
#include "compose/signatures/signatures_section.hpp"
#include "keys/app_lock.hpp"
#include "mcp/mcp_server_service.hpp"
#include "settings/settings_page_controller.hpp"

namespace corvanta::desktop {

class SettingsPages : public QObject {
    Q_OBJECT
    // The app lock's row shows only while `SettingsController::appLockAvailable`.
    Q_PROPERTY(corvanta::desktop::KeyboardShortcutsManager* shortcuts READ shortcuts WRITE
                   setShortcuts NOTIFY changed)
    Q_PROPERTY(corvanta::desktop::AutomationSettings* automations READ automations WRITE
                   setAutomations NOTIFY changed)
    Q_PROPERTY(corvanta::desktop::McpServerService* mcp READ mcp WRITE setMcp NOTIFY changed)
    Q_PROPERTY(corvanta::desktop::SignaturesSectionController* signatures READ signatures WRITE
                   setSignatures NOTIFY changed)
    Q_PROPERTY(corvanta::desktop::BiometricLockSetting* appLock READ appLock WRITE setAppLock NOTIFY
                   changed)
    // The briefing, account and devices pages' controllers.
    Q_PROPERTY(corvanta::desktop::SettingsPageController* briefing READ briefing WRITE setBriefing
                   NOTIFY changed)
    Q_PROPERTY(corvanta::desktop::SettingsPageController* account READ account WRITE setAccount
                   NOTIFY changed)
    Q_PROPERTY(corvanta::desktop::SettingsPageController* devices READ devices WRITE setDevices
                   NOTIFY changed)
  public:
    using QObject::QObject;

    [[nodiscard]] KeyboardShortcutsManager* shortcuts() const { return shortcuts_; }
    void setShortcuts(KeyboardShortcutsManager* value) { assign(shortcuts_, value); }
    [[nodiscard]] AutomationSettings* automations() const { return automations_; }
    void setAutomations(AutomationSettings* value) { assign(automations_, value); }
    [[nodiscard]] McpServerService* mcp() const { return mcp_; }
    void setMcp(McpServerService* value) { assign(mcp_, value); }
    [[nodiscard]] SignaturesSectionController* signatures() const { return signatures_; }
    void setSignatures(SignaturesSectionController* value) { assign(signatures_, value); }
    [[nodiscard]] BiometricLockSetting* appLock() const { return appLock_; }
    void setAppLock(BiometricLockSetting* value) { assign(appLock_, value); }
    [[nodiscard]] SettingsPageController* briefing() const { return briefing_; }
    void setBriefing(SettingsPageController* value) { assign(briefing_, value); }
    [[nodiscard]] SettingsPageController* account() const { return account_; }
    void setAccount(SettingsPageController* value) { assign(account_, value); }
    [[nodiscard]] SettingsPageController* devices() const { return devices_; }
    void setDevices(SettingsPageController* value) { assign(devices_, value); }

  signals:
    // Shared by all eight properties, so setting one controller makes QML read the bindings on the
    // other seven again as well.
    void changed();

  private:
    // T is deduced from both arguments, so a slot accepts only its own declared controller type.
    // Passing null empties a filled slot and emits once.
    template <typename T>
    void assign(QPointer<T>& slot, T* value) {
        // Setting the pointer already held emits nothing. A slot whose controller was destroyed
        // already compares equal to null, so setting null then is silent too.
        if (slot != value) {
            // Stored before the signal, so a handler that reads the property during the emit gets
            // the new controller.
            slot = value;
            emit changed();
        }
    }

    // QPointer clears itself when its QObject is destroyed, so a getter returns null afterwards,
    // not a dangling address. That clearing emits no signal of its own.
    QPointer<KeyboardShortcutsManager> shortcuts_;
    QPointer<AutomationSettings> automations_;
    QPointer<McpServerService> mcp_;
    QPointer<SignaturesSectionController> signatures_;
    QPointer<BiometricLockSetting> appLock_;
    QPointer<SettingsPageController> briefing_;
    QPointer<SettingsPageController> account_;
    QPointer<SettingsPageController> devices_;
};

}  // namespace corvanta::desktop
