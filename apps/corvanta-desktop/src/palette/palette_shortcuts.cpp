#include "palette/palette_shortcuts.hpp"

#include "commands/keyboard_shortcuts_manager.hpp"

namespace corvanta::desktop {

std::function<std::optional<QString>(ShortcutAction)> sharedShortcutLabels() {
    return [](ShortcutAction action) -> std::optional<QString> {
        const std::optional<AppKeyboardShortcut> chord =
            KeyboardShortcutsManager::shared().shortcut(action);
        if (!chord) {
            return std::nullopt;
        }
        return chord->displayText();
    };
}

QMetaObject::Connection onSharedShortcutsChanged(QObject* context, std::function<void()> changed) {
    return QObject::connect(&KeyboardShortcutsManager::shared(),
                            &KeyboardShortcutsManager::shortcutsChanged, context,
                            std::move(changed));
}

}  // namespace corvanta::desktop
