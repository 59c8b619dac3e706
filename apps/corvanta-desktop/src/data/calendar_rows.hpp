#pragma once

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "corvanta/storage_handle.hpp"
#include "data/activities/activity_rows.hpp"
#include "data/calendar/calendar_actions.hpp"
#include "data/provider_action_queue.hpp"
#include "live/scheduler.hpp"
#include "models/activity.hpp"
#include "models/channel.hpp"
#include "models/instant.hpp"
#include "records/action.hpp"

namespace corvanta::desktop {

class ChannelRows;
class DataManager;
class ProviderWriteBacks;

// The calendar of the open account: its channels and their labels, the provider event actions
// with the debounced update after edits, event creation and deletion (one event, one
// occurrence, a whole series), invitation answers, and provider calendars' creation, colour and
// deletion. The events themselves are the data manager's published activities, written through
// its activity funnel; the actions go through the provider write-backs it shares with the
// contacts.
//
// Made on the data manager's thread (the GUI thread) and called there. No call waits for the
// database queue: what needs a stored row reads it in a block there and goes on when the
// answer is back on this thread (answers come in call order). Nothing is answered once these
// rows are gone.
class CalendarRows {
  public:
    CalendarRows(DataManager& data, std::shared_ptr<ProviderWriteBacks> writeBacks);
    // Over the data manager, with the provider write-backs it shares.
    static std::shared_ptr<CalendarRows> over(DataManager& data);

    // The timer of the debounced event updates; the event loop's unless set. Set before the
    // first update.
    void setEventScheduler(std::shared_ptr<Scheduler> scheduler);

    // -- channels, from the published ones
    // The enabled "calendar" channels, in published order.
    [[nodiscard]] QList<Channel> calendarChannels() const;
    [[nodiscard]] std::optional<Channel> enabledCalendarChannel(const QUuid& id) const;
    // The event's "calendar" channel whether enabled or not.
    [[nodiscard]] std::optional<Channel> calendarChannel(const Activity& activity) const;
    [[nodiscard]] QString calendarDisplayName(const Channel& channel) const;

    // -- event actions
    void enqueueProviderEventAction(ActionType type, const Activity& activity,
                                    const Channel& channel);
    // Places the event on the calendar: stored and published here, then queued to the provider
    // when its calendar is an enabled one. `done` hears the event once stored; none when it
    // could not be stored here (then nothing is queued either).
    void createCalendarEvent(const Activity& activity, const QUuid& calendarId,
                             std::function<void(std::optional<Activity>)> done);
    // One update 1.5 s after the last call for the event, carrying its last state; dropped when
    // another account was opened meanwhile.
    void scheduleProviderEventUpdate(const Activity& activity);
    [[nodiscard]] bool hasPendingEventUpdate(const QUuid& activityId) const {
        return eventUpdateDebounce_.contains(activityId);
    }
    // Deletions: the event; one occurrence (an exception date on the master, stored and then
    // queued to the provider).
    void deleteProviderEvent(const Activity& activity);
    void deleteOccurrence(const Activity& of, Instant at);
    // The whole series of the event: its master (published, else read from storage on the
    // queue), the master's published occurrences and the event itself. `done` hears whether a
    // master was found (nothing is deleted without one), unless another account was opened
    // meanwhile (then nothing is deleted and `done` hears false).
    void deleteRecurringSeries(const Activity& containing, std::function<void(bool found)> done);

    // -- invitation answers
    [[nodiscard]] std::optional<qsizetype> ownAttendeeIndex(const Activity& activity) const;
    [[nodiscard]] bool canRespondToInvitation(const Activity& activity) const;
    // Stores the account's answer on the event, then queues it to the provider; `done` hears
    // the answered event once stored, none when it cannot be answered or was not stored.
    void respondToInvitation(const Activity& activity, AttendeeResponse response,
                             std::function<void(std::optional<Activity>)> done);

