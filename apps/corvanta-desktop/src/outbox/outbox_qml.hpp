#pragma once

class QQmlEngine;

namespace corvanta::desktop {

// Registers the QML module "Corvanta.Outbox" (qml/outbox/, compiled into desktop_outbox) once
// per process, with "Corvanta.Ui" beneath it.
void installOutboxScreens(QQmlEngine& engine);

}  // namespace corvanta::desktop
