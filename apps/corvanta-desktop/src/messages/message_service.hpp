#pragma once

// The application's one funnel for changing messages on the user's behalf: a triage change is
// checked for complete provider routes, committed with its queued provider actions in one
// transaction, then the action queue is woken and the caller's completion gets one reference
// per queued action, from which it builds its undo entry. Beside it: the triage-event rule and
// writer, and the inverse provider actions an undo queues into the account it came from.
//
// Every operation runs on the GUI thread unless stated otherwise; database work runs in blocks
// on the data manager's queue.

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "data/account_fence.hpp"
#include "messages/values/outgoing_message.hpp"
#include "models/instant.hpp"
#include "models/message.hpp"
#include "models/message_thread.hpp"
#include "records/action.hpp"

namespace corvanta_core {
class StorageHandle;
struct TriageEvent;
}  // namespace corvanta_core

namespace corvanta::desktop {

class DataManager;
class MessageRows;
class OutboxRows;
class TriageRows;
class MessageUndoService;
class ProviderActionQueue;

// Where a triage gesture came from; the raw texts are stored in the triage-event table.
enum class TriageOrigin { userSingle, userBulk, threadOpen, rule, notification, keyboard };

// "user_single", "user_bulk", "thread_open", "rule", "notification", "keyboard".
QString toText(TriageOrigin origin);

// The verb of one undoable message action.
enum class MessageUndoVerb {
    archive,
    unarchive,
    trash,
    restore,
    favorite,
    unfavorite,
    markRead,
    markUnread,
    snooze,
    unsnooze,
};

// One queued provider action of a triage change, kept in its undo entry.
struct MessageProviderActionReference {
    QUuid id;
    QUuid messageId;
    ActionType actionType = ActionType::archive;
    QUuid channelId;
    QUuid connectionId;
    bool isGoogle = false;

    friend bool operator==(const MessageProviderActionReference&,
                           const MessageProviderActionReference&) = default;
};

// The provider action types that reverse `verb`, in the order they are queued.
QList<ActionType> compensatingActionTypes(MessageUndoVerb verb, bool isGoogle,
                                          Message::Status status);

// One provider change: queue this action type for this message.
using ProviderChange = std::pair<Message, ActionType>;

// Where the failures the user is shown go.
class MessageFailures {
  public:
    virtual ~MessageFailures() = default;
    virtual void report(const QString& source, const QString& message) = 0;
};

// The wake-up notifications of snoozed messages.
class MessageSnoozeWakes {
  public:
    virtual ~MessageSnoozeWakes() = default;
    // Schedules the wake-up of a message snoozed until `until`, replacing one it had.
    virtual void scheduleWake(const QUuid& id, const QString& title, Instant until,
                              Instant now) = 0;
    virtual void cancelWake(const QUuid& id) = 0;
};

class MessageService : public QObject {
    Q_OBJECT

  public:
    struct Options {
        // Required; outlives the service.
        DataManager* dataManager = nullptr;
        // The stored messages a quoted reply reads its original from; required for quoting,
        // outlives the service.
        MessageRows* messageRows = nullptr;
        // Where sends are queued, scheduled sends rewritten and the compensations of an undo
        // queued; required for them, outlives the service.
        OutboxRows* outboxRows = nullptr;
        // Where the triage events are written; none: they are not recorded.
        TriageRows* triageRows = nullptr;
        // Woken after queued actions are committed; none: nothing is woken.
        ProviderActionQueue* queue = nullptr;
        // One "[MessageService] ..." line, from any thread, also after the service has gone;
        // `appLogText` when empty.
        std::function<void(const QString&)> log;
        // The current time; the system's when empty.
        std::function<Instant()> now;
        // Where the triage operations record their undoable actions; none: nothing recorded.
        MessageUndoService* undo = nullptr;
        // The settings file holding the signature settings; the user settings when empty.
        QString settingsFile;
        // The person's name for the From header of what is sent, read at each send; none or
        // blank: the account's address alone.
        std::function<QString()> senderName;
    };

