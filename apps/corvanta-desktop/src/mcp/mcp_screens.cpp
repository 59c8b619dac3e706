/*
 * Registers the module's QML types once per process, however many engines ask, then runs the UI
 * setup for each engine.
 */
#include "mcp/mcp_screens.hpp"

#include <mutex>

#include "ui/theme.hpp"

void qml_register_types_Corvanta_Mcp();

namespace corvanta::desktop {

void installMcpScreens(QQmlEngine& engine) {
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Corvanta_Mcp(); });
    installUi(engine);
}

}  // namespace corvanta::desktop
