#pragma once

// This screen's controllers in its QML module "Corvanta.Settings": each a singleton whose object is
// the one an area set (AppControllers::set(), ui/app_controllers.hpp; null with a log line naming
// the class until one did). (Q_GADGET starts its line: the build runs moc on a header where one
// does.)

#include <QtQml/qqmlregistration.h>

#include "keys/app_lock.hpp"
#include "settings/settings_controller.hpp"
#include "settings/settings_pages.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop::settings_qml {

// clang-format off
struct SettingsController : AppController<desktop::SettingsController> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::SettingsController) QML_SINGLETON QML_NAMED_ELEMENT(SettingsController) };
struct SettingsPages : AppController<desktop::SettingsPages> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::SettingsPages) QML_SINGLETON QML_NAMED_ELEMENT(SettingsPages) };
// The type of the app lock's setting the pages hand its row, for the row's typed property.
struct BiometricLockSetting {
    Q_GADGET QML_FOREIGN(corvanta::desktop::BiometricLockSetting) QML_NAMED_ELEMENT(BiometricLockSetting) QML_UNCREATABLE("the settings pages make it") };
// clang-format on

}  // namespace corvanta::desktop::settings_qml
