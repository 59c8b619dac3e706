#pragma once

class QQmlEngine;

namespace corvanta::desktop {

// Registers the module Corvanta.Today (once per process) with the modules it places: the
// activity rows, the inbox rows, the assist tiles, the assist screens and the shared UI module.
void installToday(QQmlEngine& engine);

}  // namespace corvanta::desktop
