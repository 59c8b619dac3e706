#pragma once

class QQmlEngine;

namespace corvanta::desktop {

// Makes the "Corvanta.Ai" module (and the shared UI module) importable in the engine.
void installAiScreens(QQmlEngine& engine);

}  // namespace corvanta::desktop
