/*
 * Registers the Corvanta.Commands QML types once per process, then sets up the shared UI for each
 * engine passed in.
 */
#include "commands/command_screens.hpp"

#include <mutex>

#include "ui/theme.hpp"

void qml_register_types_Corvanta_Commands();

namespace corvanta::desktop {

void installCommandScreens(QQmlEngine& engine) {
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Corvanta_Commands(); });
    installUi(engine);
}

}  // namespace corvanta::desktop
