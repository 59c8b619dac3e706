#pragma once

#include <optional>

#include "live/change_center.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

// Which part of the window holds the triage keys.
enum class TriageKeyContext {
    none,
    inboxList,
    inboxSnoozeMenu,
    inboxModal,
    assistDeck,
    assistDeckLaterMenu
};

// The shortcut actions that may become triage commands.
enum class TriageKey {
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
    clearSelection,
    focusMessages,
};

// The value under "direction".
enum class CursorDirection { up, down };

// The command a key posts in a context: the inbox list gets the inbox commands, the assist
// deck its own (the cursor moves there never extend a selection); menus, modals and no context
// get none. `clearSelection` posts the inbox's escape in the list and its snooze menu, and
// `focusMessages` its focus-top in the list; elsewhere the caller handles both itself.
std::optional<ChangeNotification> triageNotification(TriageKey key, TriageKeyContext context);

// The menu commands that act on a selection when there is one.
enum class MenuCommand {
    markAsRead,
    archiveMessage,
    deleteMessage,
    convertToActivity,
    completeActivity,
    snooze,
};

// What the window has selected when a menu command runs.
struct MenuSelection {
    bool threadsSelected = false;
    bool activitiesSelected = false;
};

// What a menu command does with the selection: the notification to post (none when the command
// acts on the open conversation itself, or has nothing to act on) and whether the open thread is
// cleared after posting.
struct BulkCommand {
    std::optional<ChangeNotification> notification;
    bool clearsOpenThread = false;
};

// Selected inbox threads win over selected activities. `snoozeDate` is the date the snooze
// command computed; without one it posts nothing. Snoozes carry it under "snoozedUntil" as an
// `Instant`.
BulkCommand bulkCommand(MenuCommand command, MenuSelection selection,
                        std::optional<Instant> snoozeDate);

}  // namespace corvanta::desktop
