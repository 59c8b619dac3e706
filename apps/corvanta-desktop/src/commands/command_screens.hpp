#pragma once

class QQmlEngine;

namespace corvanta::desktop {

// Makes the "Corvanta.Commands" module (and the shared UI module) importable in the engine.
void installCommandScreens(QQmlEngine& engine);

}  // namespace corvanta::desktop
