/*
 * Reads and writes what an activity's detail view shows: the activity itself, its checklist, its
 * references to conversations and messages, and its calendar event. Direct storage work goes
 * through onQueue, which opens the core handle inside the queue block and brings the answer back
 * to the GUI thread. The rest is passed to the data manager or to the message, thread, activity
 * and calendar row objects, whose answers are turned into the result types used here. Failures
 * travel as text in std::expected. No callback captures the store itself, so a pending answer does
 * not need the store to outlive the call.
 */
#include "activitydetail/activity_detail_data_store.hpp"

#include <QFuture>
#include <QPointer>
#include <QSet>
#include <limits>
#include <memory>
#include <utility>

#include "data/activities/activity_rows.hpp"
#include "data/calendar/calendar_actions.hpp"
#include "data/calendar_rows.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "data/message_group_rows.hpp"
#include "data/message_rows.hpp"
#include "store/conversions/conversion_support.hpp"

namespace corvanta::desktop {

namespace {

using Conversions::detail::coreId;
using core = corvanta_core::StorageHandle;

QString describeCore(const corvanta_core::CoreStorageError& e) {
    return QString::fromStdString(e.display());
}

// The text is a function-local static, so the returned reference stays valid and its first use is
// safe from whichever thread gets there first.
const QString& noDatabase() {
    static const QString text = QStringLiteral("no account database open");
    return text;
}

// The core of the open account, when there is one; read inside a queue block.
std::shared_ptr<core> coreOf(const DataManager* dm) {
    return dm->openStorage();
}

// Collects the checklist items and the references of one activity. Both lists must be read before
// anything is returned, so a storage error in either one fails the whole call and no half-filled
// result gets out. A row that converts to nothing is left out without failing the read.
std::expected<ActivityRelatedData, QString> readRelated(const DataManager* dm, const QUuid& id) {
    // Kept for the whole function: the shared pointer holds the storage object alive across both
    // list calls, even if the data manager lets go of it in between.
    const auto handle = coreOf(dm);
    if (!handle) {
        return std::unexpected(noDatabase());
    }
    corvanta_core::ActivityItemFilter items;
    items.activity_id = coreId(id);
    auto itemRows = handle->list_activity_items(items);
    if (!itemRows) {
        return std::unexpected(describeCore(itemRows.error()));
    }
    corvanta_core::ActivityResourceFilter resources;
    resources.activity_id = coreId(id);
    auto resourceRows = handle->list_activity_resources(resources);
    if (!resourceRows) {
        return std::unexpected(describeCore(resourceRows.error()));
    }
    ActivityRelatedData out;
    for (const auto& row : *itemRows) {
        if (auto item = Conversions::appActivityItem(row)) {
            out.items.push_back(std::move(*item));
        }
    }
    for (const auto& row : *resourceRows) {
        if (auto r = Conversions::appActivityResource(row)) {
            out.resources.push_back(std::move(*r));
        }
    }
    // Items that share a position keep the order storage gave them: positions 2, 1, 1 come out as
    // the first 1, the second 1, then 2.
    std::ranges::stable_sort(out.items, {}, &ActivityItem::position);
    return out;
}

// Separates three outcomes: a stored row, no such row, and a failed read. NotFound is a successful
// read with an empty optional, so callers must test both layers before using the activity.
std::expected<std::optional<Activity>, QString> readStoredActivity(const DataManager* dm,
                                                                   const QUuid& id) {
    const auto handle = coreOf(dm);
    if (!handle) {
        return std::unexpected(noDatabase());
    }
    auto row = handle->get_activity(coreId(id));
    if (!row) {
        if (row.error().kind == corvanta_core::CoreStorageErrorKind::NotFound) {
            return std::optional<Activity>{};
        }
        return std::unexpected(describeCore(row.error()));
    }
    return Conversions::appActivity(*row, dm->storageTimeZone());
}

// Drops the core error type at this boundary, keeping just its display text.
std::expected<void, QString> voidResult(const corvanta_core::StorageResult<>& r) {
    if (r) {
        return {};
    }
    return std::unexpected(describeCore(r.error()));
}

// Runs `work` on the database queue and hands its result to `done` on the GUI thread, unless
// the data manager is gone by then.
template <class T, class Work>
void onQueue(DataManager& dm, Work work, ActivityDetailStore::Done<T> done) {
    // Becomes null when the data manager is destroyed. In that case done is dropped, not called
    // with an error, so a caller must not rely on it for cleanup. The same check lets callers pass
    // an empty done.
    QPointer<DataManager> guard(&dm);
    dm.dbQueue().run(
        &dm, [data = &std::as_const(dm), work = std::move(work)] { return work(data); },
        [guard, done = std::move(done)](const QFuture<std::expected<T, QString>>& f) {
            if (guard && done) {
                done(f.result());
            }
        });
}

}  // namespace

// Works in two stages: the row is read on the database queue, then hydrated on the GUI thread. An
// error or an absent row skips hydration and is passed on as it is. The raw dm pointer is valid in
// the second stage because onQueue has just checked its guard. done must be set, since the
// wrapping lambda calls it without a test.
void DataManagerDetailStore::loadActivity(const QUuid& id, Done<std::optional<Activity>> done) {
    DataManager* dm = &dm_;
    onQueue<std::optional<Activity>>(
        dm_, [id](const DataManager* store) { return readStoredActivity(store, id); },
        [dm, done = std::move(done)](std::expected<std::optional<Activity>, QString> read) {
            // Filled in as the published activities are, so an unchanged row compares equal.
            if (read && *read) {
                *read = dm->hydrationLookup().hydrate(std::move(**read));
            }
            done(std::move(read));
        });
}

// An empty optional from the row object means the save failed and becomes an error here. done may
// be empty; the save is still made.
void DataManagerDetailStore::saveActivity(const Activity& activity, Done<void> done) {
    activities_->saveActivity(activity, [done = std::move(done)](std::optional<Activity> stored) {
        if (!done) {
            return;
        }
        if (!stored) {
            done(std::unexpected(QStringLiteral("the activity was not stored")));
            return;
        }
        done({});
    });
}

void DataManagerDetailStore::editActivity(const QUuid& id, std::function<void(Activity&)> edit,
                                          const Calendar& calendar,
                                          std::function<void(EditOutcome)> done) {
    activities_->editActivity(
        id, std::move(edit), calendar,
        [calendarRows = std::weak_ptr<CalendarRows>(calendar_),
         done = std::move(done)](ActivityEditResult result) {
            using Kind = ActivityEditResult::Kind;
            // Starts out as failed, so the failed case below has nothing to set. The stored
            // activity moves into the outcome here and must be read from there, not from result,
            // in the switch.
            EditOutcome outcome{EditOutcome::Kind::failed, std::move(result.stored)};
            switch (result.kind) {
                case Kind::saved:
                    outcome.kind = EditOutcome::Kind::saved;
                    // Just a saved edit that came back with its stored row reaches the calendar
                    // provider. An unchanged edit schedules nothing. This has to happen before
                    // outcome is moved into done.
                    if (const auto rows = calendarRows.lock(); rows && outcome.stored) {
                        rows->scheduleProviderEventUpdate(*outcome.stored);
                    }
                    break;
                case Kind::unchanged:
                    outcome.kind = EditOutcome::Kind::unchanged;
                    break;
                case Kind::gone:
                    outcome.kind = EditOutcome::Kind::gone;
                    break;
                case Kind::failed:
                    break;
            }
            if (done) {
                done(std::move(outcome));
            }
        });
}

void DataManagerDetailStore::scheduleProviderEventUpdate(const Activity& activity) {
    calendar_->scheduleProviderEventUpdate(activity);
}

// Answers at once through its return value, unlike the calls that take a done callback.
std::expected<void, QString> DataManagerDetailStore::deleteActivity(const QUuid& id) {
    if (!dm_.deleteActivity(id)) {
        return std::unexpected(QStringLiteral("the activity was not deleted"));
    }
    return {};
}

// Deletes the activity if nothing hangs on it. The count is taken on the database queue and the
// deletion is made afterwards on the GUI thread. With 0 items and 1 reference the count is 1 and
// the answer is false; with 0 and 0 the activity is deleted and the answer is true.
void DataManagerDetailStore::deleteIfBare(const QUuid& id, Done<bool> done) {
    DataManager* dm = &dm_;
    onQueue<qint64>(
        dm_,
        [id](const DataManager* store) -> std::expected<qint64, QString> {
            auto related = readRelated(store, id);
            if (!related) {
                return std::unexpected(related.error());
            }
            return related->items.size() + related->resources.size();
        },
        // Run only while the data manager is there.
        [dm, id, done = std::move(done)](std::expected<qint64, QString> count) {
            // A failed count is answered with false as well, so the activity stays when its
            // contents are unknown. The error side of done is kept for a deletion that did not
            // succeed.
            if (!count || *count != 0) {
                done(false);
                return;
            }
            if (!dm->deleteActivity(id)) {
                done(std::unexpected(QStringLiteral("the activity was not deleted")));
                return;
            }
            done(true);
        });
}

// Loads in two steps: the items and references come from storage in one queue run, then the
// conversations and messages they point to are queried side by side. A shared Pending gathers the
// answers, and the last one to arrive reports.
void DataManagerDetailStore::loadRelated(const QUuid& id, Done<ActivityRelatedData> done) {
    QPointer<DataManager> guard(&dm_);
    onQueue<ActivityRelatedData>(
        dm_, [id](const DataManager* dm) { return readRelated(dm, id); },
        [guard, messages = messages_, threads = threads_,
         done = std::move(done)](std::expected<ActivityRelatedData, QString> related) {
            if (!related || !guard) {
                done(std::move(related));
                return;
            }
            // Then the conversations and messages the references name, all answered before
            // the load reports.
            struct Pending {
                ActivityRelatedData data;
                // Counts the answers still awaited, plus one for the setup code below. That extra
                // one keeps an early answer from reaching zero and moving data away while the loop
                // is still walking its references. Two thread references and some messages give 1
                // + 2 + 1 = 4, so four settle calls are needed.
                int open = 1;
                Done<ActivityRelatedData> done;
                void settle() {
                    // A plain int without a lock, so settle has to be called from a single thread.
                    // Each increment of open needs exactly one settle: one too few and done never
                    // runs.
                    if (--open == 0) {
                        done(std::move(data));
                    }
                }
            };
            auto pending = std::make_shared<Pending>();
            pending->data = std::move(*related);
            pending->done = done;
            // A set, so several references to the same message ask for it once. Messages are
            // fetched in one batch, while each thread reference gets its own query.
            QSet<QUuid> messageIds;
            for (const ActivityResource& r : std::as_const(pending->data.resources)) {
                if (r.resourceType == ActivityResource::ResourceType::thread) {
                    ++pending->open;
                    thenOn(guard.data(), threads->queryThread(r),
                           [pending, refId = r.id](std::optional<Thread> thread) {
                               if (thread) {
                                   pending->data.threads.emplace(refId, std::move(*thread));
                               }
                               // Outside the if, because a thread that was not found must still be
                               // counted as answered. It simply leaves no entry.
                               pending->settle();
                           });
                } else if (r.resourceType == ActivityResource::ResourceType::message &&
                           r.resourceId) {
                    messageIds.insert(*r.resourceId);
                }
            }
            if (!messageIds.isEmpty()) {
                ++pending->open;
                thenOn(guard.data(), messages->queryMessages(messageIds),
                       [pending](QList<Message> list) {
                           for (Message& m : list) {
                               // Copied before m is moved from, so the key does not depend on a
                               // message whose contents have been handed over.
                               const QUuid messageId = m.id;
                               pending->data.messages.emplace(messageId, std::move(m));
                           }
                           pending->settle();
                       });
            }
            // Gives back the setup's own count. With no thread or message references open goes
            // from 1 to 0 here and the result is reported straight away.
            pending->settle();
        });
}

void DataManagerDetailStore::saveChecklistItem(const ActivityItem& item) {
    dm_.saveActivityItem(item);
}

void DataManagerDetailStore::deleteChecklistItem(const QUuid& id) {
    dm_.deleteActivityItem(id);
}

void DataManagerDetailStore::saveChecklistItems(const QList<ActivityItem>& items) {
    dm_.upsertActivityItems(items);
}

// Reuses readRelated, so the items arrive sorted by position, and a failure to read the references
// fails this call too.
void DataManagerDetailStore::readChecklist(const QUuid& activityId,
                                           Done<QList<ActivityItem>> done) {
    onQueue<QList<ActivityItem>>(
        dm_,
        [activityId](const DataManager* dm) -> std::expected<QList<ActivityItem>, QString> {
            auto related = readRelated(dm, activityId);
            if (!related) {
                return std::unexpected(related.error());
            }
            return related->items;
        },
        std::move(done));
}

// The replacement starts before done is looked at, so it is made even when done is empty. If the
// data manager is gone by the time of the answer, done is not called.
void DataManagerDetailStore::replaceChecklist(const QUuid& activityId,
                                              const QList<ActivityItem>& items, Done<void> done) {
    QFuture<bool> replaced = dm_.replaceActivityItems(activityId, items);
    QPointer<DataManager> guard(&dm_);
    thenOn(&dm_, replaced, [guard, done = std::move(done)](bool ok) {
        if (!guard || !done) {
            return;
        }
        if (ok) {
            done({});
        } else {
            done(std::unexpected(QStringLiteral("the checklist was not replaced")));
        }
    });
}

// Writes through the storage handle's upsert call on the database queue. The resource is captured
// by value because the block runs after this function may have returned.
void DataManagerDetailStore::insertResource(const ActivityResource& resource, Done<void> done) {
    onQueue<void>(
        dm_,
        [resource](const DataManager* dm) -> std::expected<void, QString> {
            const auto handle = coreOf(dm);
            if (!handle) {
                return std::unexpected(noDatabase());
            }
            return voidResult(
                handle->upsert_activity_resource(Conversions::coreActivityResource(resource)));
        },
        std::move(done));
}

void DataManagerDetailStore::deleteResource(const QUuid& id, Done<void> done) {
    onQueue<void>(
        dm_,
        [id](const DataManager* dm) -> std::expected<void, QString> {
            const auto handle = coreOf(dm);
            if (!handle) {
                return std::unexpected(noDatabase());
            }
            return voidResult(handle->delete_activity_resource(coreId(id)));
        },
        std::move(done));
}

// Searches the data manager's groups and returns a copy. Changing that copy has no effect on the
// stored group until it is passed to saveMessageGroup.
std::optional<MessageGroup> DataManagerDetailStore::messageGroup(const QUuid& id) {
    for (const MessageGroup& g : dm_.messageGroups()) {
        if (g.id == id) {
            return g;
        }
    }
    return std::nullopt;
}

void DataManagerDetailStore::liveMessages(const QList<QUuid>& ids,
                                          std::function<void(QList<Message>)> done) {
    thenOn(&dm_, messages_->queryLiveMessages(dm_.accountFence(), dm_.messages(), ids),
           [done = std::move(done)](QList<Message> messages) { done(std::move(messages)); });
}

void DataManagerDetailStore::saveMessageGroup(const MessageGroup& group) {
    messageGroups_->saveMessageGroup(group);
}

// A thread that is not found arrives as a successful result with an empty optional; the error side
// of done is not used here. done must be set, as it is called without a test.
void DataManagerDetailStore::findThread(const ActivityResource& reference,
                                        Done<std::optional<Thread>> done) {
    thenOn(&dm_, threads_->queryThread(reference),
           [done = std::move(done)](std::optional<Thread> thread) { done(std::move(thread)); });
}

void DataManagerDetailStore::conversationMessages(const Thread& thread, Done<QList<Message>> done) {
    thenOn(&dm_, messages_->queryConversationMessages(thread),
           [done = std::move(done)](QList<Message> messages) { done(std::move(messages)); });
}

void DataManagerDetailStore::readMessage(const QUuid& id, Done<std::optional<Message>> done) {
    thenOn(&dm_, messages_->queryMessage(id),
           [done = std::move(done)](std::optional<Message> message) { done(std::move(message)); });
}

// Follows the channel to its connection. An unknown channel gives an empty origin, and a channel
// whose connection is not found gives an origin with the channel but no connection source.
ActivityOrigin DataManagerDetailStore::origin(const QUuid& channelId) {
    ActivityOrigin out;
    const QList<Channel> channels = dm_.channels(QSet<QUuid>{channelId}, std::nullopt);
    if (channels.isEmpty()) {
        return out;
    }
    out.channel = channels.first();
    const QList<Connection> connections =
        dm_.connections(QSet<QUuid>{out.channel->connectionId}, {});
    if (!connections.isEmpty()) {
        out.connectionSource = connections.first().source;
    }
    return out;
}

void DataManagerDetailStore::moveToGroup(const QUuid& id, const std::optional<QUuid>& group) {
    dm_.moveActivity(id, group, std::numeric_limits<qint64>::max());
}

void DataManagerDetailStore::completeActivity(const Activity& activity, Instant at,
                                              std::function<void(Activity)> done) {
    activities_->completeActivity(activity, at, std::move(done));
}

void DataManagerDetailStore::deleteCalendarEvent(const Activity& event) {
    calendar_->deleteProviderEvent(event);
}

void DataManagerDetailStore::deleteEventOccurrence(const Activity& event, Instant start) {
    calendar_->deleteOccurrence(event, start);
}

// The row object answers whether it found the series, and false becomes an error. done may be
// empty; the deletion is still requested.
void DataManagerDetailStore::deleteEventSeries(const Activity& event, Done<void> done) {
    calendar_->deleteRecurringSeries(event, [done = std::move(done)](bool found) {
        if (!done) {
            return;
        }
        if (!found) {
            done(std::unexpected(QStringLiteral("the series is not stored")));
            return;
        }
        done({});
    });
}

std::optional<qsizetype> DataManagerDetailStore::ownAttendeeIndex(const Activity& event) {
    return calendar_->ownAttendeeIndex(event);
}

bool DataManagerDetailStore::canRespondToEvent(const Activity& event) {
    return calendar_->canRespondToInvitation(event);
}

void DataManagerDetailStore::respondToEvent(const Activity& event, DetailAttendeeResponse response,
                                            std::function<void(std::optional<Activity>)> done) {
    // Whatever is neither accepted nor tentative is sent as declined. A new value in
    // DetailAttendeeResponse needs its own branch here, or it would decline the invitation.
    const AttendeeResponse r =
        response == DetailAttendeeResponse::accepted    ? AttendeeResponse::accepted
        : response == DetailAttendeeResponse::tentative ? AttendeeResponse::tentative
                                                        : AttendeeResponse::declined;
    calendar_->respondToInvitation(event, r, std::move(done));
}

}  // namespace corvanta::desktop
