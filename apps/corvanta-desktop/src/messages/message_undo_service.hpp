#pragma once

// The user's recent message triage actions, newest last, so that the newest one can be taken
// back, and the one the undo chip offers until it expires.

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <chrono>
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

class MessageUndoService : public QObject {
    Q_OBJECT

  public:
    static constexpr qsizetype kStackLimit = 10;
    static constexpr std::chrono::milliseconds kChipLifetime{8000};

    // `scheduler` runs the chip's expiry on this thread's steady timers; it outlives the service.
    explicit MessageUndoService(Scheduler& scheduler, QObject* parent = nullptr);
    ~MessageUndoService() override;

    [[nodiscard]] const std::optional<MessageUndoableAction>& undoable() const { return undoable_; }
    // Oldest first.
    [[nodiscard]] const QList<MessageUndoableAction>& stack() const { return stack_; }
    [[nodiscard]] quint64 generation() const { return generation_; }

    // Appends the action, keeping the newest `kStackLimit`, and offers it.
    void record(const MessageUndoableAction& action);
    // Offers the action for `kChipLifetime` from now; the stack is left alone.
    void offer(const MessageUndoableAction& action);
    // Forgets everything; work of an undo begun before stops at its next check.
    void reset();

  signals:
    void undoableChanged();

  private:
    void cancelExpiry();
    void setUndoable(std::optional<MessageUndoableAction> action);

    Scheduler& scheduler_;
    std::optional<MessageUndoableAction> undoable_;
    QList<MessageUndoableAction> stack_;
    std::optional<Scheduler::Handle> expiry_;
    quint64 generation_ = 0;
};

}  // namespace corvanta::desktop
