#pragma once

// The last stretch of the command palette's road: when the window manager has brought the main
// window forward for "CorvantaOpenCommandPalette", the model shows the palette (it is set to
// shown, never toggled).

namespace corvanta::desktop {

class AppDataModel;
class WindowManager;

void showCommandPaletteOnRequest(WindowManager& windows, AppDataModel& model);

}  // namespace corvanta::desktop
