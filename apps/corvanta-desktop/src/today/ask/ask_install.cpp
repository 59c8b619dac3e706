/*
 * std::call_once lets several engines, created one after another, share a single type
 * registration, while installUi runs for each engine passed in.
 */
#include "today/ask/ask_install.hpp"

#include <QQmlEngine>
#include <mutex>

#include "ui/theme.hpp"

void qml_register_types_Corvanta_Ask();

namespace corvanta::desktop {

void installAskScreens(QQmlEngine& engine) {
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Corvanta_Ask(); });
    installUi(engine);
}

}  // namespace corvanta::desktop
