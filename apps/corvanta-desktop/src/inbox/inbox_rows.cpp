// The inbox controller's side of the rows' own actions: the pin star, the context menu and its
// snooze submenu, which act on one conversation through the row actions.

#include "inbox/inbox_controller.hpp"
#include "models/calendar/calendar.hpp"

namespace corvanta::desktop {

namespace {

// Returns a copy, so the result does not depend on the list it was found in. A key that is no
// longer listed gives an empty optional, which the callers treat as nothing to do.
std::optional<MessageThread> listedThread(const QList<MessageThread>& visible, const QString& key) {
    for (const MessageThread& thread : visible) {
        if (thread.id == key) {
            return thread;
        }
    }
    return std::nullopt;
}

}  // namespace

QVariantList InboxController::rowMenu(const QString& key) const {
    const std::optional<MessageThread> thread = listedThread(visibleThreads(), key);
    if (!thread) {
        return {};
    }
    return threadRowMenuEntries(threadRowMenu(threadRowValues(*thread, now()), isTrash()));
}

void InboxController::chooseRowMenuItem(const QString& key, const QString& id) {
    // Both ids lead to the same toggle, so the direction comes from the conversation and not from
    // the id that was chosen.
    if (id == QLatin1String("pin") || id == QLatin1String("unpin")) {
        toggleRowPin(key);
        return;
    }
    if (const std::optional<ThreadRowAction> action = threadRowMenuAction(id)) {
        performRowAction(key, *action);
    }
}

void InboxController::chooseRowSnoozePreset(const QString& key, int preset) {
    // The preset is an index into kAllSnoozePresets, so the bounds are checked before it is read.
    // Trash rows are not snoozed.
    if (preset < 0 || preset >= int(std::size(kAllSnoozePresets)) || isTrash()) {
        return;
    }
    const SnoozePreset chosen = kAllSnoozePresets[preset];
    if (chosen == SnoozePreset::custom) {
        // The key is kept before the sheet opens, because the date is picked later and this call's
        // argument is gone by then. cancelCustomSnoozeDate() clears it again.
        rowSnoozeKey_ = key;
        setSnoozeCustomSheetVisible(true);
        claimTriageKeyContext();
        return;
    }
    // A presetWakeDate function in the options takes the place of the calendar calculation. If
    // there is no wake date, nothing is snoozed.
    const std::optional<Instant> wake = options_.presetWakeDate
                                            ? options_.presetWakeDate(chosen, now())
                                            : snoozeWakeDate(chosen, now(), Calendar::current());
    if (wake) {
        performRowAction(key, {ThreadRowAction::Kind::snooze, *wake});
    }
}

void InboxController::toggleRowPin(const QString& key) {
    if (isTrash()) {
        return;
    }
    if (const std::optional<MessageThread> thread = listedThread(visibleThreads(), key)) {
        ThreadRowActions(options_.data, options_.actions).togglePin(*thread);
    }
}

void InboxController::performRowAction(const QString& key, const ThreadRowAction& action) {
    // The conversation is looked up again at the time of the action, so a row that has left the
    // list since its menu opened is ignored.
    const std::optional<MessageThread> thread = listedThread(visibleThreads(), key);
    if (!thread) {
        return;
    }
    const QPointer<InboxController> self(this);
    ThreadRowActions(options_.data, options_.actions)
        .perform(*thread, action,
                 {.willRemove = [self, key] { self->hideThreads({key}); },
                  .resolutionFailed =
                      [self, key] {
                          // The guarded pointer turns null when the controller is destroyed, so a
                          // failure reported after that restores nothing.
                          if (self) {
                              self->restoreThreads({key});
                          }
                      }});
}

}  // namespace corvanta::desktop
