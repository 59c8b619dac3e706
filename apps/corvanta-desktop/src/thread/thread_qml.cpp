/*
 * Registers the module's types once per process, however many engines ask, and installs the UI for
 * each engine.
 */
#include "thread/thread_qml.hpp"

#include <mutex>

#include "ui/theme.hpp"

void qml_register_types_Corvanta_Thread();

namespace corvanta::desktop {

void installThreadQml(QQmlEngine& engine) {
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Corvanta_Thread(); });
    installUi(engine);
}

}  // namespace corvanta::desktop
