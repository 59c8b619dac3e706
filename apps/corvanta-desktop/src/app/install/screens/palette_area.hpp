#pragma once

// The command palette.

#include "palette/command_palette.hpp"

namespace corvanta::desktop {

class AccountServicesArea;
class AiAppServices;
class AppDataModel;
class DataArea;
class WindowsArea;

class PaletteArea {
  public:
    PaletteArea(DataArea& dataArea, AccountServicesArea& accountServices, WindowsArea& windowsArea,
                AiAppServices& aiServices, AppDataModel& model);
    ~PaletteArea();
    PaletteArea(const PaletteArea&) = delete;
    PaletteArea& operator=(const PaletteArea&) = delete;

  private:
    // The command palette, shown while the model's `showCommandPalette` is set (the palette
    // shortcut, the menu and "CorvantaOpenCommandPalette" set it).
    CommandPaletteController commandPalette_;
};

}  // namespace corvanta::desktop
