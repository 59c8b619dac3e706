#pragma once

// The pages of the settings window, in sidebar order. Header-only, so that the application
// model can name a page without linking the keyboard layer.

namespace corvanta::desktop {

enum class SettingsSection { general, account, keyboardShortcuts, automations, mcpClients };

}  // namespace corvanta::desktop
