// The triage gestures of the message service, each turned into updated copies, provider
// changes and snapshots for the common triage path, and followed up after its commit.

#include <QHash>
#include <QScopeGuard>
#include <corvanta/triage_records.hpp>

#include "data/data_manager.hpp"
#include "messages/message_service.hpp"
#include "messages/message_undo_service.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

// What a gesture does once its change is committed.
struct MessageService::TriageFollowUp {
    // What happens to the wake-ups of the changed messages after the commit. Any value but none
    // also keeps the provider references out of the undo record.
    enum class SnoozeWork { none, schedule, cancel };

    // The gestures below all overwrite this default. Two origins matter to runTriage: threadOpen
    // and rule get no undo offer.
    TriageOrigin origin = TriageOrigin::userBulk;
    // No event when empty.
    QString eventVerb;
    // Set by snooze alone. Scheduling needs it as well as SnoozeWork::schedule; with either
    // missing, no wake-up is set. It is also handed to the triage events.
    std::optional<Instant> snoozeUntil;
    // Message id to whether it was unread before the gesture.
    QHash<QUuid, bool> wasUnread;
    MessageUndoVerb undoVerb = MessageUndoVerb::archive;
    SnoozeWork snoozeWork = SnoozeWork::none;
};

namespace {

// The messages whose flag is to change: as they were, as they become, and the provider change
// of each. A message whose flag already has the new value is left out.
struct FlagChanges {
    // The three lists run in parallel: index i is the same message in each, because flagChangesOf
    // appends to all of them or to none.
    QList<Message> snapshots;
    QList<Message> updated;
    QList<ProviderChange> changes;
};

// `differs` and `apply` have to agree: once `apply` has run on a message, `differs` should be
// false for it. The order of the input is kept.
template <class Differs, class Apply>
FlagChanges flagChangesOf(const QList<Message>& messages, Differs differs, Apply apply,
                          ActionType action) {
    FlagChanges out;
    for (const Message& m : messages) {
        if (!differs(m)) {
            continue;
        }
        out.snapshots.push_back(m);
        Message copy = m;
        apply(copy);
        // The change takes its own copy first, since the next line moves `copy` away. Swapped, the
        // provider change would hold a moved-from message.
        out.changes.push_back({copy, action});
        out.updated.push_back(std::move(copy));
    }
    return out;
}

// Covers just the actions that changeStatus accepts. An empty result makes it refuse the gesture
// before anything is touched, so a new status action needs a case here first.
std::optional<MessageUndoVerb> triageUndoVerbOfStatusAction(ActionType action) {
    switch (action) {
        case ActionType::archive:
            return MessageUndoVerb::archive;
        case ActionType::unarchive:
            return MessageUndoVerb::unarchive;
        case ActionType::trash:
            return MessageUndoVerb::trash;
        default:
            return std::nullopt;
    }
}

}  // namespace

