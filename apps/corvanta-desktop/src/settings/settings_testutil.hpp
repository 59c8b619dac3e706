#pragma once

// Recording fakes of what the settings controller drives: the login item, the switches'
// services, the model's view state and the notification service.

#include <QList>
#include <QString>
#include <QStringList>

#include "settings/settings_controller.hpp"
#include "system/search/launch_at_login.hpp"

namespace corvanta::desktop {

// A login item in memory; `refuse` makes every change fail and leaves the item as it is.
class FakeLoginItem final : public LoginItem {
  public:
    bool registered = false;
    bool refuse = false;
    QList<bool> requests;

    bool setEnabled(bool on) override {
        requests << on;
        if (refuse) {
            return false;
        }
        registered = on;
        return true;
    }
    bool isEnabled() override { return registered; }
};

class FakeSettingsEffects final : public SettingsEffects {
  public:
    QList<bool> scans;
    QList<bool> index;
    QList<int> weekStarts;
    QStringList applied;

    void setMatchScanEnabled(bool on) override { scans << on; }
    void setDesktopIndexEnabled(bool on) override { index << on; }
    void setWeekStart(int raw) override { weekStarts << raw; }
    void applyAppearance(const QString& appearance) override { applied << appearance; }
};

class FakeSettingsView final : public SettingsViewState {
  public:
    double multiplier = 1.0;
    int sectionValue = 0;

    double textSize() override { return multiplier; }
    void setTextSize(double value) override { multiplier = value; }
    int section() override { return sectionValue; }
    void setSection(int value) override { sectionValue = value; }
};

class FakeAlertSettings final : public AlertSettings {
  public:
    bool silenced = false;
    bool canOpen = false;
    int refreshes = 0;
    int opened = 0;

    bool alertsSilenced() override { return silenced; }
    void refreshAlerts() override { ++refreshes; }
    bool canOpenNotificationSettings() override { return canOpen; }
    void openNotificationSettings() override { ++opened; }
};

}  // namespace corvanta::desktop
