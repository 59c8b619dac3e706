#pragma once

class QQmlEngine;

namespace corvanta::desktop {

// Registers the QML module "Corvanta.Inbox" (qml/inbox/, compiled into desktop_inbox) once
// per process, with "Corvanta.Ui" beneath it.
void installInboxScreens(QQmlEngine& engine);

}  // namespace corvanta::desktop
