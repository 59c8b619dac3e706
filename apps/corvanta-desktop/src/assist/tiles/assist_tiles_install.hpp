#pragma once

class QQmlEngine;

namespace corvanta::desktop {

// Registers the module Corvanta.AssistTiles (once per process) and the shared UI module.
void installAssistTiles(QQmlEngine& engine);

}  // namespace corvanta::desktop