    // `failures` and `snoozeWakes` outlive the service.
    MessageService(Options options, MessageFailures& failures, MessageSnoozeWakes& snoozeWakes,
                   QObject* parent = nullptr);
    ~MessageService() override;

    // The application's instance, installed by the composition root; null before.
    static MessageService* shared();
    static void installShared(MessageService* service);

    [[nodiscard]] DataManager& dataManager() const { return *options_.dataManager; }

    // Whether a triage change was stored, once on this thread: true after its commit and
    // follow-ups (or when there was nothing to change), false when it was refused or its
    // commit failed (the failure is reported by the service itself).
    using TriageDone = std::function<void(bool committed)>;

    // ---- triage operations: each acts on exactly the messages given; an empty list (or, for
    // markRead, no message whose read state changes) does nothing. After the commit: the
    // snooze wake work, the triage events, the undo record (not for thread opens or rules),
    // then `done`.
    void toggleFavorite(const Message& message, TriageOrigin origin, TriageDone done = {});
    // Clears the favourite flag of the favourited ones among `messages`, in one change.
    void unfavorite(const QList<Message>& messages, TriageOrigin origin, TriageDone done = {});
    void untrash(const QList<Message>& messages, TriageOrigin origin, TriageDone done = {});
    void snooze(const QList<Message>& messages, Instant until, TriageOrigin origin,
                TriageDone done = {});
    void unsnooze(const QList<Message>& messages, TriageOrigin origin, TriageDone done = {});
    void markRead(const QList<Message>& messages, bool read, TriageOrigin origin,
                  TriageDone done = {});
    // Only archive, unarchive and trash; any other action type is logged and ignored (and
    // answered as not stored). The messages already in `to` are left out of the change, its
    // provider writes and its undo.
    void changeStatus(const QList<Message>& messages, Message::Status to, const QString& verb,
                      ActionType action, TriageOrigin origin, TriageDone done = {});

    using TriageCompletion = std::function<void(QList<MessageProviderActionReference>)>;

    // Refuses the whole change, writing nothing, when one provider change has no route or its
    // message is not among `messages`; otherwise commits the messages and actions in one
    // transaction and, after the commit, wakes the queue and calls `completion` with one
    // reference per queued action in the order of `providerChanges`. The completion is never
    // called when the change is refused or the commit fails (the messages go back to
    // `snapshots`); `failed` is called instead.
    void performTriage(const QList<Message>& messages, const QList<ProviderChange>& providerChanges,
                       const QList<Message>& snapshots, TriageCompletion completion,
                       std::function<void()> failed = {});

    // The queued provider action of one change with id `id`, or nothing (the reason is logged).
    [[nodiscard]] std::optional<Action> providerAction(const ProviderChange& change,
                                                       const QUuid& id) const;
    // Whether the message's provider is Google: its own source slug "google", else the source
    // of its channel's connection.
    [[nodiscard]] bool isGoogleMessage(const Message& message) const;

    // The event of a gesture with id `id`, or nothing when the message has no channel or no
    // sender address.
    [[nodiscard]] static std::optional<corvanta_core::TriageEvent> triageEvent(
        const Message& message, const QString& verb, TriageOrigin origin, bool wasUnread,
        std::optional<Instant> snoozeUntil, Instant now, const QUuid& id = QUuid::createUuid());
    // Writes the events into the account open at the call; dropped when another one (or none)
    // is open by the time the block runs. Any thread; returns before the write.
    void recordTriageEvents(QList<corvanta_core::TriageEvent> events);
    // The same with the events made by `build` on the database's thread, in the block that
    // writes them, so that a large batch is not turned into events on the calling thread.
    // `build` must only read what it holds.
    void recordTriageEvents(std::function<QList<corvanta_core::TriageEvent>()> build);

