#pragma once

#include <QQmlEngine>
#include <mutex>

#include "ui/theme.hpp"

void qml_register_types_Corvanta_Commands();

namespace corvanta::desktop {

// Makes the "Corvanta.Commands" module (and the shared UI module) importable in a test's engine.
inline void installCommandScreens(QQmlEngine& engine) {
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Corvanta_Commands(); });
    installUi(engine);
}

}  // namespace corvanta::desktop