// Common path of the gestures: `updated` is what gets stored, `changes` what goes to the provider,
// `snapshots` the state an undo returns to. `changes` may be shorter or longer than `updated`:
// snoozing passes none, untrash may pass two for one message.
void MessageService::runTriage(const QList<Message>& updated, const QList<ProviderChange>& changes,
                               const QList<Message>& snapshots, TriageFollowUp followUp,
                               TriageDone done) {
    // Expected from the gesture on, not from its commit: an undo asked for before the change
    // is stored takes back this change, not the one before it.
    std::optional<quint64> undoTicket;
    if (options_.undo != nullptr && !snapshots.isEmpty() &&
        followUp.origin != TriageOrigin::threadOpen && followUp.origin != TriageOrigin::rule) {
        // A ticket taken here is settled once the outcome is known: record() uses it after a
        // commit, dropExpected() gives it up after a failure. A new way out of either callback
        // must keep to that, or the undo service goes on expecting an action that never comes.
        undoTicket = options_.undo->expect();
    }
    // Built before the call below because it copies `done`, which the commit callback then takes
    // by move. Built later, it would hold an empty function and a failure would go unanswered.
    std::function<void()> failed = [this, undoTicket, done] {
        if (undoTicket) {
            options_.undo->dropExpected(*undoTicket);
        }
        if (done) {
            done(false);
        }
    };
    performTriage(
        updated, changes, snapshots,
        [this, updated, snapshots, undoTicket, followUp = std::move(followUp),
         done = std::move(done)](QList<MessageProviderActionReference> references) {
            // Runs last, whichever way the follow-ups end.
            const auto answer = qScopeGuard([&done] {
                if (done) {
                    done(true);
                }
            });
            // One instant for the whole batch, so its events carry the same time however late they
            // are made.
            const Instant at = now();
            if (followUp.snoozeWork == TriageFollowUp::SnoozeWork::schedule &&
                followUp.snoozeUntil) {
                // Works on `updated`, though only id and title are used. Both lists name the same
                // messages.
                for (const Message& m : updated) {
                    snoozeWakes_.scheduleWake(m.id, m.title, *followUp.snoozeUntil, now());
                }
            } else if (followUp.snoozeWork == TriageFollowUp::SnoozeWork::cancel) {
                for (const Message& m : updated) {
                    snoozeWakes_.cancelWake(m.id);
                }
            }
            if (!followUp.eventVerb.isEmpty()) {
                // Made where they are written: the undo offer does not wait for a large
                // batch's events. The copies are shared and only read there.
                recordTriageEvents([snapshots, verb = followUp.eventVerb, origin = followUp.origin,
                                    wasUnread = followUp.wasUnread,
                                    snoozeUntil = followUp.snoozeUntil, at] {
                    // The lambda holds values and not the service, so making the events later does
                    // not depend on the state of this callback.
                    QList<corvanta_core::TriageEvent> events;
                    // One id for each snapshot, including those for which triageEvent gives
                    // nothing, so index i fits both lists and an id may go unused.
                    const QList<QUuid> eventIds = randomUuids(snapshots.size());
                    for (qsizetype i = 0; i < snapshots.size(); ++i) {
                        const Message& m = snapshots.at(i);
                        // A message missing from the map falls back to its snapshot, which also
                        // shows the state before the gesture.
                        const bool unread = wasUnread.value(m.id, !m.isRead);
                        if (auto event = triageEvent(m, verb, origin, unread, snoozeUntil, at,
                                                     eventIds.at(i))) {
                            events.push_back(std::move(*event));
                        }
                    }
                    return events;
                });
            }
            // Without a ticket there is nothing to offer for undo. The guard above still answers
            // `done` on this return.
            if (!undoTicket) {
                return;
            }
            MessageUndoableAction action;
            action.id = QUuid::createUuid();
            action.verb = followUp.undoVerb;
            action.snapshots = snapshots;
            // Snoozing and unsnoozing send no provider changes, so their undo has only the
            // snapshots to go by.
            if (followUp.snoozeWork == TriageFollowUp::SnoozeWork::none) {
                action.providerActions = std::move(references);
            }
            // Counts the messages that changed, not those selected: marking five as read when two
            // already are gives a label for three.
            action.label = undoLabel(followUp.undoVerb, snapshots.size());
            options_.undo->record(action, *undoTicket);
        },
        std::move(failed));
}

// The direction comes from the message as passed in: one that is not favorited becomes so, with
// the event, the provider action and the undo verb all "favorite". A stale copy would therefore
// toggle the wrong way.
void MessageService::toggleFavorite(const Message& message, TriageOrigin origin, TriageDone done) {
    Message updated = message;
    updated.isFavorited = !message.isFavorited;
    TriageFollowUp followUp;
    followUp.origin = origin;
    followUp.eventVerb =
        updated.isFavorited ? QStringLiteral("favorite") : QStringLiteral("unfavorite");
    // Read from `message`, the state before the gesture, as the map requires.
    followUp.wasUnread.insert(message.id, !message.isRead);
    followUp.undoVerb =
        updated.isFavorited ? MessageUndoVerb::favorite : MessageUndoVerb::unfavorite;
    runTriage({updated},
              {{updated, updated.isFavorited ? ActionType::favorite : ActionType::unfavorite}},
              {message}, std::move(followUp), std::move(done));
}

