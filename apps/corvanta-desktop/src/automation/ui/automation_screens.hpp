#pragma once

#include <QQmlEngine>

namespace corvanta::desktop {

// Registers the QML module "Corvanta.Automation" (the automations settings page, its activity
// history and the rule editor sheet) and the shared kit it uses. The page is a component,
// `AutomationsSettingsView`, given its `settings` (AutomationSettings).
void installAutomationScreens(QQmlEngine& engine);

}  // namespace corvanta::desktop
