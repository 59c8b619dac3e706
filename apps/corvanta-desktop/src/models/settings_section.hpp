#pragma once

// The pages of the settings window, in sidebar order: named by the application model and by
// the keyboard layer's commands.

namespace corvanta::desktop {

enum class SettingsSection { general, account, keyboardShortcuts, automations, mcpClients };

}  // namespace corvanta::desktop
