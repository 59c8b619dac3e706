#pragma once

// The table of commands the command palette offers: a fixed default table, commands added at
// run time (one per saved inbox view, removed again when the account changes) and the ranked
// text search over them. Used on the GUI thread only.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "appmodel/view_state.hpp"

namespace corvanta::desktop {

// The keyboard-shortcut actions (commands/shortcut_action.hpp), declared here alone so that this
// header mixes with the app model's.
enum class ShortcutAction;

// What running a command does.
struct CommandAction {
    enum class Kind { navigate, custom, createCalendarEvent, composeEmail, createActivity };

    Kind kind = Kind::custom;
    // For `navigate`.
    NavigationSection section = NavigationSection::workspace;
    // For `custom`: handed to the screen that owns it.
    QString identifier;

    static CommandAction navigate(NavigationSection section) {
        return {Kind::navigate, section, {}};
    }
    static CommandAction custom(const QString& identifier) {
        return {Kind::custom, NavigationSection::workspace, identifier};
    }
    static CommandAction of(Kind kind) { return {kind, NavigationSection::workspace, {}}; }

    // Case and payload; the payload of the other cases does not count.
    friend bool operator==(const CommandAction& a, const CommandAction& b) {
        if (a.kind != b.kind) {
            return false;
        }
        switch (a.kind) {
            case Kind::navigate:
                return a.section == b.section;
            case Kind::custom:
                return a.identifier == b.identifier;
            default:
                return true;
        }
    }
};

struct Command {
    // Unique within the registry.
    QString id;
    QString title;
    QString description;
    // A symbol name.
    QString icon;
    // Lower-case search words.
    QStringList keywords;
    CommandAction action;
    // The keyboard-shortcut action that does the same, whose chord the palette shows.
    std::optional<ShortcutAction> shortcutAction;
};

class CommandRegistry : public QObject {
    Q_OBJECT

  public:
    explicit CommandRegistry(QObject* parent = nullptr) : QObject(parent) {}

    // The sixteen built-in commands, in their order: creation, review, inbox, navigation.
    [[nodiscard]] static const QList<Command>& defaultCommands();

    // In registration order.
    [[nodiscard]] const QList<Command>& commands() const { return commands_; }

    // Replaces the list with the default table.
    void loadDefaultCommands();
    // Appends the command unless one with the same id is listed (the listed one stays, even
    // when it differs).
    void registerCommand(const Command& command);
    // Removes the command with that id (the saved views' commands when the account changes).
    void removeCommands(const QString& id);

    // The empty query: every command in registration order. Otherwise the commands whose
    // lower-cased title, description or one of whose keywords contains the lower-cased query
    // (not trimmed, not split into words); titles that begin with it first, each group by
    // title in plain code-unit order, equal titles in registration order.
    [[nodiscard]] QList<Command> search(const QString& query) const;

  signals:
    void commandsChanged();

  private:
    QList<Command> commands_;
};

}  // namespace corvanta::desktop
