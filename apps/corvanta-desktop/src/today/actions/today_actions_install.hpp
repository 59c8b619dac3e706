#pragma once

class QQmlEngine;

namespace corvanta::desktop {

// Registers "Corvanta.TodayActions" (and the tiles, the assist screens, the inbox screens and the
// design system it uses) with the engine's process; safe to call more than once.
void installTodayActions(QQmlEngine& engine);

}  // namespace corvanta::desktop
