#pragma once

// The QML module "Corvanta.SettingsCards": the briefing, account and devices pages, each over
// its controller (`controller`).

class QQmlEngine;

namespace corvanta::desktop {

// Registers the module's types and the shared UI, once per process.
void installSettingsCards(QQmlEngine& engine);

}  // namespace corvanta::desktop
