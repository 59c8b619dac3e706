/*
 * Turns triage keys and menu commands into the change notifications that carry them out; nothing
 * is sent from here. A key is looked up by the context it was pressed in, so one key can mean
 * different things in the inbox list and on the assist deck, or nothing at all. A menu command is
 * looked up by what is selected, with threads going before activities. The functions keep no
 * state, and an input without a meaning gives an empty result that the caller has to check for.
 */
#include "data/triage_keys.hpp"

#include <QVariant>

#include "data/change_names.hpp"

namespace corvanta::desktop {
namespace {

ChangeNotification named(const QString& name) {
    return ChangeNotification{name, {}};
}

// Without a value for `extend` the key is left out of the info, which a receiver can tell apart
// from false. The inbox list passes true or false; the deck passes none.
ChangeNotification cursorMove(const QString& name, CursorDirection direction,
                              std::optional<bool> extend) {
    QVariantMap info{{changes::directionKey, QVariant::fromValue(direction)}};
    if (extend) {
        info.insert(changes::extendKey, *extend);
    }
    return ChangeNotification{name, info};
}

std::optional<ChangeNotification> inInboxList(TriageKey key) {
    using K = TriageKey;
    // There is no default case, so a compiler with switch warnings on can point out a key that is
    // added to the enum and not handled here.
    switch (key) {
        case K::inboxCursorDown:
            return cursorMove(changes::inboxCursorMove, CursorDirection::down, false);
        case K::inboxCursorUp:
            return cursorMove(changes::inboxCursorMove, CursorDirection::up, false);
        case K::inboxCursorExtendDown:
            return cursorMove(changes::inboxCursorMove, CursorDirection::down, true);
        case K::inboxCursorExtendUp:
            return cursorMove(changes::inboxCursorMove, CursorDirection::up, true);
        case K::inboxOpenCursor:
            return named(changes::inboxOpen);
        case K::inboxReplyCursor:
            return named(changes::inboxReply);
        case K::inboxToggleSelectCursor:
            return named(changes::inboxToggleSelect);
        case K::inboxSelectAll:
            return named(changes::inboxSelectAll);
        case K::triageMarkDone:
            return named(changes::inboxMarkDone);
        case K::triageSnoozeMenu:
            return named(changes::inboxSnoozeMenu);
        case K::triageToggleRead:
            return named(changes::inboxToggleRead);
        case K::triageDelete:
            return named(changes::inboxTriageDelete);
        case K::triageHelp:
            return named(changes::inboxHelp);
        case K::clearSelection:
            return named(changes::inboxEscape);
        case K::focusMessages:
            return named(changes::inboxFocusTop);
    }
    // Reached only by a value that none of the cases names.
    return std::nullopt;
}

// Reuses the inbox keys with the deck's own meanings: mark done accepts, the snooze key puts off,
// delete dismisses.
std::optional<ChangeNotification> onAssistDeck(TriageKey key) {
    using K = TriageKey;
    switch (key) {
        // The deck has no extended selection, so the extending keys move the cursor like the plain
        // ones.
        case K::inboxCursorDown:
        case K::inboxCursorExtendDown:
            return cursorMove(changes::deckCursorMove, CursorDirection::down, std::nullopt);
        case K::inboxCursorUp:
        case K::inboxCursorExtendUp:
            return cursorMove(changes::deckCursorMove, CursorDirection::up, std::nullopt);
        case K::inboxOpenCursor:
            return named(changes::deckOpen);
        case K::triageMarkDone:
            return named(changes::deckAccept);
        case K::triageSnoozeMenu:
            return named(changes::deckLater);
        case K::triageDelete:
            return named(changes::deckDismiss);
        case K::triageHelp:
            return named(changes::deckHelp);
        // Keys such as reply, select all and toggle read have no meaning on the deck.
        default:
            return std::nullopt;
    }
}

}  // namespace

// Nullopt means that the key does nothing in this context.
std::optional<ChangeNotification> triageNotification(TriageKey key, TriageKeyContext context) {
    switch (context) {
        case TriageKeyContext::inboxList:
            return inInboxList(key);
        case TriageKeyContext::inboxSnoozeMenu:
            // While the snooze menu is open just this key gets through, with the same notification
            // as in the list; the others must not act on the conversations behind the menu.
            if (key == TriageKey::clearSelection) {
                return named(changes::inboxEscape);
            }
            return std::nullopt;
        case TriageKeyContext::assistDeck:
            return onAssistDeck(key);
        case TriageKeyContext::none:
        case TriageKeyContext::inboxModal:
        case TriageKeyContext::assistDeckLaterMenu:
            return std::nullopt;
    }
    return std::nullopt;
}

// The default BulkCommand stands for a command that does not apply to the selection. The flag
// beside the notification is true for archiving, deleting and snoozing threads, and false for the
// other commands.
BulkCommand bulkCommand(MenuCommand command, MenuSelection selection,
                        std::optional<Instant> snoozeDate) {
    // Read first because threads take precedence: with threads and activities both selected,
    // snooze goes to the threads.
    const bool threads = selection.threadsSelected;
    switch (command) {
        case MenuCommand::markAsRead:
            return threads ? BulkCommand{named(changes::inboxMarkRead), false} : BulkCommand{};
        case MenuCommand::archiveMessage:
            return threads ? BulkCommand{named(changes::inboxArchive), true} : BulkCommand{};
        case MenuCommand::deleteMessage:
            return threads ? BulkCommand{named(changes::inboxDelete), true} : BulkCommand{};
        case MenuCommand::convertToActivity:
            return threads ? BulkCommand{named(changes::inboxTrackActivity), false} : BulkCommand{};
        case MenuCommand::completeActivity:
            return selection.activitiesSelected
                       ? BulkCommand{named(changes::activitiesComplete), false}
                       : BulkCommand{};
        case MenuCommand::snooze: {
            // Checked before the selection, since the date is dereferenced below for either kind;
            // without one there is nothing to snooze until.
            if (!snoozeDate) {
                return {};
            }
            const QVariantMap info{{changes::snoozedUntilKey, QVariant::fromValue(*snoozeDate)}};
            if (threads) {
                return {ChangeNotification{changes::inboxSnooze, info}, true};
            }
            if (selection.activitiesSelected) {
                // Carries the same date as for threads, but under the activities' own notification
                // and with the flag false.
                return {ChangeNotification{changes::activitiesSnooze, info}, false};
            }
            return {};
        }
    }
    return {};
}

}  // namespace corvanta::desktop