    // Logs the "track" gesture of turning the conversation into an activity, about its newest
    // message; nothing when that message yields no event. Returns before the write.
    void recordTrackEvent(const MessageThread& thread, TriageOrigin origin);

    // Queues the inverse provider actions of undoing `verb` for the snapshot into the account
    // database `expectedCore` was taken from (never into whatever account is open at the time
    // of the write); its handle is held only while the write runs, and a handle that is gone
    // by then stores nothing. `done` gets true when there was nothing to queue or everything
    // was stored, false when the snapshot has no provider identifier or the write failed.
    // Does not wake the queue.
    void enqueueCompensation(const Message& snapshot, MessageUndoVerb undoing,
                             const MessageProviderActionReference& provider,
                             const AccountFence& expectedCore, std::function<void(bool)> done);

    // ---- Outbox: sending, quick reply and scheduled-send editing

    using SendResult = std::expected<QUuid, MessageServiceError>;

    // Queues the draft as one `send` or `saveDraft` action. The channel and connection are
    // looked up at the call; the attachments are read and the action stored off the GUI
    // thread, then the queue is woken. Finishes on this thread with the stored action's id.
    QFuture<SendResult> send(const MessageDraft& draft, ActionType actionType);
    // The reply typed into a notification: addressed, signed, quoted and sent; the answered
    // message is marked read (origin notification) once the reply is stored.
    QFuture<SendResult> quickReply(const Message& message, const QString& text);
    // The Outbox payload of a draft; attachments carry the bytes read and their count. Reads
    // the files: call off the GUI thread.
    // A non-blank `senderName` travels as the From header's name.
    static std::expected<AnyMap, ScheduledSendEditError> sendPayload(
        const MessageDraft& draft, const QString& senderName = {});
    // The name for the From header, known once the person is signed in.
    void setSenderName(std::function<QString()> name) { options_.senderName = std::move(name); }

    // The channel's signature below the body of a reply ("inReplyTo" text) on an "email"
    // channel; anything else unchanged.
    [[nodiscard]] MessageDraft applySignature(const MessageDraft& draft) const;
    // The attribution and quoted message below the body of a draft that quotes one, on an
    // "email" channel; anything else unchanged. A quoted message without its body is read
    // from storage first, on the database queue; the future finishes on this thread.
    [[nodiscard]] QFuture<MessageDraft> appendQuotedMessage(const MessageDraft& draft);

    // Rewrites the waiting scheduled send `id` with the draft, through the store's one
    // conditional write; true when rewritten (the queue is then woken). False for an unknown
    // channel or connection, an unreadable attachment, or an entry no longer waiting.
    QFuture<bool> updateScheduledSend(const QString& id, const MessageDraft& draft);

  private:
    struct TriageFollowUp;
    struct SendRoute;
    [[nodiscard]] std::optional<SendRoute> sendRoute(const QUuid& channelId) const;
    void wakeQueue();
    void runTriage(const QList<Message>& updated, const QList<ProviderChange>& changes,
                   const QList<Message>& snapshots, TriageFollowUp followUp, TriageDone done);
    // A flag change of `snapshots` (as they were) to `updated`: `done(true)` when empty.
    void runFlagTriage(const QList<Message>& snapshots, const QList<Message>& updated,
                       const QList<ProviderChange>& changes, TriageOrigin origin,
                       const QString& eventVerb, MessageUndoVerb undoVerb, TriageDone done);
    void log(const QString& line) const;
    void report(const QString& message) const;
    [[nodiscard]] Instant now() const;
    [[nodiscard]] Action messageAction(const QUuid& id, ActionType type, const QUuid& messageId,
                                       const std::optional<QUuid>& channelId,
                                       const std::optional<QUuid>& connectionId,
                                       const QString& externalId) const;

    Options options_;
    MessageFailures& failures_;
    MessageSnoozeWakes& snoozeWakes_;
};

}  // namespace corvanta::desktop
