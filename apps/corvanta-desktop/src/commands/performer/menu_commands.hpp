#pragma once

// What the main window's menu bar reads and runs: the titles that follow the open conversation,
// the activity selection and the message undo stack, and its items, each performing the same
// shortcut action as its chord through the performer's handlers.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "commands/shortcut_action.hpp"
#include "models/activity.hpp"
#include "models/message_thread.hpp"

namespace corvanta::desktop {

class AppDataModel;
class KeyboardShortcutsManager;
class MessageUndoService;
class ShortcutPerformer;
enum class MessageUndoVerb;

class MenuCommands : public QObject {
    Q_OBJECT
    // clang-format off
    Q_PROPERTY(QString readStateTitle READ readStateTitle NOTIFY titlesChanged)
    Q_PROPERTY(QString activityTitle READ activityTitle NOTIFY titlesChanged)
    Q_PROPERTY(QString messageUndoTitle READ messageUndoTitle NOTIFY undoChanged)
    Q_PROPERTY(bool canUndoMessage READ canUndoMessage NOTIFY undoChanged)
    Q_PROPERTY(int chordsRevision READ chordsRevision NOTIFY chordsChanged)
    // clang-format on

  public:
    // `undo` may be null (no message undo), `shortcuts` null (no chords shown);
    // `checkForUpdates` may be empty.
    MenuCommands(AppDataModel* model, ShortcutPerformer* performer, MessageUndoService* undo,
                 KeyboardShortcutsManager* shortcuts, std::function<void()> checkForUpdates,
                 QObject* parent = nullptr);

    // "Mark as Unread" when every loaded message of the open conversation is read (without
    // loaded messages, when its thread record is all read); otherwise "Mark as Read".
    static QString readStateTitle(const std::optional<MessageThread>& open);
    // "Mark Selected Complete" with selected activities; else "Mark as Pending" for a completed
    // focused activity and "Mark Complete" for any other or none.
    static QString activityTitle(bool activitiesSelected, const std::optional<Activity>& focused);
    // "Undo " and the verb's menu title ("Undo Mark Done"); "Undo" without an action.
    static QString undoTitle(const std::optional<MessageUndoVerb>& verb);

    [[nodiscard]] QString readStateTitle() const;
    [[nodiscard]] QString activityTitle() const;
    [[nodiscard]] QString messageUndoTitle() const;
    [[nodiscard]] bool canUndoMessage() const;

    // A menu item: the action with this identifier, through its handler, at once.
    Q_INVOKABLE void perform(const QString& identifier);
    // Undo: the focused text field's own undo when it can undo, else the message undo service.
    Q_INVOKABLE void undo(QObject* focusedItem);
    // Whether the focused item is a text field with something to undo.
    Q_INVOKABLE static bool textCanUndo(QObject* focusedItem);
    Q_INVOKABLE void checkForUpdates();
    // Hide Corvanta: every window goes (the application stays in the tray) and the app lock
    // hears of it.
    Q_INVOKABLE void hideApplication();
    void setHideApplication(std::function<void()> hide) { hideApplication_ = std::move(hide); }
    // Quit Corvanta: the application ends, as from the tray's Quit.
    Q_INVOKABLE void quitApplication();
    void setQuitApplication(std::function<void()> quit) { quitApplication_ = std::move(quit); }
    // The action's chord as the user has bound it, as shown; empty without one. The items show
    // it but do not register it: the key monitor dispatches the chord, with its text-field and
    // modal rules.
    Q_INVOKABLE QString chordText(const QString& identifier) const;
    [[nodiscard]] int chordsRevision() const { return chordsRevision_; }

  signals:
    void titlesChanged();
    void undoChanged();
    void chordsChanged();

  private:
    AppDataModel* model_;
    ShortcutPerformer* performer_;
    MessageUndoService* undo_;
    KeyboardShortcutsManager* shortcuts_;
    int chordsRevision_ = 0;
    std::function<void()> checkForUpdates_;
    std::function<void()> hideApplication_;
    std::function<void()> quitApplication_;
};

}  // namespace corvanta::desktop
