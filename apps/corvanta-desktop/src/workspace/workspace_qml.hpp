#pragma once

class QQmlEngine;

namespace corvanta::desktop {

// Registers the QML module "Corvanta.Workspace" (qml/workspace/, compiled into
// desktop_workspace) once per process, with "Corvanta.Ui" beneath it.
void installWorkspaceScreens(QQmlEngine& engine);

}  // namespace corvanta::desktop
