/*
 * Registers the settings module's QML types once per process, however many engines are passed,
 * then calls installUi() for each.
 */
#include "settings/settings_screens.hpp"

#include <mutex>

#include "ui/theme.hpp"

void qml_register_types_Corvanta_Settings();

namespace corvanta::desktop {

void installSettingsScreens(QQmlEngine& engine) {
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Corvanta_Settings(); });
    installUi(engine);
}

}  // namespace corvanta::desktop
