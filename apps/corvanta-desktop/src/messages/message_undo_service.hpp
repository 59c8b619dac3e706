#pragma once

// The user's recent message triage actions, newest last, so that the newest one can be taken
// back, and the one the undo chip offers until it expires.

#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <chrono>
#include <functional>
#include <optional>

#include "live/scheduler.hpp"
#include "messages/message_service.hpp"

namespace corvanta::desktop {

// "Archived 3 messages", "Restored 1 to Inbox", "Marked 2 read", ...
QString undoLabel(MessageUndoVerb verb, qsizetype count);

// One recorded triage action.
struct MessageUndoableAction {
    QUuid id;
    MessageUndoVerb verb = MessageUndoVerb::archive;
    // The messages as they were before the action, in its order.
    QList<Message> snapshots;
    // The provider writes it queued; empty for snooze and unsnooze.
    QList<MessageProviderActionReference> providerActions;
    QString label;
    std::optional<QString> senderRuleEmail;

    friend bool operator==(const MessageUndoableAction&, const MessageUndoableAction&) = default;
};

class DataManager;
class OutboxRows;
class ProviderActionQueue;
class TriageRows;

class MessageUndoService : public QObject {
    Q_OBJECT
    // The offered action as the undo chip reads it ({"id", "label"}); undefined when none.
    Q_PROPERTY(QVariant undoableAction READ undoableAction NOTIFY undoableChanged)

  public:
    static constexpr qsizetype kStackLimit = 10;
    static constexpr std::chrono::milliseconds kChipLifetime{8000};

    // What an undo works with; set before the first undo.
    struct Services {
        DataManager* dataManager = nullptr;
        // Where the provider actions of an undone triage are cancelled; required.
        OutboxRows* outboxRows = nullptr;
        // Where the sender rule an undone triage set up is deleted; required.
        TriageRows* triageRows = nullptr;
        MessageService* messages = nullptr;
        // Woken (its status published, the provider engine woken and its wake-up re-armed)
        // after a compensation and when a provider action seems stuck; none: nothing is woken.
        ProviderActionQueue* queue = nullptr;
        // Finishes after `delay`: the pause between two looks at an unsettled provider action.
        std::function<QFuture<void>(std::chrono::milliseconds delay)> sleep;
        // Where a compensation that could not be queued is reported; none: not reported.
        MessageFailures* failures = nullptr;
        // Where the wake-ups of restored snoozes are put right; none: left as they are.
        MessageSnoozeWakes* snoozeWakes = nullptr;
        // One "[MessageUndo] ..." line; `appLogText` when empty.
        std::function<void(const QString&)> log;
        std::function<Instant()> now;
    };

    static constexpr std::chrono::milliseconds kSettlePause{100};
    // A processing provider action untouched this long counts as stuck and nudges the queue.
    static constexpr double kStuckSeconds = 300;

    // `scheduler` runs the chip's expiry on this thread's steady timers; it outlives the service.
    explicit MessageUndoService(Scheduler& scheduler, QObject* parent = nullptr);
    ~MessageUndoService() override;

    [[nodiscard]] const std::optional<MessageUndoableAction>& undoable() const { return undoable_; }
    // Oldest first.
    [[nodiscard]] const QList<MessageUndoableAction>& stack() const { return stack_; }
    [[nodiscard]] quint64 generation() const { return generation_; }
    // A gesture is expected (see expect()): an undo asked for now waits for it.
    [[nodiscard]] bool expectsAction() const { return !expected_.isEmpty(); }
    [[nodiscard]] QVariant undoableAction() const;

    // Appends the action, keeping the newest `kStackLimit`, and offers it.
    void record(const MessageUndoableAction& action);
    // A gesture whose change is on its way to the database: until it is recorded or dropped,
    // nothing older is offered and an undo asked for meanwhile waits for it, so that the
    // undo takes back the change the person made last. Returns the gesture's ticket.
    [[nodiscard]] quint64 expect();
    // The expected gesture's change is stored: recorded as record() does, or undone at once
    // when an undo waits for it. Dropped when a reset came since the gesture.
    void record(const MessageUndoableAction& action, quint64 ticket);
    // The expected gesture's change was not stored: an undo waiting for it is dropped with it.
    void dropExpected(quint64 ticket);
    // Offers the action for `kChipLifetime` from now; the stack is left alone.
    void offer(const MessageUndoableAction& action);
    void setServices(Services services) { services_ = std::move(services); }
    // Takes the newest action off the stack and undoes it: the messages are restored locally
    // first, in the account open now, and only then is the provider side put right (a write
    // not yet attempted is withdrawn, any other is reversed). With a gesture still expected,
    // the newest of them is undone once it is recorded instead. Returns at once.
    Q_INVOKABLE void undoLast();
    // Forgets everything; work of an undo begun before stops at its next check.
    void reset();

  signals:
    void undoableChanged();
    // An action was recorded or taken off the stack, or a gesture is expected or no longer.
    void stackChanged();

  private:
    struct Settled {
        bool needsCompensation = false;
        bool queueTouched = false;
    };
    QCoro::Task<> runUndo(MessageUndoableAction action, quint64 generation);
    QCoro::Task<> compensate(MessageUndoableAction action, AccountFence fence);
    QCoro::Task<Settled> waitUntilSettled(QUuid actionId, AccountFence fence);
    QFuture<bool> isCurrent(const AccountFence& fence);
    QFuture<void> pause(std::chrono::milliseconds delay);
    void restoreSnoozeWakes(const QList<Message>& messages);
    void log(const QString& line) const;
    void nudgeQueue();
    [[nodiscard]] Instant now() const;
    void cancelExpiry();
    void setUndoable(std::optional<MessageUndoableAction> action);
    void push(const MessageUndoableAction& action);
    void takeBack(MessageUndoableAction action);

    Scheduler& scheduler_;
    Services services_;
    std::optional<MessageUndoableAction> undoable_;
    QList<MessageUndoableAction> stack_;
    std::optional<Scheduler::Handle> expiry_;
    quint64 generation_ = 0;
    // The tickets of the gestures expected, oldest first.
    QList<quint64> expected_;
    quint64 lastTicket_ = 0;
    // The expected gesture an undo waits for.
    std::optional<quint64> undoAwaits_;
};

}  // namespace corvanta::desktop
