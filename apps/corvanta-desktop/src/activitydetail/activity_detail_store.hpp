#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <optional>

#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "models/instant.hpp"
#include "models/message.hpp"
#include "models/message_group.hpp"
#include "models/thread.hpp"
#include "records/activity_item.hpp"
#include "records/activity_resource.hpp"

namespace corvanta::desktop {

// The checklist and references of one activity, as one load returns them.
struct ActivityRelatedData {
    QList<ActivityItem> items;
    QList<ActivityResource> resources;
    // The conversation of each conversation reference, by reference id; the message of each
    // message reference, by message id. Missing when not found (the row falls back).
    QHash<QUuid, Thread> threads;
    QHash<QUuid, Message> messages;
};

// What one write of an edit came to.
struct EditOutcome {
    enum class Kind { saved, unchanged, failed, gone };
    Kind kind = Kind::failed;
    // The activity as stored afterwards (present for saved and unchanged).
    std::optional<Activity> stored;
};

// Where an activity came from: the channel its `channelId` names and that channel's
// connection's source; either absent when not published.
struct ActivityOrigin {
    std::optional<Channel> channel;
    std::optional<Source> connectionSource;
};

// An invitation answer of the signed-in account.
enum class DetailAttendeeResponse { accepted, tentative, declined };

// What the detail screen needs from the data manager. Every write of the activity and of a
// reference reports its outcome; the error text is for the log, never shown as is. Checklist
// item writes go through one queue in call order and are only logged when they fail.
class ActivityDetailStore {
  public:
    template <class T>
    using Done = std::function<void(std::expected<T, QString>)>;

    virtual ~ActivityDetailStore() = default;

    // The stored activity as it is now; none when it is gone. `done` runs later, on the
    // caller's thread, with the activity filled in with its channel, connection and source.
    virtual void loadActivity(const QUuid& id, Done<std::optional<Activity>> done) = 0;
    // Stores the activity; `done` runs later, on the caller's thread, with the outcome.
    virtual void saveActivity(const Activity& activity, Done<void> done) = 0;
    // The one write of an edit: the stored activity is read again, `edit` is applied to it
    // alone and a reminder is normalised; an unchanged result writes nothing, a changed one is
    // stored and its provider write-back scheduled. `done` runs later, on the caller's thread;
    // `edit` may run on the database queue, so it holds its own copies.
    virtual void editActivity(const QUuid& id, std::function<void(Activity&)> edit,
                              const Calendar& calendar, std::function<void(EditOutcome)> done) = 0;
    // The provider write-back of a synced event after its quiet period; nothing for others.
    virtual void scheduleProviderEventUpdate(const Activity& activity) = 0;
    virtual std::expected<void, QString> deleteActivity(const QUuid& id) = 0;
    // Deletes the activity when the store holds no checklist item and no reference of it;
    // `done` hears whether it was deleted (false also when the count could not be read), an
    // error when the deletion failed.
    virtual void deleteIfBare(const QUuid& id, Done<bool> done) = 0;
    // Loads the checklist and references; `done` runs later, on the caller's thread.
    virtual void loadRelated(const QUuid& id, Done<ActivityRelatedData> done) = 0;

    // -- checklist (queued in call order; failures logged)
    virtual void saveChecklistItem(const ActivityItem& item) = 0;
    virtual void deleteChecklistItem(const QUuid& id) = 0;
    // One batch in one transaction, posted as the user's items change.
    virtual void saveChecklistItems(const QList<ActivityItem>& items) = 0;
    // The stored checklist, failing when it cannot be read (never an empty list instead).
    virtual void readChecklist(const QUuid& activityId, Done<QList<ActivityItem>> done) = 0;
    // Replaces the whole stored checklist in one transaction.
    virtual void replaceChecklist(const QUuid& activityId, const QList<ActivityItem>& items,
                                  Done<void> done) = 0;

    // -- references
    virtual void insertResource(const ActivityResource& resource, Done<void> done) = 0;
    virtual void deleteResource(const QUuid& id, Done<void> done) = 0;

