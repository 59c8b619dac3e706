#pragma once

class QQmlEngine;

namespace corvanta::desktop {

// Makes the module "Corvanta.Thread" (and "Corvanta.Ui") known to an engine.
void installThreadQml(QQmlEngine& engine);

}  // namespace corvanta::desktop
