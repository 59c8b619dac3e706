/*
 * Registers the module's types once per process, however many engines ask, then installs the
 * shared kit for the given engine.
 */
#include "messages/ui/message_screens.hpp"

#include <mutex>

#include "ui/theme.hpp"

void qml_register_types_Corvanta_Messages();

namespace corvanta::desktop {

void installMessageScreens(QQmlEngine& engine) {
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Corvanta_Messages(); });
    installUi(engine);
}

}  // namespace corvanta::desktop
