#pragma once

// The catalogue of bindable keyboard actions, their categories, the chord value that binds one
// action to a key and modifiers (with its JSON form and display text), and the pages of the
// settings window.

#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <Qt>
#include <array>
#include <cstddef>
#include <optional>

#include "models/json_fields.hpp"
#include "models/settings_section.hpp"

namespace corvanta::desktop {

// The groups the shortcut settings list actions in, in this order.
enum class ShortcutCategory { navigation, messages, activities, view, global, triage };

// Every action a chord can be bound to, in catalogue order. The order is relied on: the
// settings list and the per-category lists walk it, and where several bindings match one key
// press the first in this order wins.
enum class ShortcutAction {
    goToToday,
    goToWorkspace,
    goToCalendar,
    goToContacts,
    goToConnections,
    goToSettings,
    newMessage,
    markAsRead,
    archiveMessage,
    deleteMessage,
    replyToMessage,
    newActivity,
    convertToActivity,
    completeActivity,
    snooze,
    inboxCursorDown,
    inboxCursorUp,
    inboxCursorExtendDown,
    inboxCursorExtendUp,
    inboxOpenCursor,
    inboxReplyCursor,
    inboxToggleSelectCursor,
    inboxSelectAll,
    triageMarkDone,
    triageSnoozeMenu,
    triageToggleRead,
    triageDelete,
    triageHelp,
    focusMessages,
    focusActivities,
    clearSelection,
    goBack,
    toggleSidebar,
    search,
    quickOpen,
    toggleCommandPalette,
};

inline constexpr std::size_t shortcutActionCount = 36;

// All actions in catalogue order.
const std::array<ShortcutAction, shortcutActionCount>& allShortcutActions();

// The stable identifier ("go_to_today"), persisted in the shortcut map.
QString shortcutActionIdentifier(ShortcutAction action);
// Exact, case-sensitive, untrimmed; any other text is no action.
std::optional<ShortcutAction> shortcutActionFromIdentifier(const QString& identifier);
// The English title shown to the user ("Go to Assistant").
QString shortcutActionTitle(ShortcutAction action);
ShortcutCategory shortcutActionCategory(ShortcutAction action);
// The thirteen actions of the triage category: they fire only while a surface owns the triage
// keys and never while text is being edited.
bool isTriageAction(ShortcutAction action);

// An action in JSON is its identifier as one string; any other value fails.
QJsonValue writeShortcutAction(ShortcutAction action);
JsonResult<ShortcutAction> readShortcutAction(const QJsonValue& value);

inline size_t qHash(ShortcutAction action, size_t seed = 0) {
    return ::qHash(static_cast<int>(action), seed);
}

// All categories in order: navigation, messages, activities, view, global, triage.
const std::array<ShortcutCategory, 6>& allShortcutCategories();
// The raw text, which is also the display name ("Navigation").
QString shortcutCategoryText(ShortcutCategory category);
std::optional<ShortcutCategory> shortcutCategoryFromText(const QString& text);
// The actions of one category in catalogue order.
QList<ShortcutAction> shortcutCategoryActions(ShortcutCategory category);

// The modifier keys a chord needs, as bits. The stored values are the application's own; on
// this platform command is Ctrl, option is Alt and control is Meta (the Super key).
struct ShortcutModifiers {
    static constexpr int command = 1;
    static constexpr int shift = 2;
    static constexpr int option = 4;
    static constexpr int control = 8;
    static constexpr int all = command | shift | option | control;

    int rawValue = 0;

    // From a key event's modifiers: Ctrl, Shift, Alt and Meta count; keypad, group switch and
    // caps lock (which Qt never reports as a modifier) are ignored.
    static ShortcutModifiers fromQt(Qt::KeyboardModifiers flags);
    [[nodiscard]] Qt::KeyboardModifiers toQt() const;

    [[nodiscard]] bool has(int bit) const { return (rawValue & bit) == bit; }
    [[nodiscard]] bool isEmpty() const { return rawValue == 0; }

    friend bool operator==(ShortcutModifiers, ShortcutModifiers) = default;
};

// The key text of a chord: Return is the carriage return (U+000D), Escape the escape character
// (U+001B); any other key is its unshifted character, lower-case for letters ("j", "3", "/").
inline constexpr char16_t returnKeyCharacter = u'\r';
inline constexpr char16_t escapeKeyCharacter = u'\x1b';

// One action bound to a key and modifiers; equal when all three are equal.
struct AppKeyboardShortcut {
    ShortcutAction action = ShortcutAction::goToToday;
    QString key;
    ShortcutModifiers modifiers;

    // The native text of the chord, as Qt writes key sequences on this platform: the modifiers
    // in the order Meta, Ctrl, Alt, Shift, then the key, joined by "+" ("Ctrl+Shift+N",
    // "Return", "Esc", "Space"). Letters show upper-case; Delete Thread on Shift+3 shows
    // "Shift+#" and the triage help on Shift+/ "Shift+?", the characters those chords type.
    [[nodiscard]] QString displayText() const;
    // The same for a chord of no particular action (the shortcut editor's recording).
    static QString displayText(const QString& key, ShortcutModifiers modifiers);

    friend bool operator==(const AppKeyboardShortcut&, const AppKeyboardShortcut&) = default;
};

// {"action": identifier, "key": text, "modifiers": integer}; all three keys are required, an
// unknown action or a modifiers value outside the four bits fails the whole value.
QJsonObject writeAppKeyboardShortcut(const AppKeyboardShortcut& shortcut);
JsonResult<AppKeyboardShortcut> readAppKeyboardShortcut(const QJsonValue& value);

// The pages of the settings window (commands/settings_section.hpp); the raw text is also the
// title.

const std::array<SettingsSection, 5>& allSettingsSections();
QString settingsSectionText(SettingsSection section);
// Exact and case-sensitive: "MCP Clients" is a section, "mcp clients" none.
std::optional<SettingsSection> settingsSectionFromText(const QString& text);

inline size_t qHash(SettingsSection section, size_t seed = 0) {
    return ::qHash(settingsSectionText(section), seed);
}

}  // namespace corvanta::desktop