// Last step of the flag gestures, which pass the lists of flagChangesOf. `eventVerb` and
// `undoVerb` name the change that was made, not the one that would reverse it.
void MessageService::runFlagTriage(const QList<Message>& snapshots, const QList<Message>& updated,
                                   const QList<ProviderChange>& changes, TriageOrigin origin,
                                   const QString& eventVerb, MessageUndoVerb undoVerb,
                                   TriageDone done) {
    // Nothing differed, so the wanted state already holds and the answer is success, with no event
    // and no undo offer.
    if (snapshots.isEmpty()) {
        if (done) {
            done(true);
        }
        return;
    }
    TriageFollowUp followUp;
    for (const Message& m : snapshots) {
        followUp.wasUnread.insert(m.id, !m.isRead);
    }
    followUp.origin = origin;
    followUp.eventVerb = eventVerb;
    followUp.undoVerb = undoVerb;
    runTriage(updated, changes, snapshots, std::move(followUp), std::move(done));
}

// Sets rather than toggles: of three messages with one favorited, only that one is changed,
// recorded and offered for undo.
void MessageService::unfavorite(const QList<Message>& messages, TriageOrigin origin,
                                TriageDone done) {
    const FlagChanges c = flagChangesOf(
        messages, [](const Message& m) { return m.isFavorited; },
        [](Message& m) { m.isFavorited = false; }, ActionType::unfavorite);
    runFlagTriage(c.snapshots, c.updated, c.changes, origin, QStringLiteral("unfavorite"),
                  MessageUndoVerb::unfavorite, std::move(done));
}

// Moves every message given to pending, whatever its status was; unlike changeStatus it leaves
// none out. With no event verb set, no triage events are recorded, which is why wasUnread stays
// empty.
void MessageService::untrash(const QList<Message>& messages, TriageOrigin origin, TriageDone done) {
    if (messages.isEmpty()) {
        if (done) {
            done(true);
        }
        return;
    }
    QList<Message> updated;
    QList<ProviderChange> changes;
    for (const Message& m : messages) {
        Message copy = m;
        copy.status = Message::Status::pending;
        changes.push_back({copy, ActionType::untrash});
        // A Google message goes back to the provider's inbox as well as out of its trash.
        bool google = false;
        // Stays false when the message has no channel, or when its channel or connection is not
        // found; then only the untrash change is sent.
        if (m.channelId) {
            for (const Channel& channel : dataManager().channels()) {
                if (channel.id != *m.channelId) {
                    continue;
                }
                for (const Connection& connection : dataManager().connections()) {
                    if (connection.id == channel.connectionId) {
                        google = connection.source.slug == QLatin1String("google");
                        break;
                    }
                }
                break;
            }
        }
        if (google) {
            // A second change for the same message, queued after its untrash. Two Google messages
            // and one other give three updated copies but five changes, so `changes` must not be
            // matched to `updated` by index here.
            changes.push_back({copy, ActionType::unarchive});
        }
        updated.push_back(std::move(copy));
    }
    TriageFollowUp followUp;
    followUp.origin = origin;
    followUp.undoVerb = MessageUndoVerb::restore;
    runTriage(updated, changes, messages, std::move(followUp), std::move(done));
}

// Messages already snoozed are not left out: they take the new time, and scheduleWake is called
// for them again with the same id.
void MessageService::snooze(const QList<Message>& messages, Instant until, TriageOrigin origin,
                            TriageDone done) {
    if (messages.isEmpty()) {
        if (done) {
            done(true);
        }
        return;
    }
    TriageFollowUp followUp;
    QList<Message> updated;
    for (const Message& m : messages) {
        followUp.wasUnread.insert(m.id, !m.isRead);
        Message copy = m;
        copy.snoozedUntil = until;
        updated.push_back(std::move(copy));
    }
    followUp.origin = origin;
    followUp.eventVerb = QStringLiteral("snooze");
    // The same instant as in the copies, so the stored time, the wake-up and the event agree.
    followUp.snoozeUntil = until;
    followUp.undoVerb = MessageUndoVerb::snooze;
    followUp.snoozeWork = TriageFollowUp::SnoozeWork::schedule;
    // The empty list means the provider is told nothing about a snooze.
    runTriage(updated, {}, messages, std::move(followUp), std::move(done));
}

