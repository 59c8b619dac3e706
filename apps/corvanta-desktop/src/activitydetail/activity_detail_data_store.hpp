/*
 * Declares the storage side of the detail screen: an ActivityDetailStore that keeps a reference to
 * the data manager and shared row objects for messages, threads, message groups, calendar and
 * activities. Those types are only forward declared, so including this header does not bring in
 * their definitions. Methods that take a callback deliver their result through it, while those
 * with a return value answer the caller directly.
 */
#pragma once

#include <memory>

#include "activitydetail/activity_detail_store.hpp"

namespace corvanta::desktop {

class ActivityRows;
class CalendarRows;
class DataManager;
class MessageGroupRows;
class MessageRows;
class ThreadRows;

// The detail screen's store over the data manager: reads and writes run as blocks on its one
// database queue (so they reach storage in call order), results come back on the GUI thread;
// nothing here waits for the queue.
// The checklist and references are read and written through the core directly, so a failed
// read or write is told apart from an empty or successful one.
class DataManagerDetailStore final : public ActivityDetailStore {
  public:
    // The store keeps a plain reference to dm, so the data manager must outlive it. The row
    // pointers are taken by value and moved into the fields, so a caller that passes a copy keeps
    // its own share.
    DataManagerDetailStore(DataManager& dm, std::shared_ptr<MessageRows> messages,
                           std::shared_ptr<ThreadRows> threads,
                           std::shared_ptr<MessageGroupRows> messageGroups,
                           std::shared_ptr<CalendarRows> calendar,
                           std::shared_ptr<ActivityRows> activities)
        : dm_(dm),
          messages_(std::move(messages)),
          threads_(std::move(threads)),
          messageGroups_(std::move(messageGroups)),
          calendar_(std::move(calendar)),
          activities_(std::move(activities)) {}

    // The result has two layers, an expected around an optional, which keeps a failed read, a
    // missing activity and a found one apart. ActivityDetailModel::reread() tests both layers
    // before it uses the value.
    void loadActivity(const QUuid& id, Done<std::optional<Activity>> done) override;
    void saveActivity(const Activity& activity, Done<void> done) override;
    // The change is passed as a function over a mutable Activity together with an id, so the
    // caller needs no finished copy of the activity to write back.
    void editActivity(const QUuid& id, std::function<void(Activity&)> edit,
                      const Calendar& calendar, std::function<void(EditOutcome)> done) override;
    void scheduleProviderEventUpdate(const Activity& activity) override;
    // Has no callback, unlike deleteEventSeries(): an error text, if there is one, is in the
    // returned value.
    std::expected<void, QString> deleteActivity(const QUuid& id) override;
    void deleteIfBare(const QUuid& id, Done<bool> done) override;
    void loadRelated(const QUuid& id, Done<ActivityRelatedData> done) override;

    void saveChecklistItem(const ActivityItem& item) override;
    void deleteChecklistItem(const QUuid& id) override;
    void saveChecklistItems(const QList<ActivityItem>& items) override;
    void readChecklist(const QUuid& activityId, Done<QList<ActivityItem>> done) override;
    void replaceChecklist(const QUuid& activityId, const QList<ActivityItem>& items,
                          Done<void> done) override;

    void insertResource(const ActivityResource& resource, Done<void> done) override;
    void deleteResource(const QUuid& id, Done<void> done) override;

    std::optional<MessageGroup> messageGroup(const QUuid& id) override;
    void liveMessages(const QList<QUuid>& ids, std::function<void(QList<Message>)> done) override;
    void saveMessageGroup(const MessageGroup& group) override;
    void findThread(const ActivityResource& reference, Done<std::optional<Thread>> done) override;
    void conversationMessages(const Thread& thread, Done<QList<Message>> done) override;
    void readMessage(const QUuid& id, Done<std::optional<Message>> done) override;
    ActivityOrigin origin(const QUuid& channelId) override;
    void moveToGroup(const QUuid& id, const std::optional<QUuid>& group) override;
    void completeActivity(const Activity& activity, Instant at,
                          std::function<void(Activity)> done) override;
    void deleteCalendarEvent(const Activity& event) override;
    void deleteEventOccurrence(const Activity& event, Instant occurrenceStart) override;
    void deleteEventSeries(const Activity& event, Done<void> done) override;
    // Zero is a valid index, so test the optional itself and not the number in it.
    std::optional<qsizetype> ownAttendeeIndex(const Activity& event) override;
    bool canRespondToEvent(const Activity& event) override;
    // The callback gets an activity or nullopt and no error text, unlike the Done callbacks.
    void respondToEvent(const Activity& event, DetailAttendeeResponse response,
                        std::function<void(std::optional<Activity>)> done) override;

  private:
    // Not owned.
    DataManager& dm_;
    // Shared ownership keeps the row objects alive as long as the store, even when its creator has
    // dropped its own pointers.
    std::shared_ptr<MessageRows> messages_;
    std::shared_ptr<ThreadRows> threads_;
    std::shared_ptr<MessageGroupRows> messageGroups_;
    std::shared_ptr<CalendarRows> calendar_;
    std::shared_ptr<ActivityRows> activities_;
};

}  // namespace corvanta::desktop
