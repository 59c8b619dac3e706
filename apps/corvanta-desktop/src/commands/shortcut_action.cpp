/*
 * Keeps the catalogue of shortcut actions as one table and answers every question about an
 * action's identifier, title and category from it. Lookups by action index straight into the
 * table, so its rows must follow the enumeration, which is checked at compile time; lookups by
 * identifier or category scan it. On top of that sit the translation between Qt's modifier flags
 * and the stored bits, the text shown for a chord, and the JSON form of a shortcut, which names
 * its action by identifier. The settings pages get a similar small table of texts.
 */
#include "commands/shortcut_action.hpp"

#include <QStringList>

#include "models/raw_values.hpp"

namespace corvanta::desktop {
namespace {

using A = ShortcutAction;
using C = ShortcutCategory;

// The identifier is what goes into JSON, so changing one makes shortcuts written earlier
// unreadable; the title is for display and can change freely. Both are read as Latin-1, so other
// characters would come out garbled.
struct ActionRow {
    ShortcutAction action;
    const char* identifier;
    const char* title;
    ShortcutCategory category;
};

// Catalogue order; the enumeration lists the same cases in the same order.
constexpr std::array<ActionRow, shortcutActionCount> actionRows{{
    {A::goToToday, "go_to_today", "Go to Assistant", C::navigation},
    {A::goToWorkspace, "go_to_workspace", "Go to Workspace", C::navigation},
    {A::goToCalendar, "go_to_calendar", "Go to Calendar", C::navigation},
    {A::goToContacts, "go_to_contacts", "Go to Contacts", C::navigation},
    {A::goToConnections, "go_to_connections", "Go to Connections", C::navigation},
    {A::goToSettings, "go_to_settings", "Go to Settings", C::navigation},
    {A::newMessage, "new_message", "New Message", C::messages},
    {A::markAsRead, "mark_as_read", "Mark as Read", C::messages},
    {A::archiveMessage, "archive_message", "Archive Message", C::messages},
    {A::deleteMessage, "delete_message", "Delete Message", C::messages},
    {A::replyToMessage, "reply_to_message", "Reply to Message", C::messages},
    {A::newActivity, "new_activity", "New Activity", C::activities},
    {A::convertToActivity, "convert_to_activity", "Convert to Activity", C::activities},
    {A::completeActivity, "complete_activity", "Complete Activity", C::activities},
    {A::snooze, "snooze", "Snooze", C::messages},
    {A::inboxCursorDown, "inbox_cursor_down", "Cursor Down", C::triage},
    {A::inboxCursorUp, "inbox_cursor_up", "Cursor Up", C::triage},
    {A::inboxCursorExtendDown, "inbox_cursor_extend_down", "Extend Cursor Down", C::triage},
    {A::inboxCursorExtendUp, "inbox_cursor_extend_up", "Extend Cursor Up", C::triage},
    {A::inboxOpenCursor, "inbox_open_cursor", "Open Thread", C::triage},
    {A::inboxReplyCursor, "inbox_reply_cursor", "Reply to Thread", C::triage},
    {A::inboxToggleSelectCursor, "inbox_toggle_select_cursor", "Toggle Selection", C::triage},
    {A::inboxSelectAll, "inbox_select_all", "Select All Threads", C::triage},
    {A::triageMarkDone, "triage_mark_done", "Mark Done", C::triage},
    {A::triageSnoozeMenu, "triage_snooze_menu", "Snooze Menu", C::triage},
    {A::triageToggleRead, "triage_toggle_read", "Toggle Read Status", C::triage},
    {A::triageDelete, "triage_delete", "Delete Thread", C::triage},
    {A::triageHelp, "triage_help", "Show Triage Shortcuts", C::triage},
    {A::focusMessages, "focus_messages", "Focus Messages", C::view},
    {A::focusActivities, "focus_activities", "Focus Activities", C::view},
    {A::clearSelection, "clear_selection", "Clear Selection", C::view},
    {A::goBack, "go_back", "Go Back", C::view},
    {A::toggleSidebar, "toggle_sidebar", "Toggle Sidebar", C::view},
    {A::search, "search", "Search", C::global},
    {A::quickOpen, "quick_open", "Quick Open", C::global},
    {A::toggleCommandPalette, "toggle_command_palette", "Command Palette", C::global},
}};

// Row i must hold the action whose value is i. With the first two rows swapped, row 0 would hold
// value 1 and the check fails. A row left out is caught as well, since the last slot would then be
// zero-filled and hold value 0.
constexpr bool rowsInEnumOrder() {
    for (std::size_t i = 0; i < actionRows.size(); ++i) {
        if (static_cast<std::size_t>(actionRows[i].action) != i) {
            return false;
        }
    }
    return true;
}
static_assert(rowsInEnumOrder(), "the catalogue rows follow the enumeration");

// Indexes without a bounds check, relying on the row order asserted above; the argument must be a
// real enumerator, not a number cast from elsewhere.
const ActionRow& rowOf(ShortcutAction action) {
    return actionRows[static_cast<std::size_t>(action)];
}

// Used in both directions, so these texts are parsed as well as shown: rewording one also changes
// what shortcutCategoryFromText accepts.
constexpr raw::RawTable<ShortcutCategory, 6> categoryTexts{{
    {C::navigation, "Navigation"},
    {C::messages, "Messages"},
    {C::activities, "Activities"},
    {C::view, "View"},
    {C::global, "Global"},
    {C::triage, "Triage"},
}};

constexpr raw::RawTable<SettingsSection, 5> sectionTexts{{
    {SettingsSection::general, "General"},
    {SettingsSection::account, "Account"},
    {SettingsSection::keyboardShortcuts, "Keyboard Shortcuts"},
    {SettingsSection::automations, "Automations"},
    {SettingsSection::mcpClients, "MCP Clients"},
}};

}  // namespace

// Filled from the rows on the first call and then shared, so callers may keep the reference.
const std::array<ShortcutAction, shortcutActionCount>& allShortcutActions() {
    static const auto all = [] {
        std::array<ShortcutAction, shortcutActionCount> out{};
        for (std::size_t i = 0; i < actionRows.size(); ++i) {
            out[i] = actionRows[i].action;
        }
        return out;
    }();
    return all;
}

QString shortcutActionIdentifier(ShortcutAction action) {
    return QString::fromLatin1(rowOf(action).identifier);
}

// Compares exactly, including case: "go_to_today" is found, while "Go_To_Today" or an empty text
// gives none.
std::optional<ShortcutAction> shortcutActionFromIdentifier(const QString& identifier) {
    for (const ActionRow& row : actionRows) {
        if (identifier == QLatin1String(row.identifier)) {
            return row.action;
        }
    }
    return std::nullopt;
}

QString shortcutActionTitle(ShortcutAction action) {
    return QString::fromLatin1(rowOf(action).title);
}

ShortcutCategory shortcutActionCategory(ShortcutAction action) {
    return rowOf(action).category;
}

// Goes by category alone. Clear selection and focus messages belong to the view category and so
// answer false here, although the performer gives them a triage key.
bool isTriageAction(ShortcutAction action) {
    return shortcutActionCategory(action) == ShortcutCategory::triage;
}

QJsonValue writeShortcutAction(ShortcutAction action) {
    return shortcutActionIdentifier(action);
}

// Uses the same lookup as the identifier parser, so whatever writeShortcutAction produces reads
// back as the same action.
JsonResult<ShortcutAction> readShortcutAction(const QJsonValue& value) {
    return raw::parsedReader(shortcutActionFromIdentifier)(value);
}

const std::array<ShortcutCategory, 6>& allShortcutCategories() {
    static const std::array<ShortcutCategory, 6> all{C::navigation, C::messages, C::activities,
                                                     C::view,       C::global,   C::triage};
    return all;
}

QString shortcutCategoryText(ShortcutCategory category) {
    return raw::rawOf(categoryTexts, category);
}

std::optional<ShortcutCategory> shortcutCategoryFromText(const QString& text) {
    return raw::fromRaw(categoryTexts, text);
}

// Keeps the catalogue's order, not the grouping of the rows: Snooze stands among the activity rows
// but belongs to messages, so it comes last in that list, after Reply to Message.
QList<ShortcutAction> shortcutCategoryActions(ShortcutCategory category) {
    QList<ShortcutAction> out;
    for (const ActionRow& row : actionRows) {
        if (row.category == category) {
            out.push_back(row.action);
        }
    }
    return out;
}

// The names cross over: Qt's Control flag becomes command, and its Meta flag becomes control.
// Flags other than these four, such as the keypad flag, are dropped, so they do not make two
// chords differ.
ShortcutModifiers ShortcutModifiers::fromQt(Qt::KeyboardModifiers flags) {
    int bits = 0;
    if (flags.testFlag(Qt::ControlModifier)) {
        bits |= command;
    }
    if (flags.testFlag(Qt::ShiftModifier)) {
        bits |= shift;
    }
    if (flags.testFlag(Qt::AltModifier)) {
        bits |= option;
    }
    if (flags.testFlag(Qt::MetaModifier)) {
        bits |= control;
    }
    return ShortcutModifiers{bits};
}

// The exact inverse of fromQt for the four known bits; a change to one mapping has to be made in
// both.
Qt::KeyboardModifiers ShortcutModifiers::toQt() const {
    Qt::KeyboardModifiers flags;
    if (has(command)) {
        flags |= Qt::ControlModifier;
    }
    if (has(shift)) {
        flags |= Qt::ShiftModifier;
    }
    if (has(option)) {
        flags |= Qt::AltModifier;
    }
    if (has(control)) {
        flags |= Qt::MetaModifier;
    }
    return flags;
}

namespace {

// Return, Escape and space have no visible character of their own and get a name; anything else is
// upper-cased, so "j" shows as "J".
QString keyPart(const QString& key) {
    if (key == QChar(returnKeyCharacter)) {
        return QStringLiteral("Return");
    }
    if (key == QChar(escapeKeyCharacter)) {
        return QStringLiteral("Esc");
    }
    if (key == QLatin1String(" ")) {
        return QStringLiteral("Space");
    }
    return key.toUpper();
}

// Expects a key already in display form and puts the modifiers in a fixed order whatever the bits:
// command and shift with "K" give "Ctrl+Shift+K". The control bit shows as "Meta", in line with
// the crossing in fromQt.
QString joinedText(const QString& key, ShortcutModifiers modifiers) {
    QStringList parts;
    if (modifiers.has(ShortcutModifiers::control)) {
        parts << QStringLiteral("Meta");
    }
    if (modifiers.has(ShortcutModifiers::command)) {
        parts << QStringLiteral("Ctrl");
    }
    if (modifiers.has(ShortcutModifiers::option)) {
        parts << QStringLiteral("Alt");
    }
    if (modifiers.has(ShortcutModifiers::shift)) {
        parts << QStringLiteral("Shift");
    }
    parts << key;
    return parts.join(u'+');
}

}  // namespace

QString AppKeyboardShortcut::displayText(const QString& key, ShortcutModifiers modifiers) {
    return joinedText(keyPart(key), modifiers);
}

// For two triage actions the shifted character is shown in place of the stored key: help on Shift
// and "/" reads "Shift+?", delete on Shift and "3" reads "Shift+#". Any other action on Shift and
// "3" reads "Shift+3".
QString AppKeyboardShortcut::displayText() const {
    const bool shifted = modifiers.has(ShortcutModifiers::shift);
    if (shifted && action == ShortcutAction::triageHelp && key == QLatin1String("/")) {
        return joinedText(QStringLiteral("?"), modifiers);
    }
    if (shifted && action == ShortcutAction::triageDelete && key == QLatin1String("3")) {
        return joinedText(QStringLiteral("#"), modifiers);
    }
    return displayText(key, modifiers);
}

QJsonObject writeAppKeyboardShortcut(const AppKeyboardShortcut& shortcut) {
    JsonWriter w(JsonCoder{});
    w.put(QStringLiteral("action"), writeShortcutAction(shortcut.action));
    w.put(QStringLiteral("key"), shortcut.key);
    w.put(QStringLiteral("modifiers"), static_cast<qint64>(shortcut.modifiers.rawValue));
    return w.take();
}

JsonResult<AppKeyboardShortcut> readAppKeyboardShortcut(const QJsonValue& value) {
    return readRecord<AppKeyboardShortcut>(
        value, JsonCoder{}, [](JsonReader& r, AppKeyboardShortcut& s) {
            s.action = r.required(QStringLiteral("action"), readShortcutAction);
            s.key = r.text(QStringLiteral("key"));
            s.modifiers.rawValue = static_cast<int>(r.required(
                QStringLiteral("modifiers"), [](const QJsonValue& v) -> JsonResult<qint64> {
                    auto bits = readInteger(v);
                    // Checked while the number is still 64 bits wide, before the cast to int:
                    // 4294967297 would otherwise be cut down to 1 and pass as a valid modifier. A
                    // value that is no integer skips this test and returns its own error.
                    if (bits && (*bits < 0 || *bits > ShortcutModifiers::all)) {
                        return std::unexpected(
                            JsonError{QStringLiteral("modifier bits out of range: %1").arg(*bits)});
                    }
                    return bits;
                }));
        });
}

const std::array<SettingsSection, 5>& allSettingsSections() {
    static const std::array<SettingsSection, 5> all{
        SettingsSection::general, SettingsSection::account, SettingsSection::keyboardShortcuts,
        SettingsSection::automations, SettingsSection::mcpClients};
    return all;
}

QString settingsSectionText(SettingsSection section) {
    return raw::rawOf(sectionTexts, section);
}

// Parses the same wording that settingsSectionText shows, so renaming a page in the table also
// changes which text is recognised.
std::optional<SettingsSection> settingsSectionFromText(const QString& text) {
    return raw::fromRaw(sectionTexts, text);
}

}  // namespace corvanta::desktop
