#pragma once

#include <QQmlEngine>

namespace corvanta::desktop {

// Registers "Corvanta.ContactEditor" once per process and installs the shared UI module.
void installContactEditor(QQmlEngine& engine);

}  // namespace corvanta::desktop
