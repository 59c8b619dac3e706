#pragma once

class QQmlEngine;

namespace corvanta::desktop {

// Makes the "Corvanta.Mcp" module (and the shared UI module) importable in the engine.
void installMcpScreens(QQmlEngine& engine);

}  // namespace corvanta::desktop