// Mirror of snooze. Messages that are not snoozed go through as well, each with a cancelWake call,
// an event and a place in the undo.
void MessageService::unsnooze(const QList<Message>& messages, TriageOrigin origin,
                              TriageDone done) {
    if (messages.isEmpty()) {
        if (done) {
            done(true);
        }
        return;
    }
    TriageFollowUp followUp;
    QList<Message> updated;
    for (const Message& m : messages) {
        followUp.wasUnread.insert(m.id, !m.isRead);
        Message copy = m;
        copy.snoozedUntil.reset();
        updated.push_back(std::move(copy));
    }
    followUp.origin = origin;
    followUp.eventVerb = QStringLiteral("unsnooze");
    followUp.undoVerb = MessageUndoVerb::unsnooze;
    followUp.snoozeWork = TriageFollowUp::SnoozeWork::cancel;
    runTriage(updated, {}, messages, std::move(followUp), std::move(done));
}

// With `read` true and two of five messages already read, three are changed. The same `read` picks
// the provider action, event verb and undo verb, so the three cannot disagree.
void MessageService::markRead(const QList<Message>& messages, bool read, TriageOrigin origin,
                              TriageDone done) {
    const FlagChanges c = flagChangesOf(
        messages, [read](const Message& m) { return m.isRead != read; },
        [read](Message& m) { m.isRead = read; },
        read ? ActionType::markRead : ActionType::markUnread);
    runFlagTriage(c.snapshots, c.updated, c.changes, origin,
                  read ? QStringLiteral("read") : QStringLiteral("unread"),
                  read ? MessageUndoVerb::markRead : MessageUndoVerb::markUnread, std::move(done));
}

// `to`, `verb` and `action` must describe the same move, as nothing here checks them against each
// other: `to` sets the status, `verb` names the event, and `action` goes to the provider and
// decides the undo verb.
void MessageService::changeStatus(const QList<Message>& messages, Message::Status to,
                                  const QString& verb, ActionType action, TriageOrigin origin,
                                  TriageDone done) {
    // Checked before the list is looked at, so an action without an undo verb answers false even
    // for an empty list, while a supported one with nothing to move answers true.
    const std::optional<MessageUndoVerb> undoVerb = triageUndoVerbOfStatusAction(action);
    if (!undoVerb) {
        log(QStringLiteral("[MessageService] changeStatus ignored for action ") + toText(action));
        if (done) {
            done(false);
        }
        return;
    }
    // A message already where the change takes it is left out: a conversation archived whole
    // holds the account's own replies, never in the inbox, and neither the change nor its undo
    // may move them at the provider.
    QList<Message> moving;
    for (const Message& m : messages) {
        if (m.status != to) {
            moving.push_back(m);
        }
    }
    if (moving.isEmpty()) {
        if (done) {
            done(true);
        }
        return;
    }
    TriageFollowUp followUp;
    QList<Message> updated;
    QList<ProviderChange> changes;
    for (const Message& m : moving) {
        followUp.wasUnread.insert(m.id, !m.isRead);
        Message copy = m;
        copy.status = to;
        changes.push_back({copy, action});
        updated.push_back(std::move(copy));
    }
    followUp.origin = origin;
    followUp.eventVerb = verb;
    followUp.undoVerb = *undoVerb;
    // Passes `moving` as the snapshots, not `messages`, so events, undo and its label cover only
    // what moved.
    runTriage(updated, changes, moving, std::move(followUp), std::move(done));
}

}  // namespace corvanta::desktop
