/*
 * Guards the QML type registration with a process-wide flag, while the shared UI is installed on
 * every call.
 */
#include "assist/tiles/assist_tiles_install.hpp"

#include <QQmlEngine>
#include <mutex>

#include "ui/theme.hpp"

// Declared outside the namespace because the function has global scope.
void qml_register_types_Corvanta_AssistTiles();

namespace corvanta::desktop {

void installAssistTiles(QQmlEngine& engine) {
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Corvanta_AssistTiles(); });
    installUi(engine);
}

}  // namespace corvanta::desktop
