// The data manager's activity operations: the write funnel, saves, deletion, moves within and
// between groups and snooze wake-ups (completions, snoozes, start corrections and the writes
// that do not wait are ActivityRows').
// Every write is a block on the database queue, none waited for, so a write made after another
// one always lands after it.

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <cstdint>
#include <utility>

#include "data/data_manager.hpp"
#include "data/database_queue.hpp"
#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop {

namespace {

// Actor text used when no user id is stored, so the funnel is given an actor either way.
const QString kActivityOpsNoUser = QStringLiteral("00000000-0000-0000-0000-000000000000");

// Milliseconds since 1970, truncated toward zero.
std::int64_t activityOpsMillis(Instant at) {
    // 12.3456 s gives 12345, and -0.0015 s gives -1 rather than -2.
    return static_cast<std::int64_t>(at.secondsSince1970 * 1000.0);
}

void activityOpsLog(const QString& text) {
    storeLog(QStringLiteral("[DataManager] ") + text);
}

// Two empty times are the same, an empty and a set one differ. The presence test comes first, so
// `*b` is read only when both hold a value.
bool activityOpsSameOptional(const std::optional<Instant>& a, const std::optional<Instant>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

// What an activity's deletion does once its stored row is gone.
void unpublishDeletedActivity(DataManager& data, const QUuid& id) {
    // Serves history entries, work logs and focus sessions alike. A session without an activity
    // does not match, since an empty optional is unequal to any id.
    const auto matches = [&id](const auto& record) { return record.activityId == id; };
    const auto isDeleted = [&id](const Activity& a) { return a.id == id; };
    // Each of the four lists is searched before it is copied, so a list without a match is not
    // published again.
    if (std::any_of(data.activities().cbegin(), data.activities().cend(), isDeleted)) {
        QList<Activity> next = data.activities();
        next.removeIf(isDeleted);
        data.publishActivities(std::move(next));
    }
    if (std::any_of(data.activityHistory().cbegin(), data.activityHistory().cend(), matches)) {
        QList<ActivityHistory> next = data.activityHistory();
        next.removeIf(matches);
        data.publishActivityHistory(std::move(next));
    }
    if (std::any_of(data.workLogs().cbegin(), data.workLogs().cend(), matches)) {
        QList<WorkLog> next = data.workLogs();
        next.removeIf(matches);
        data.publishWorkLogs(std::move(next));
    }
    // Sessions outlive their activity: they stay in the list and lose only the link to it.
    if (std::any_of(data.focusSessions().cbegin(), data.focusSessions().cend(), matches)) {
        QList<FocusSession> next = data.focusSessions();
        for (FocusSession& session : next) {
            if (session.activityId == id) {
                session.activityId.reset();
            }
        }
        data.publishFocusSessions(std::move(next));
    }
    // Comes last, so whoever hears it finds the four lists already updated. It is posted even when
    // none of them held the id.
    data.postActivitiesUpdated(id);
}

}  // namespace

// Keeps a plain pointer and takes no ownership: the hooks must live until they are detached or
// others are attached in their place.
void DataManager::attachActivityHooks(ActivityHooks& hooks) {
    assertOwnThread();
    activityHooks_ = &hooks;
}

void DataManager::detachActivityHooks() {
    assertOwnThread();
    activityHooks_ = nullptr;
}

// ---- the write funnel

QString DataManager::activityActorId() const {
    // Having no services counts the same as having no stored user.
    const std::optional<QUuid> user =
        services_ != nullptr ? services_->storedUserId() : std::optional<QUuid>{};
    return user ? uuidLower(*user) : kActivityOpsNoUser;
}

void DataManager::upsertPublishedActivity(const Activity& activity) {
    assertOwnThread();
    // Takes the list out of the member, which holds nothing usable until publishActivities below.
    // Nothing in between may read `activities_`. A known id is replaced in its place, a new one
    // goes to the end.
    QList<Activity> next = std::move(activities_);
    const auto it = std::find_if(next.begin(), next.end(),
                                 [&activity](const Activity& a) { return a.id == activity.id; });
    if (it != next.end()) {
        *it = activity;
    } else {
        next.push_back(activity);
    }
    publishActivities(std::move(next));
}

// The hydrated copy is complete before upsertPublishedActivity takes the published list apart.
void DataManager::publishHydratedActivity(const Activity& activity) {
    upsertPublishedActivity(hydrationLookup().hydrate(activity));
}

// The read is a queue block of its own, so it sees the writes queued before it. A missing or
// unconvertible row answers false; a row that differs only in fields not compared below, such as
// the title, still answers true.
QFuture<bool> DataManager::awaitActivityPersistence(const Activity& expected) {
    assertOwnThread();
    if (!localDataService_ || !localDataService_->isConnected()) {
        return QtFuture::makeReadyFuture(false);
    }
    return dbQueue_.run([service = localDataService_, expected] {
        // Looked up again inside the block: the database that was connected at the call may be
        // closed by the time the block runs.
        const auto& core = service->core();
        if (!core) {
            return false;
        }
        const auto row = core->get_activity(uuidLower(expected.id).toStdString());
        if (!row) {
            return false;
        }
        const auto stored = Conversions::appActivity(*row, service->timeZone());
        return stored && stored->status == expected.status &&
               stored->startTime == expected.startTime && stored->endTime == expected.endTime &&
               stored->recurrenceRule == expected.recurrenceRule &&
               activityOpsSameOptional(stored->snoozedUntil, expected.snoozedUntil);
    });
}

// ---- saves and deletion

void DataManager::saveActivityOptimistically(const Activity& activity) {
    assertOwnThread();
    const Calendar calendar =
        activityHooks_ != nullptr ? activityHooks_->calendar() : Calendar::current();
    // Only the published copy is normalised and stamped here; the queued write is handed
    // `activity` as the caller gave it.
    Activity shown = activity.normalizedReminder(calendar);
    shown.persistedUpdatedAt = now();
    upsertPublishedActivity(hydrationLookup().hydrate(std::move(shown)));
    // The activity is published by now and stays so, but without a database nothing is stored or
    // posted.
    if (!localDataService_ || !localDataService_->isConnected()) {
        return;
    }
    // Actor and time are taken at the call, so a wait in the queue changes neither.
    const QString actor = activityActorId();
    const std::int64_t millis = activityOpsMillis(now());
    // Written only into the database it was made for; the block keeps no handle while it waits.
    const AccountFence fence = openAccount_;
    dbQueue_.run(
        this,
        [service = localDataService_, fence, activity, actor, millis,
         written = activityWriteMark()]() -> std::optional<Activity> {
            // Checked when the block runs, because an account switch may have been queued ahead of
            // it. A fence that is not set holds nothing back here.
            if (fence.isSet() && !fence.holds(service.get())) {
                return std::nullopt;
            }
            auto stored = service->upsertActivity(activity, actor, millis);
            // Called after a failed write too, before the result is looked at.
            written();
            if (!stored) {
                activityOpsLog(QStringLiteral("optimistic activity write failed: ") +
                               describe(stored.error()));
                return std::nullopt;
            }
            return std::move(*stored);
        },
        [this](const QFuture<std::optional<Activity>>& future) {
            // Two levels: the outer one is empty when the block gave no result, the inner one when
            // nothing was stored. Either way the values published at the call stay and nothing is
            // posted.
            const auto stored = queuedResult(future);
            if (stored && *stored) {
                publishHydratedActivity(**stored);
                postActivitiesUpdated((*stored)->id);
            }
        });
}

// True means only that the request was taken. The outcome comes later, through the lists and the
// post, or through the log.
bool DataManager::deleteActivity(const QUuid& id) {
    assertOwnThread();
    if (!localDataService_) {
        unpublishDeletedActivity(*this, id);
        return true;
    }
    // Stored first: a row that stays stored stays published too. Deleted only from the database
    // it was asked of.
    dbQueue_.run(
        this,
        [service = localDataService_, fence = openAccount_, id, written = activityWriteMark()] {
            // A refusal here looks the same as a failed deletion to the block below: it is logged
            // and the activity stays published.
            if (!fence.admitsWrite(service.get())) {
                return false;
            }
            const bool gone = service->hardDelete<Activity>(id);
            written();
            return gone;
        },
        [this, id](const QFuture<bool>& future) {
            if (queuedResult(future).value_or(false)) {
                unpublishDeletedActivity(*this, id);
            } else {
                activityOpsLog(QStringLiteral("activity not deleted: ") + uuidUpper(id));
            }
        });
    return true;
}

// ---- moves

void DataManager::moveActivity(const QUuid& id, const std::optional<QUuid>& toGroup, qint64 index) {
    assertOwnThread();
    const auto moved = std::find_if(activities_.cbegin(), activities_.cend(),
                                    [&id](const Activity& a) { return a.id == id; });
    if (moved == activities_.cend()) {
        return;
    }
    const qsizetype movedAt = moved - activities_.cbegin();
    // Holds positions in `activities_`, not activities. The moved one is left out, so `index`
    // counts the target group without it.
    QList<qsizetype> list;
    for (qsizetype i = 0; i < activities_.size(); ++i) {
        if (i != movedAt && activities_[i].groupId == toGroup) {
            list.push_back(i);
        }
    }
    // Stable, so activities sharing a sort order keep their published order.
    std::stable_sort(list.begin(), list.end(), [this](qsizetype a, qsizetype b) {
        return activities_[a].groupSortOrder < activities_[b].groupSortOrder;
    });
    const qint64 count = list.size();
    // With three others in the group, index 10 becomes 3 (the end) and -1 becomes 0 (the front).
    list.insert(static_cast<qsizetype>(std::max<qint64>(0, std::min(index, count))), movedAt);

    // The positions in `list` stay valid, as the elements keep their order; only their fields
    // change.
    QList<Activity> next = std::move(activities_);
    QList<Activity> written;
    written.reserve(list.size());
    // Renumbers the whole target group from 0: orders 0, 5, 5 with the moved one put at index 1
    // become 0, 2, 3 and 1. The group it left is not renumbered and keeps its gap.
    for (qsizetype position = 0; position < list.size(); ++position) {
        Activity& activity = next[list[position]];
        activity.groupId = toGroup;
        activity.groupSortOrder = position;
        written.push_back(activity);
    }
    publishActivities(std::move(next));
    // Every member of the target group is written, including those whose order did not change.
    persistBatchInBackground(written);
}

// Orders 0, 5, 5 give 6, and a group without published members gives 0. Starting from the first
// member's own order instead of 0 keeps negative orders right: a lone -3 gives -2. With no group
// given, the ungrouped activities are counted.
qint64 DataManager::nextGroupSortOrder(const std::optional<QUuid>& inGroup) const {
    std::optional<qint64> largest;
    for (const Activity& activity : activities_) {
        if (activity.groupId == inGroup) {
            largest = std::max(largest.value_or(activity.groupSortOrder), activity.groupSortOrder);
        }
    }
    return largest ? *largest + 1 : 0;
}

// ---- snooze wake-ups

void DataManager::scheduleSnoozeWake(const Activity& activity, Instant until) {
    assertOwnThread();
    if (activityHooks_ != nullptr) {
        // Passes the manager's own clock reading along with the wake time.
        activityHooks_->scheduleSnoozeWake(activity.id, activity.title, until, now());
    }
}

void DataManager::cancelSnoozeWake(const Activity& activity) {
    assertOwnThread();
    if (activityHooks_ != nullptr) {
        activityHooks_->cancelSnoozeWake(activity.id);
    }
}

void DataManager::publishHistoryEntry(const ActivityHistory& entry) {
    assertOwnThread();
    QList<ActivityHistory> next = activityHistory_;
    const auto it = std::find_if(next.begin(), next.end(),
                                 [&entry](const ActivityHistory& h) { return h.id == entry.id; });
    if (it != next.end()) {
        *it = entry;
    } else {
        next.push_back(entry);
    }
    // Sorted again even after a replacement, since a changed creation time can move the entry: one
    // moved from an hour ago to 30 s ago passes one from 60 s ago. At equal times a newly added
    // entry comes after those already there.
    std::stable_sort(next.begin(), next.end(),
                     [](const ActivityHistory& a, const ActivityHistory& b) {
                         return a.createdAt.secondsSince1970 > b.createdAt.secondsSince1970;
                     });
    publishActivityHistory(std::move(next));
}

}  // namespace corvanta::desktop