    // -- provider calendars: creation, colour, deletion
    // False at once when the creation could not be queued (nothing waited for); otherwise true
    // after the provider queue went idle (at most 30 s) and the connection's channels were
    // discovered again through `channels` (while they exist).
    QFuture<bool> createProviderCalendar(const QString& name, const Channel& alongside,
                                         const std::shared_ptr<ChannelRows>& channels);
    // Queues the colour's update at the provider and shows the background colour at once; the
    // channel's row is stored on the queue.
    void updateCalendarColor(const Channel& channel, qint64 colorId,
                             const QString& backgroundColor);
    void applyCalendarBackgroundColor(const QUuid& channelId, const QString& backgroundColor);
    // Queues the deletion, hides the calendar while the provider works on it and waits for its
    // outcome; put back from the store when it fails or is cancelled, watched in the background
    // when it outlives its first wait. Once these rows are gone the future is cancelled.
    using DeletionAnswer =
        std::expected<ProviderCalendarDeletionResult, ProviderCalendarDeletionError>;
    QFuture<DeletionAnswer> deleteProviderCalendar(const Channel& channel);
    // Announces the final outcome of a watched deletion; any thread.
    static void postCalendarDeletionSettlement(
        const QUuid& actionId, const Channel& channel,
        const ProviderCalendarDeletionSettlement& settlement);

  private:
    // Makes `future` the one answered by the returned call, at most once; when every copy of
    // the call is gone unanswered (these rows went first), the future gets `otherwise`.
    template <class T>
    static std::function<void(T)> answerOnce(QFuture<T>& future, T otherwise);

    void assertOwnThread() const;
    void cancelEventUpdate(const QUuid& activityId);
    // `then(current)`, on this thread, with whether the open handle and user are still these.
    void checkStorageScope(const std::optional<QUuid>& userId,
                           const std::weak_ptr<corvanta_core::StorageHandle>& core,
                           std::function<void(bool current)> then);
    // Reads the stored channels on the queue, then `then(stored)` on this thread with the
    // stored row of the id, if any.
    void readStoredChannel(const QUuid& id,
                           std::function<void(const std::optional<Channel>& stored)> then);
    // Puts the stored row back among the published channels (at the end); nothing without one.
    void republishChannel(const std::optional<Channel>& stored);
    // The deletion's first wait has ended with `outcome`: `finish` hears the answer.
    void settleFirstWait(const DurableActionOutcome& outcome,
                         const std::shared_ptr<ProviderActionQueue>& queue, const Channel& channel,
                         const QUuid& actionId, const std::optional<QUuid>& userId,
                         const std::weak_ptr<corvanta_core::StorageHandle>& core,
                         const std::function<void(DeletionAnswer)>& finish);
    void watchCalendarDeletion(const QUuid& actionId, const Channel& channel,
                               const std::optional<QUuid>& userId,
                               const std::weak_ptr<corvanta_core::StorageHandle>& core);
    void deleteSeriesOf(const Activity& containing, const Activity& master);

    // Stores the event through the activity funnel; `then` runs with the stored row once it is
    // stored (published and posted by then); a failure is logged with `what`.
    void storeEvent(const Activity& event, const QString& what,
                    std::function<void(const Activity& stored)> then);

    DataManager& data_;
    // The events' writes; their answers come only while these rows live.
    ActivityRows activities_;
    std::shared_ptr<ProviderWriteBacks> writeBacks_;
    std::shared_ptr<Scheduler> eventScheduler_;
    // The pending debounced update of each event.
    QHash<QUuid, Scheduler::Handle> eventUpdateDebounce_;
    // Where the queue's answers and the later turns come back to; last, so that it goes first.
    QObject context_;
};

template <class T>
std::function<void(T)> CalendarRows::answerOnce(QFuture<T>& future, T otherwise) {
    struct Slot {
        QPromise<T> promise;
        std::optional<T> fallback;
        ~Slot() {
            if (fallback) {
                promise.addResult(std::move(*fallback));
                promise.finish();
            }
        }
    };
    auto slot = std::make_shared<Slot>();
    slot->fallback = std::move(otherwise);
    slot->promise.start();
    future = slot->promise.future();
    return [slot](T value) {
        if (!slot->fallback) {
            return;
        }
        slot->fallback.reset();
        slot->promise.addResult(std::move(value));
        slot->promise.finish();
    };
}

}  // namespace corvanta::desktop
