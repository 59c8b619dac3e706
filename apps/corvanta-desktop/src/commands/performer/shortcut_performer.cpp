/*
 * Carries out a shortcut action, whether it comes from a menu item or from a key. perform() sorts
 * the action into a group handler, and that handler changes the model, calls a service or posts a
 * notification for other parts of the interface to act on. Message and activity commands try the
 * bulk form for the current selection first and fall back to the open conversation or the focused
 * activity. Results of activity saves come back through callbacks that update the model.
 * shortcutManagerHooks builds the keyboard side, which reads the model's triage context and queues
 * each action instead of running it inside the key event.
 */
#include "commands/performer/shortcut_performer.hpp"

#include <QDateTime>

#include "appmodel/app_data_model.hpp"
#include "data/change_names.hpp"
#include "models/calendar/calendar.hpp"
#include "models/message_filter.hpp"

namespace corvanta::desktop {

namespace {

using A = ShortcutAction;

// Names the actions that have a bulk form. An action left to the default makes
// performBulkMessageAction return false, so its caller goes on with the single-item path.
std::optional<MenuCommand> menuCommandOf(ShortcutAction action) {
    switch (action) {
        case A::markAsRead:
            return MenuCommand::markAsRead;
        case A::archiveMessage:
            return MenuCommand::archiveMessage;
        case A::deleteMessage:
            return MenuCommand::deleteMessage;
        case A::convertToActivity:
            return MenuCommand::convertToActivity;
        case A::completeActivity:
            return MenuCommand::completeActivity;
        case A::snooze:
            return MenuCommand::snooze;
        default:
            return std::nullopt;
    }
}

// The names do not match everywhere: goToContacts leads to the crm section. An action without a
// section gives nullopt, and performNavigation then leaves the model as it is.
std::optional<NavigationSection> sectionOf(ShortcutAction action) {
    switch (action) {
        case A::goToToday:
            return NavigationSection::today;
        case A::goToWorkspace:
            return NavigationSection::workspace;
        case A::goToCalendar:
            return NavigationSection::calendar;
        case A::goToContacts:
            return NavigationSection::crm;
        case A::goToConnections:
            return NavigationSection::connections;
        case A::goToSettings:
            return NavigationSection::settings;
        default:
            return std::nullopt;
    }
}

}  // namespace

ShortcutPerformer::ShortcutPerformer(AppDataModel* model, ShortcutPerformerServices services)
    : model_(model), services_(std::move(services)) {}

// Also maps clearSelection and focusMessages, although perform() does not route those two through
// performTriage; their branches name the TriageKey directly. A new triage action needs a case here
// as well as in perform(), because performTriage dereferences the result.
std::optional<TriageKey> ShortcutPerformer::triageKeyOf(ShortcutAction action) {
    using K = TriageKey;
    switch (action) {
        case A::inboxCursorDown:
            return K::inboxCursorDown;
        case A::inboxCursorUp:
            return K::inboxCursorUp;
        case A::inboxCursorExtendDown:
            return K::inboxCursorExtendDown;
        case A::inboxCursorExtendUp:
            return K::inboxCursorExtendUp;
        case A::inboxOpenCursor:
            return K::inboxOpenCursor;
        case A::inboxReplyCursor:
            return K::inboxReplyCursor;
        case A::inboxToggleSelectCursor:
            return K::inboxToggleSelectCursor;
        case A::inboxSelectAll:
            return K::inboxSelectAll;
        case A::triageMarkDone:
            return K::triageMarkDone;
        case A::triageSnoozeMenu:
            return K::triageSnoozeMenu;
        case A::triageToggleRead:
            return K::triageToggleRead;
        case A::triageDelete:
            return K::triageDelete;
        case A::triageHelp:
            return K::triageHelp;
        case A::clearSelection:
            return K::clearSelection;
        case A::focusMessages:
            return K::focusMessages;
        default:
            return std::nullopt;
    }
}

// Builds the activity in memory only; the caller has to save it. The id is created here, so the
// object that is saved and the one selected afterwards are the same activity.
Activity ShortcutPerformer::newActivityAt(Instant now) {
    Activity a;
    a.id = QUuid::createUuid();
    a.type = Activity::ActivityType::task;
    a.mode = Activity::Mode::active;
    a.status = Activity::Status::ready;
    a.color = QStringLiteral("#007AFF");
    a.priorityRaw = Activity::Priority::normal;
    a.startTime = now;
    // Instant counts in seconds, so the activity lasts one hour: a start at 1000 gives an end at
    // 4600.
    a.endTime = Instant{now.secondsSince1970 + 3600.0};
    a.persistedCreatedAt = now;
    a.persistedUpdatedAt = now;
    a.isAllDay = false;
    a.sequenceNumber = 0;
    a.groupSortOrder = 0;
    // No description of its own: only the scheduling block of an unscheduled "someday" task.
    return a.defaultingToSomeday();
}

// The injected clock wins when one is set. Otherwise the system's milliseconds are divided as a
// double, which keeps the fraction: 1500 ms becomes 1.5 s.
Instant ShortcutPerformer::now() const {
    if (services_.now) {
        return services_.now();
    }
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

// Without a center in the services, the notification goes to the shared one, so listeners must be
// registered on whichever of the two is in use.
void ShortcutPerformer::post(const ChangeNotification& notification) const {
    (services_.center != nullptr ? *services_.center : ChangeCenter::shared()).post(notification);
}

MenuSelection ShortcutPerformer::selection() const {
    // The braces fill MenuSelection by position: inbox first, activities second. Swapping them
    // would still compile but would confuse the two kinds of selection.
    return {!model_->inboxSelection().isEmpty(), !model_->activitySelection().isEmpty()};
}

std::optional<MessageThread> ShortcutPerformer::openConversation() const {
    // The same lookup that MenuCommands uses for its read-state title, so title and command refer
    // to the same conversation.
    return model_->conversationDetail().resolvedThread(model_->selectedThread());
}

void ShortcutPerformer::perform(ShortcutAction action) {
    if (!model_) {
        return;
    }
    // There is no default case, so an action without a case of its own falls through the switch
    // and does nothing, and the compiler can warn about a missing enumerator.
    switch (action) {
        case A::goToToday:
        case A::goToWorkspace:
        case A::goToCalendar:
        case A::goToContacts:
        case A::goToConnections:
        case A::goToSettings:
            performNavigation(action);
            return;
        case A::newMessage:
        case A::markAsRead:
        case A::archiveMessage:
        case A::deleteMessage:
        case A::replyToMessage:
            performMessageAction(action);
            return;
        case A::newActivity:
        case A::convertToActivity:
        case A::completeActivity:
            performActivityAction(action);
            return;
        case A::snooze:
            snoozeSelectionUntilTomorrow();
            return;
        case A::inboxCursorDown:
        case A::inboxCursorUp:
        case A::inboxCursorExtendDown:
        case A::inboxCursorExtendUp:
        case A::inboxOpenCursor:
        case A::inboxReplyCursor:
        case A::inboxToggleSelectCursor:
        case A::inboxSelectAll:
        case A::triageMarkDone:
        case A::triageSnoozeMenu:
        case A::triageToggleRead:
        case A::triageDelete:
        case A::triageHelp:
            performTriage(action);
            return;
        case A::clearSelection: {
            // In the inbox list and its snooze menu Escape belongs to the inbox.
            const TriageKeyContext context = model_->triageKeyContext();
            if (context == TriageKeyContext::inboxList ||
                context == TriageKeyContext::inboxSnoozeMenu) {
                // The dereference relies on triageNotification returning a value for this key in
                // both contexts tested above.
                post(*triageNotification(TriageKey::clearSelection, context));
            } else {
                performViewAction(action);
            }
            return;
        }
        case A::focusMessages:
        case A::focusActivities:
        case A::goBack:
        case A::toggleSidebar:
            performViewAction(action);
            return;
        case A::search:
        case A::quickOpen:
        case A::toggleCommandPalette:
            performGlobalAction(action);
            return;
    }
}

void ShortcutPerformer::performNavigation(ShortcutAction action) {
    if (!model_) {
        return;
    }
    if (const std::optional<NavigationSection> section = sectionOf(action)) {
        model_->setNavigationSection(*section);
    }
}

// Returns true when a notification was posted for the selection, which tells the caller to skip
// its single-item path. False means that the action has no bulk command or that bulkCommand gave
// no notification for the current selection.
bool ShortcutPerformer::performBulkMessageAction(ShortcutAction action) {
    const std::optional<MenuCommand> command = menuCommandOf(action);
    if (!model_ || !command) {
        return false;
    }
    // No wake time is passed here; snooze needs one and therefore goes through
    // snoozeSelectionUntilTomorrow.
    const BulkCommand bulk = bulkCommand(*command, selection(), std::nullopt);
    if (!bulk.notification) {
        return false;
    }
    post(*bulk.notification);
    // bulkCommand decides whether the open conversation is closed too; the deselection follows the
    // notification.
    if (bulk.clearsOpenThread) {
        model_->selectThread(std::nullopt);
    }
    return true;
}

void ShortcutPerformer::performMessageAction(ShortcutAction action) {
    if (!model_) {
        return;
    }
    if (action == A::newMessage) {
        const QList<Channel> channels = model_->enabledEmailChannels();
        // The first enabled email channel becomes the sending channel. With none enabled, the
        // command does nothing.
        if (!channels.isEmpty()) {
            model_->composeNewMessage(channels.first(), ComposeMode::newMessage);
        }
        return;
    }
    // Reply has no bulk form: it answers the open conversation even with a selection.
    if (action != A::replyToMessage && performBulkMessageAction(action)) {
        return;
    }
    const std::optional<MessageThread> thread = openConversation();
    if (!thread) {
        return;
    }
    // The single-item commands act on one message, the latest as of now, and not on every message
    // of the conversation.
    const Message newest = thread->latestMessage(now());
    switch (action) {
        case A::markAsRead:
            if (services_.messages != nullptr) {
                // Works as a toggle: a read message is marked unread and an unread one read.
                services_.messages->markRead(newest, !newest.isRead);
            }
            return;
        case A::archiveMessage:
            if (services_.messages != nullptr) {
                services_.messages->changeStatus(newest, Message::Status::archived,
                                                 QStringLiteral("archive"));
            }
            // Archiving moves on to the next conversation, whereas deleting below leaves none
            // open.
            model_->selectNextThread();
            return;
        case A::deleteMessage:
            if (services_.messages != nullptr) {
                services_.messages->changeStatus(newest, Message::Status::deleted,
                                                 QStringLiteral("trash"));
            }
            model_->selectThread(std::nullopt);
            return;
        case A::replyToMessage:
            model_->composeReply(newest, false);
            return;
        default:
            return;
    }
}

void ShortcutPerformer::performActivityAction(ShortcutAction action) {
    if (!model_) {
        return;
    }
    switch (action) {
        case A::convertToActivity: {
            // With a selection that yields a bulk command, the open conversation is not converted
            // as well.
            if (performBulkMessageAction(action)) {
                return;
            }
            const std::optional<MessageThread> thread = openConversation();
            if (thread && services_.messages != nullptr) {
                services_.messages->trackAsActivity(*thread);
            }
            return;
        }
        case A::completeActivity: {
            // A bulk completion ends the case here; the focused activity is looked at only when
            // the selection gives no notification.
            const BulkCommand bulk = bulkCommand(MenuCommand::completeActivity, selection(), {});
            if (bulk.notification) {
                post(*bulk.notification);
                return;
            }
            std::optional<Activity> selected = model_->selectedActivity();
            if (!selected) {
                return;
            }
            // The row as published now: what the route carries can be older (renamed, completed
            // or reopened since), and the reopening writes the whole activity.
            if (services_.activities != nullptr) {
                // Matched by id. If the list has no such row, the copy from the model is used
                // unchanged.
                for (const Activity& a : services_.activities->activities()) {
                    if (a.id == selected->id) {
                        selected = a;
                        break;
                    }
                }
            }
            if (selected->status == Activity::Status::completed) {
                // Reopened as ready, the first status, not pending.
                Activity reopened = *selected;
                reopened.status = Activity::Status::ready;
                if (services_.activities != nullptr) {
                    // The selection changes only after a successful save, so a failed one leaves
                    // the shown activity as it was. The callback holds copies of the model pointer
                    // and the activity and does not capture this, so it does not depend on the
                    // performer still existing when the save ends.
                    services_.activities->saveActivity(reopened,
                                                       [model = model_, reopened](bool stored) {
                                                           if (stored && model) {
                                                               model->setSelectedActivity(reopened);
                                                           }
                                                       });
                }
                return;
            }
            if (services_.activities != nullptr) {
                // The row as completion left it stays selected.
                services_.activities->completeActivity(
                    *selected, now(), [model = model_](const Activity& completed) {
                        if (model) {
                            model->setSelectedActivity(completed);
                        }
                    });
            }
            return;
        }
        case A::newActivity: {
            const Activity created = newActivityAt(now());
            // One callback serves both outcomes, including the case below where there is no
            // activities service and it is called at once with false. It checks the model first
            // because a save may finish after the model has gone.
            const auto stored = [model = model_, created](bool ok) {
                if (!model) {
                    return;
                }
                if (!ok) {
                    // Nothing was stored: no detail opens on an activity that does not exist.
                    model->showToast(QStringLiteral("⚠️ The new activity could not be saved."));
                    return;
                }
                model->setSelectedActivity(created);
            };
            if (services_.activities == nullptr) {
                stored(false);
                return;
            }
            services_.activities->saveActivity(created, stored);
            return;
        }
        default:
            return;
    }
}

void ShortcutPerformer::snoozeSelectionUntilTomorrow() {
    if (!model_) {
        return;
    }
    // Read once, so that the injected rule and the built-in one would both count from the same
    // instant.
    const Instant at = now();
    // An injected preset rule replaces the built-in calculation entirely: if it returns no date,
    // the built-in one is not tried and the snooze is dropped.
    const std::optional<Instant> wake =
        services_.presetWakeDate ? services_.presetWakeDate(SnoozePreset::tomorrow, at)
                                 : snoozeWakeDate(SnoozePreset::tomorrow, at, Calendar::current());
    if (!wake) {
        return;
    }
    const BulkCommand bulk = bulkCommand(MenuCommand::snooze, selection(), wake);
    // Snoozing from here works through the bulk command alone; when that gives no notification,
    // the wake time is discarded and nothing changes.
    if (!bulk.notification) {
        return;
    }
    post(*bulk.notification);
    if (bulk.clearsOpenThread) {
        model_->selectThread(std::nullopt);
    }
}

void ShortcutPerformer::performTriage(ShortcutAction action) {
    if (!model_ || !isTriageAction(action)) {
        return;
    }
    // The context as it is now, not as it was when the key was pressed.
    if (const auto note = triageNotification(*triageKeyOf(action), model_->triageKeyContext())) {
        post(*note);
    }
}

void ShortcutPerformer::performViewAction(ShortcutAction action) {
    if (!model_) {
        return;
    }
    switch (action) {
        case A::focusMessages:
            // Set before either branch, so the request is already in place when the notification
            // goes out or the navigation is reset.
            model_->setPendingInboxFocusTop(true);
            if (model_->triageKeyContext() == TriageKeyContext::inboxList) {
                post(*triageNotification(TriageKey::focusMessages, TriageKeyContext::inboxList));
            } else {
                // Outside the inbox list, navigation starts over at a message list with a
                // default-constructed filter, so a filter in use before is not carried along.
                model_->resetNavigation(ViewState::messageList(MessageFilter{}));
            }
            return;
        case A::focusActivities:
            if (services_.activities != nullptr) {
                const QList<Activity> activities = services_.activities->activities();
                // Focusing means selecting the first activity in the service's order; an empty
                // list leaves the present selection alone.
                if (!activities.isEmpty()) {
                    model_->setSelectedActivity(activities.first());
                }
            }
            return;
        case A::clearSelection:
            // Both selections are dropped, the open conversation and the focused activity.
            // perform() comes here only when neither the inbox list nor its snooze menu has the
            // key.
            model_->selectThread(std::nullopt);
            model_->setSelectedActivity(std::nullopt);
            return;
        case A::goBack:
            model_->goBack();
            return;
        case A::toggleSidebar:
            model_->setShowSidebar(!model_->showSidebar());
            return;
        default:
            return;
    }
}

void ShortcutPerformer::performGlobalAction(ShortcutAction action) {
    if (!model_) {
        return;
    }
    // The window is raised before the palette changes, so that the palette does not open in a
    // window hidden behind others. Without a window service only the palette state changes.
    if (services_.window != nullptr) {
        services_.window->raiseMainWindow();
    }
    if (action == A::toggleCommandPalette) {
        model_->setShowCommandPalette(!model_->showCommandPalette());
    } else if (action == A::search || action == A::quickOpen) {
        // Search and quick open set the palette to shown instead of flipping it, so pressing
        // either again does not close it.
        model_->setShowCommandPalette(true);
    }
}

ShortcutManagerHooks shortcutManagerHooks(AppDataModel* model,
                                          std::function<void(ShortcutAction)> perform) {
    // Each hook holds this guarded pointer, which turns null when the model is destroyed. The
    // hooks can therefore outlive the model: the two queries then answer false and onAction does
    // nothing.
    const QPointer<AppDataModel> weak(model);
    ShortcutManagerHooks hooks;
    hooks.isTriageContextActive = [weak] {
        return weak && weak->triageKeyContext() != TriageKeyContext::none;
    };
    hooks.isShortcutDispatchSuspended = [weak] {
        if (!weak) {
            return false;
        }
        const TriageKeyContext context = weak->triageKeyContext();
        // In these two contexts shortcut dispatch is reported as suspended; the others, including
        // no triage context at all, leave it running.
        return context == TriageKeyContext::inboxModal ||
               context == TriageKeyContext::assistDeckLaterMenu;
    };
    hooks.onAction = [weak, perform = std::move(perform)](ShortcutAction action) {
        if (!weak) {
            return;
        }
        // Queued on the model's thread, so the action runs from the event loop after the key event
        // has been handled. The model may be destroyed in between, which is why the inner function
        // tests the pointer again. An empty perform function is skipped there too, since calling
        // it would throw.
        QMetaObject::invokeMethod(
            weak.data(),
            [weak, perform, action] {
                if (weak && perform) {
                    perform(action);
                }
            },
            Qt::QueuedConnection);
    };
    return hooks;
}

}  // namespace corvanta::desktop
