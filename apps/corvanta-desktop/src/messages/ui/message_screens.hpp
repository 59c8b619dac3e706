#pragma once

#include <QQmlEngine>

namespace corvanta::desktop {

// Registers the QML module "Corvanta.Messages" (the undo chip) and the shared kit it uses.
void installMessageScreens(QQmlEngine& engine);

}  // namespace corvanta::desktop
