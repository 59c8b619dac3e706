/*
 * Registers the module's QML types once per process, then installs the shared UI in each engine
 * passed.
 */
#include "ai/screens/ai_screens.hpp"

#include <mutex>

#include "ui/theme.hpp"

void qml_register_types_Corvanta_Ai();

namespace corvanta::desktop {

void installAiScreens(QQmlEngine& engine) {
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Corvanta_Ai(); });
    installUi(engine);
}

}  // namespace corvanta::desktop
