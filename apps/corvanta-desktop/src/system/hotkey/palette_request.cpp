/*
 * Connects the window manager's signal to the model, which is also the connection's context:
 * destroying either object ends the connection.
 */
#include "system/hotkey/palette_request.hpp"

#include "appmodel/app_data_model.hpp"
#include "shell/window_manager.hpp"

namespace corvanta::desktop {

void showCommandPaletteOnRequest(WindowManager& windows, AppDataModel& model) {
    QObject::connect(&windows, &WindowManager::commandPaletteRequested, &model,
                     [&model] { model.setShowCommandPalette(true); });
}

}  // namespace corvanta::desktop
