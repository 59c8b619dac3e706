#pragma once

#include <QQmlEngine>

namespace corvanta::desktop {

// Registers the QML module "Corvanta.Settings" (the settings window, its general page and the
// recorder) and the shared kit it uses. The window is `SettingsView`, given its `controller`
// (SettingsController) and `pages` (SettingsPages).
void installSettingsScreens(QQmlEngine& engine);

}  // namespace corvanta::desktop
