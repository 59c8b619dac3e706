#pragma once

// The palette's command registry as the saved views use it: commands added at run time under
// a custom action id, and removed again by id. `CommandList` is a plain in-memory registry.

#include <QList>
#include <QString>
#include <QStringList>

namespace corvanta::desktop {

struct Command {
    QString id;
    QString title;
    QString description;
    // A symbol name.
    QString icon;
    QStringList keywords;
    // The custom action's identifier; such commands carry no shortcut.
    QString customActionId;

    friend bool operator==(const Command&, const Command&) = default;
};

class CommandRegistry {
  public:
    virtual ~CommandRegistry() = default;
    // Adds the command unless one with the same id is listed.
    virtual void registerCommand(const Command& command) = 0;
    // Removes every command with that id.
    virtual void removeCommands(const QString& id) = 0;
};

class CommandList final : public CommandRegistry {
  public:
    void registerCommand(const Command& command) override {
        for (const Command& c : commands_) {
            if (c.id == command.id) {
                return;
            }
        }
        commands_.push_back(command);
    }
    void removeCommands(const QString& id) override {
        commands_.removeIf([&id](const Command& c) { return c.id == id; });
    }
    [[nodiscard]] const QList<Command>& commands() const { return commands_; }

  private:
    QList<Command> commands_;
};

}  // namespace corvanta::desktop