    // Places the activity last in the group (none: the ungrouped ones) and stores the order.
    virtual void moveToGroup(const QUuid& id, const std::optional<QUuid>& group) = 0;

    // -- message groups
    [[nodiscard]] virtual std::optional<MessageGroup> messageGroup(const QUuid& id) = 0;
    // The messages of the ids that are not deleted, in the loaded list's order first; `done`
    // runs later, on the caller's thread (empty once another account is open).
    virtual void liveMessages(const QList<QUuid>& ids,
                              std::function<void(QList<Message>)> done) = 0;
    virtual void saveMessageGroup(const MessageGroup& group) = 0;

    // -- opening references; a store that cannot look them up finds nothing
    virtual void findThread(const ActivityResource& reference, Done<std::optional<Thread>> done) {
        (void)reference;
        done(std::optional<Thread>{});
    }
    // The messages of a conversation, through its provider conversation id.
    virtual void conversationMessages(const Thread& thread, Done<QList<Message>> done) {
        (void)thread;
        done(QList<Message>{});
    }
    virtual void readMessage(const QUuid& id, Done<std::optional<Message>> done) {
        (void)id;
        done(std::optional<Message>{});
    }
    // The published channel and its connection's source.
    [[nodiscard]] virtual ActivityOrigin origin(const QUuid& channelId) {
        (void)channelId;
        return {};
    }

    // -- status and events
    // Completes the activity; `done` hears, later and on the caller's thread, the activity as
    // completion left it (a repeating one moved on), or unchanged when nothing was completed.
    virtual void completeActivity(const Activity& activity, Instant at,
                                  std::function<void(Activity)> done) = 0;
    // Deletes the event and queues its provider deletion.
    virtual void deleteCalendarEvent(const Activity& event) = 0;
    virtual void deleteEventOccurrence(const Activity& event, Instant occurrenceStart) = 0;
    // Deletes the whole series of the event; `done` hears, later and on the caller's thread, a
    // failure when the series of an occurrence is not stored (nothing is deleted then).
    virtual void deleteEventSeries(const Activity& event, Done<void> done) = 0;
    // The account's answer can be given (it is an attendee and the provider takes answers).
    [[nodiscard]] virtual std::optional<qsizetype> ownAttendeeIndex(const Activity& event) = 0;
    [[nodiscard]] virtual bool canRespondToEvent(const Activity& event) = 0;
    // Stores the account's answer; `done` hears, later and on the caller's thread, the answered
    // event, none when it was not stored.
    virtual void respondToEvent(const Activity& event, DetailAttendeeResponse response,
                                std::function<void(std::optional<Activity>)> done) = 0;
};

// A store whose reads and writes are answered at once (one without a database queue): the
// asynchronous calls are answered from its synchronous ones before they return.
class ImmediateDetailStore : public ActivityDetailStore {
  public:
    // The stored activity as it is now; none when it is gone.
    virtual std::expected<std::optional<Activity>, QString> readActivity(const QUuid& id) = 0;
    virtual std::expected<void, QString> writeActivity(const Activity& activity) = 0;
    // How many checklist items and references are stored for the activity.
    virtual std::expected<qint64, QString> countRelated(const QUuid& id) = 0;

    void loadActivity(const QUuid& id, Done<std::optional<Activity>> done) override {
        done(readActivity(id));
    }
    void saveActivity(const Activity& activity, Done<void> done) override {
        auto written = writeActivity(activity);
        if (done) {
            done(std::move(written));
        }
    }
    // writeActivityEdit, answered at once.
    void editActivity(const QUuid& id, std::function<void(Activity&)> edit,
                      const Calendar& calendar, std::function<void(EditOutcome)> done) override;
    void deleteIfBare(const QUuid& id, Done<bool> done) override {
        const auto count = countRelated(id);
        if (!count || *count != 0) {
            done(false);
            return;
        }
        if (auto deleted = deleteActivity(id); !deleted) {
            done(std::unexpected(deleted.error()));
            return;
        }
        done(true);
    }
};

}  // namespace corvanta::desktop
