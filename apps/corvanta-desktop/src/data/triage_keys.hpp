#pragma once

#include <optional>

#include "live/change_center.hpp"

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

}  // namespace corvanta::desktop
