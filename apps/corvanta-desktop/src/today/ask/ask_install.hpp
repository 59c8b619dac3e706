#pragma once

class QQmlEngine;

namespace corvanta::desktop {

// Registers the module Corvanta.Ask (once per process) and the shared UI module.
void installAskScreens(QQmlEngine& engine);

}  // namespace corvanta::desktop
