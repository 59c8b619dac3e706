#pragma once

#include <QString>
#include <QUuid>
#include <optional>

#include "models/any_codable.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

// What a queued action does. The raw text of each case (snake_case) is what the action queue
// stores in its `action_type` column.
enum class ActionType {
    send,
    saveDraft,
    archive,
    unarchive,
    trash,
    untrash,
    favorite,
    unfavorite,
    markRead,
    markUnread,
    modifyLabels,
    // The coalesced provider sync of one channel (entity type "channel"); not a user action.
    syncChannel,
    snooze,
    unsnooze,
    createContact,
    updateContact,
    deleteContact,
    createEvent,
    updateEvent,
    deleteEvent,
    updateIssueStatus,
    acceptEvent,
    declineEvent,
    tentativeEvent,
    createCalendar,
    updateCalendar,
    deleteCalendar,
    unsubscribePost,
    // Local jobs of the "background" lane.
    enrichActivity,
    generateTodayView,
    generateWeeklyReview,
};

// "send", "save_draft", ..., "generate_weekly_review".
QString toText(ActionType type);
// Nothing for a text that is no case's raw text.
std::optional<ActionType> actionTypeFromText(const QString& text);

// Where a queued action is in its life: waiting, claimed by a processor, given up after its
// retries, done.
enum class ActionStatus { queued, processing, failed, completed };

// "queued", "processing", "failed", "completed".
QString toText(ActionStatus status);
// Nothing for any other text.
std::optional<ActionStatus> actionStatusFromText(const QString& text);

// One unit of durable work for the core to carry out: a provider write-back, a channel sync
// request or a local background job. Stored as one row of the core's action queue.
struct Action {
    QUuid id;
    ActionType actionType = ActionType::send;
    // The kind of object acted on ("message", "contact", "calendar", "activity", "channel").
    QString entityType;
    std::optional<QUuid> entityId;
    // The channel through which the provider is reached.
    std::optional<QUuid> channelId;
    // The connection whose credentials are used.
    std::optional<QUuid> connectionId;
    // The action's arguments.
    AnyMap payload;
    ActionStatus status = ActionStatus::queued;
    // Attempts made so far.
    qint64 retries = 0;
    qint64 maxRetries = 3;
    // Not run before this time; absent means as soon as possible.
    std::optional<Instant> scheduledFor;
    Instant createdAt;
    Instant updatedAt;
    // The processing lane: "provider" or "background".
    QString queue = QStringLiteral("provider");

    friend bool operator==(const Action&, const Action&) = default;
};

// The stored state of one queued action.
struct DurableActionQueueState {
    ActionStatus status = ActionStatus::queued;
    Instant updatedAt;

    friend bool operator==(const DurableActionQueueState&,
                           const DurableActionQueueState&) = default;
};

// What a look-up of one queued action found: its state, no such action, or no answer now (no
// open database, a failed read, a status text the application does not know).
class DurableActionQueueLookup {
  public:
    enum class Kind { present, absent, unavailable };

    static DurableActionQueueLookup present(DurableActionQueueState state) {
        return DurableActionQueueLookup(Kind::present, state);
    }
    static DurableActionQueueLookup absent() { return DurableActionQueueLookup(Kind::absent, {}); }
    static DurableActionQueueLookup unavailable() {
        return DurableActionQueueLookup(Kind::unavailable, {});
    }

    [[nodiscard]] Kind kind() const { return kind_; }
    // The state when present.
    [[nodiscard]] const std::optional<DurableActionQueueState>& state() const { return state_; }

    // Equal when of the same kind and, when present, with equal states.
    friend bool operator==(const DurableActionQueueLookup&,
                           const DurableActionQueueLookup&) = default;

  private:
    DurableActionQueueLookup(Kind kind, std::optional<DurableActionQueueState> state)
        : kind_(kind), state_(state) {}

    Kind kind_;
    std::optional<DurableActionQueueState> state_;
};

}  // namespace corvanta::desktop
