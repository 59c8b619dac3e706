#pragma once

// What the settings window hosts from other areas: each page's controller, set by the
// application once it made them. A page whose controller is null shows a placeholder.

#include <QObject>
#include <QPointer>

#include "keys/app_lock.hpp"

namespace corvanta::desktop {

class SettingsPages : public QObject {
    Q_OBJECT
    // KeyboardShortcutsManager, AutomationSettings, McpServerService,
    // SignaturesSectionController, BiometricLockSetting (its row shows only while
    // `SettingsController::appLockAvailable`), and the briefing, account and devices pages'
    // controllers.
    Q_PROPERTY(QObject* shortcuts READ shortcuts WRITE setShortcuts NOTIFY changed)
    Q_PROPERTY(QObject* automations READ automations WRITE setAutomations NOTIFY changed)
    Q_PROPERTY(QObject* mcp READ mcp WRITE setMcp NOTIFY changed)
    Q_PROPERTY(QObject* signatures READ signatures WRITE setSignatures NOTIFY changed)
    Q_PROPERTY(corvanta::desktop::BiometricLockSetting* appLock READ appLock WRITE setAppLock NOTIFY
                   changed)
    Q_PROPERTY(QObject* briefing READ briefing WRITE setBriefing NOTIFY changed)
    Q_PROPERTY(QObject* account READ account WRITE setAccount NOTIFY changed)
    Q_PROPERTY(QObject* devices READ devices WRITE setDevices NOTIFY changed)
  public:
    using QObject::QObject;

    [[nodiscard]] QObject* shortcuts() const { return shortcuts_; }
    void setShortcuts(QObject* value) { assign(shortcuts_, value); }
    [[nodiscard]] QObject* automations() const { return automations_; }
    void setAutomations(QObject* value) { assign(automations_, value); }
    [[nodiscard]] QObject* mcp() const { return mcp_; }
    void setMcp(QObject* value) { assign(mcp_, value); }
    [[nodiscard]] QObject* signatures() const { return signatures_; }
    void setSignatures(QObject* value) { assign(signatures_, value); }
    [[nodiscard]] BiometricLockSetting* appLock() const {
        return qobject_cast<BiometricLockSetting*>(appLock_.data());
    }
    void setAppLock(BiometricLockSetting* value) { assign(appLock_, value); }
    [[nodiscard]] QObject* briefing() const { return briefing_; }
    void setBriefing(QObject* value) { assign(briefing_, value); }
    [[nodiscard]] QObject* account() const { return account_; }
    void setAccount(QObject* value) { assign(account_, value); }
    [[nodiscard]] QObject* devices() const { return devices_; }
    void setDevices(QObject* value) { assign(devices_, value); }

  signals:
    void changed();

  private:
    void assign(QPointer<QObject>& slot, QObject* value) {
        if (slot != value) {
            slot = value;
            emit changed();
        }
    }

    QPointer<QObject> shortcuts_;
    QPointer<QObject> automations_;
    QPointer<QObject> mcp_;
    QPointer<QObject> signatures_;
    QPointer<QObject> appLock_;
    QPointer<QObject> briefing_;
    QPointer<QObject> account_;
    QPointer<QObject> devices_;
};

}  // namespace corvanta::desktop
