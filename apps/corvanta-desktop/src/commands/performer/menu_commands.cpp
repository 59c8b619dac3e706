/*
 * Computes menu titles and enabled flags from the application state and turns menu picks into
 * calls on the performer, the undo service or the injected callbacks. The static title functions
 * hold the wording rules and depend only on their arguments; the member overloads feed them from
 * the model and the undo service. Model, undo and chord changes are relayed as this object's own
 * signals, which tell the menu to read the properties again. Titles are worked out on every read,
 * so only the chord revision is kept as state here.
 */
#include "commands/performer/menu_commands.hpp"

#include <QVariant>
#include <algorithm>

#include "appmodel/app_data_model.hpp"
#include "commands/keyboard_shortcuts_manager.hpp"
#include "commands/performer/shortcut_performer.hpp"
#include "messages/message_undo_service.hpp"

namespace corvanta::desktop {

namespace {

QString verbMenuTitle(MessageUndoVerb verb) {
    switch (verb) {
        case MessageUndoVerb::archive:
            return QStringLiteral("Mark Done");
        case MessageUndoVerb::unarchive:
            return QStringLiteral("Unmark Done");
        case MessageUndoVerb::trash:
            return QStringLiteral("Delete");
        case MessageUndoVerb::restore:
            return QStringLiteral("Restore");
        case MessageUndoVerb::favorite:
            return QStringLiteral("Favorite");
        case MessageUndoVerb::unfavorite:
            return QStringLiteral("Unfavorite");
        case MessageUndoVerb::markRead:
            return QStringLiteral("Mark Read");
        case MessageUndoVerb::markUnread:
            return QStringLiteral("Mark Unread");
        case MessageUndoVerb::snooze:
            return QStringLiteral("Snooze");
        case MessageUndoVerb::unsnooze:
            return QStringLiteral("Unsnooze");
    }
    return {};
}

}  // namespace

// The model must not be null: unlike the undo service and the shortcuts manager, it is connected
// and later read without a check.
MenuCommands::MenuCommands(AppDataModel* model, ShortcutPerformer* performer,
                           MessageUndoService* undo, KeyboardShortcutsManager* shortcuts,
                           std::function<void()> checkForUpdates, QObject* parent)
    : QObject(parent),
      model_(model),
      performer_(performer),
      undo_(undo),
      shortcuts_(shortcuts),
      checkForUpdates_(std::move(checkForUpdates)) {
    if (shortcuts_ != nullptr) {
        connect(shortcuts_, &KeyboardShortcutsManager::shortcutsChanged, this, [this] {
            // Raised before the signal, so a listener already reads the new number. chordText is a
            // plain call without a change signal, so a binding has to read this revision too in
            // order to be evaluated again.
            ++chordsRevision_;
            emit chordsChanged();
        });
    }
    // The braced list compiles only while its signals share one member pointer type; a signal with
    // other parameters needs its own connect.
    for (auto signal : {&AppDataModel::viewChanged, &AppDataModel::conversationDetailChanged,
                        &AppDataModel::activitySelectionChanged}) {
        connect(model_, signal, this, &MenuCommands::titlesChanged);
    }
    if (undo_ != nullptr) {
        connect(undo_, &MessageUndoService::undoableChanged, this, &MenuCommands::undoChanged);
        connect(undo_, &MessageUndoService::stackChanged, this, &MenuCommands::undoChanged);
    }
}

QString MenuCommands::readStateTitle(const std::optional<MessageThread>& open) {
    bool allRead = false;
    // The emptiness test matters because all_of is true for an empty range, which would title a
    // conversation without loaded messages "Mark as Unread". With three messages of which one is
    // unread, all_of is false and the title is "Mark as Read".
    if (open && !open->messages.isEmpty()) {
        allRead = std::ranges::all_of(open->messages, [](const Message& m) { return m.isRead; });
    } else if (open && open->threadRow) {
        allRead = open->threadRow->isAllRead;
    }
    return allRead ? QStringLiteral("Mark as Unread") : QStringLiteral("Mark as Read");
}

QString MenuCommands::activityTitle(bool activitiesSelected,
                                    const std::optional<Activity>& focused) {
    if (activitiesSelected) {
        return QStringLiteral("Mark Selected Complete");
    }
    if (focused && focused->status == Activity::Status::completed) {
        return QStringLiteral("Mark as Pending");
    }
    return QStringLiteral("Mark Complete");
}

QString MenuCommands::undoTitle(const std::optional<MessageUndoVerb>& verb) {
    return verb ? QStringLiteral("Undo ") + verbMenuTitle(*verb) : QStringLiteral("Undo");
}

QString MenuCommands::readStateTitle() const {
    return readStateTitle(model_->conversationDetail().resolvedThread(model_->selectedThread()));
}

QString MenuCommands::activityTitle() const {
    return activityTitle(!model_->activitySelection().isEmpty(), model_->selectedActivity());
}

QString MenuCommands::messageUndoTitle() const {
    if (undo_ == nullptr || !undo_->undoable()) {
        return undoTitle(std::nullopt);
    }
    return undoTitle(undo_->undoable()->verb);
}

bool MenuCommands::canUndoMessage() const {
    // Can be true with an empty stack, while an action is still expected. undo() relies on the
    // null test made here before it uses the service.
    return undo_ != nullptr && (!undo_->stack().isEmpty() || undo_->expectsAction());
}

void MenuCommands::perform(const QString& identifier) {
    const std::optional<ShortcutAction> action = shortcutActionFromIdentifier(identifier);
    if (!action || performer_ == nullptr) {
        return;
    }
    // The menu calls the handlers directly, as the keyboard path's router would.
    performer_->perform(*action);
}

bool MenuCommands::textCanUndo(QObject* focusedItem) {
    // An item without such a property yields an invalid QVariant, which converts to false, so any
    // focused object may be passed.
    return focusedItem != nullptr && focusedItem->property("canUndo").toBool();
}

void MenuCommands::undo(QObject* focusedItem) {
    if (textCanUndo(focusedItem)) {
        // Called by name, so the item's class need not be known here. The return below keeps one
        // command from undoing both the text and a message action.
        QMetaObject::invokeMethod(focusedItem, "undo");
        return;
    }
    if (canUndoMessage()) {
        undo_->undoLast();
    }
}

QString MenuCommands::chordText(const QString& identifier) const {
    return shortcuts_ != nullptr ? shortcuts_->chordText(identifier) : QString();
}

void MenuCommands::checkForUpdates() {
    if (checkForUpdates_) {
        checkForUpdates_();
    }
}

void MenuCommands::hideApplication() {
    // Empty until setHideApplication is called, and calling an empty std::function throws;
    // quitApplication has the same guard.
    if (hideApplication_) {
        hideApplication_();
    }
}

void MenuCommands::quitApplication() {
    if (quitApplication_) {
        quitApplication_();
    }
}

}  // namespace corvanta::desktop

#include "moc_menu_commands.cpp"
