/*
 * Registers the automation QML types once per process, however many engines are set up, and
 * installs the shared kit into each engine.
 */
#include "automation/ui/automation_screens.hpp"

#include <mutex>

#include "ui/theme.hpp"

void qml_register_types_Corvanta_Automation();

namespace corvanta::desktop {

void installAutomationScreens(QQmlEngine& engine) {
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Corvanta_Automation(); });
    installUi(engine);
}

}  // namespace corvanta::desktop
