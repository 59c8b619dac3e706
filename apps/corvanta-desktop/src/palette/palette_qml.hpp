#pragma once

class QQmlEngine;

namespace corvanta::desktop {

// Registers the QML module "Corvanta.Palette" (qml/palette/, compiled into desktop_palette)
// once per process, with "Corvanta.Ui" beneath it.
void installPaletteScreens(QQmlEngine& engine);

}  // namespace corvanta::desktop
