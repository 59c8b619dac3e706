// The activity edits (read, edited and written in one block on the database queue), the
// completions and the start corrections: each published and posted once stored.

#include "data/activities/activity_rows.hpp"

#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/database_queue.hpp"
#include "live/change_center.hpp"
#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop {

namespace {

void activityRowsLog(const QString& text) {
    storeLog(QStringLiteral("[ActivityRows] ") + text);
}

// What the queue block hands back: the outcome, and the row as the funnel stored it.
struct EditBlockResult {
    ActivityEditResult outcome;
    // Set only when the store took the row. It stays empty for an unchanged, missing or failed
    // edit, and nothing is published then.
    std::optional<Activity> written;
};

// Whether an answer of work asked under `fence` may still be published: the same account is
// open (or none was known when it was asked).
bool sameAccountAs(const DataManager& data, const AccountFence& fence) {
    // Compares two fences instead of asking the service, so it can run on the manager's thread,
    // where the completions run; holds() would need the database queue.
    return !fence.isSet() || data.accountFence().sameOpenAs(fence);
}

// What a write published before it was stored, to be taken back when the write fails: the row
// shown and the one it replaced (none: there was none).
struct ShownAhead {
    Activity shown;
    std::optional<Activity> replaced;
};

// Publishes `activity` (hydrated) in place of the published row of its id, at once.
ShownAhead showAhead(DataManager& data, const Activity& activity) {
    // The braces evaluate left to right, and the old row is read before the upsert below
    // overwrites it. The hydrated form is kept because takeBack compares it with what is then in
    // the list.
    ShownAhead ahead{data.hydrationLookup().hydrate(activity), data.activity(activity.id)};
    data.upsertPublishedActivity(ahead.shown);
    return ahead;
}

// Puts back what `ahead` replaced, unless something else was published for the id since.
void takeBack(DataManager& data, const ShownAhead& ahead) {
    const QList<Activity>& published = data.activities();
    const auto it = std::find_if(published.cbegin(), published.cend(),
                                 [&ahead](const Activity& a) { return a.id == ahead.shown.id; });
    // Suppose title A was shown ahead as B and something else published C before the write failed:
    // the row no longer equals B, so C stays and A is not brought back.
    if (it == published.cend() || *it != ahead.shown) {
        return;
    }
    if (ahead.replaced) {
        data.upsertPublishedActivity(*ahead.replaced);
        return;
    }
    QList<Activity> next = published;
    // There was no row before, so undoing means removing it. The removal works on a copy, since
    // the published list is only lent as a const reference and changes through publishActivities.
    next.removeIf([&ahead](const Activity& a) { return a.id == ahead.shown.id; });
    data.publishActivities(std::move(next));
}

}  // namespace

// Only a reference to the manager is kept, so the manager must outlive this object and its pending
// completions.
ActivityRows::ActivityRows(DataManager& data) : data_(data) {}

std::shared_ptr<ActivityRows> ActivityRows::over(DataManager& data) {
    return std::make_shared<ActivityRows>(data);
}

void ActivityRows::assertOwnThread() const {
    // The owning thread is the one context_ lives on. Q_ASSERT is compiled out of release builds,
    // so a call from the wrong thread is caught in debug builds only.
    Q_ASSERT(QThread::currentThread() == context_.thread());
}

// Applies the edit to the row as stored when the block runs, not to the published copy, so changes
// written in between are kept. The edit function runs on the database queue and must not touch
// state of the manager's thread. Nothing is shown ahead of the write. Without a service, done is
// called before this method returns.
void ActivityRows::editActivity(const QUuid& id, std::function<void(Activity&)> edit,
                                const Calendar& calendar,
                                std::function<void(ActivityEditResult)> done) {
    assertOwnThread();
    const std::shared_ptr<LocalDataService>& service = data_.sharedLocalDataService();
    if (!service) {
        if (done) {
            done(ActivityEditResult{});
        }
        return;
    }
    const QString actor = data_.activityActorId();
    // Actor and time are read here, on the manager's thread, so the write carries the moment of
    // the request and not of its turn in the queue. The cast cuts off fractions of a millisecond:
    // 12.3456 s becomes 12345.
    const auto millis = static_cast<std::int64_t>(data_.now().secondsSince1970 * 1000.0);
    data_.dbQueue().run(
        &context_,
        [service, fence = data_.accountFence(), id, edit = std::move(edit), calendar, actor, millis,
         written = data_.activityWriteMark()]() -> EditBlockResult {
            using Kind = ActivityEditResult::Kind;
            const auto& core = service->core();
            // Both checks are needed: an unset fence admits a write without looking at the
            // service, so only the test of core keeps the read below from using a null handle.
            if (!core || !fence.admitsWrite(service.get())) {
                return {};
            }
            const auto row = core->get_activity(uuidLower(id).toStdString());
            if (!row) {
                // A row that no longer exists is an outcome of its own; other read errors are
                // logged and give the default result.
                if (row.error().kind == corvanta_core::CoreStorageErrorKind::NotFound) {
                    return {{Kind::gone, std::nullopt}, std::nullopt};
                }
                activityRowsLog(QStringLiteral("edit of ") + uuidUpper(id) +
                                QStringLiteral(" could not read the stored row"));
                return {};
            }
            const std::optional<Activity> before =
                Conversions::appActivity(*row, service->timeZone());
            if (!before) {
                return {};
            }
            Activity updated = *before;
            if (edit) {
                edit(updated);
            }
            // Normalizing comes before the comparison, so an edit whose only effect is undone by
            // it counts as unchanged and causes no write, no post and no new timestamp.
            updated = updated.normalizedReminder(calendar);
            if (updated == *before) {
                return {{Kind::unchanged, before}, std::nullopt};
            }
            auto stored = service->upsertActivity(updated, actor, millis);
            // Before any later block can read the old listing.
            written();
            // The store can answer with an error or with success but no row, and both count as not
            // stored. The error text is read only in the first case, as the second has none.
            if (!stored || !*stored) {
                activityRowsLog(
                    QStringLiteral("edit of ") + uuidUpper(id) + QStringLiteral(" not stored") +
                    (stored ? QString() : QStringLiteral(": ") + describe(stored.error())));
                return {{Kind::failed, before}, std::nullopt};
            }
            // The outcome carries the row as edited, while the second part is the row as the store
            // returned it, which is the one that gets published.
            return {{Kind::saved, std::move(updated)}, std::move(**stored)};
        },
        [this, done = std::move(done)](const QFuture<EditBlockResult>& future) {
            EditBlockResult result;
            // A cancelled or empty future has no result to read; result then keeps its default
            // value and done is still called.
            if (!future.isCanceled() && future.resultCount() > 0) {
                try {
                    result = future.result();
                } catch (...) {
                    activityRowsLog(QStringLiteral("an activity edit threw"));
                }
            }
            if (result.written) {
                data_.publishHydratedActivity(*result.written);
                data_.postActivitiesUpdated(result.written->id);
            }
            if (done) {
                done(std::move(result.outcome));
            }
        });
}

// The shared write path of insertActivity and saveActivity. It publishes nothing itself and leaves
// that to done, which must not be empty because it is called unchecked. The flag tells a plain
// failure from an answer that arrives after the account has changed.
void ActivityRows::writeActivity(
    const Activity& activity, std::function<void(std::optional<Activity>, bool sameAccount)> done) {
    assertOwnThread();
    const std::shared_ptr<LocalDataService>& service = data_.sharedLocalDataService();
    if (!service || !service->isConnected()) {
        activityRowsLog(QStringLiteral("dropped a write for ") + uuidUpper(activity.id) +
                        QStringLiteral(": no account database open"));
        // The flag is true although nothing was stored: no change of account was seen, so a caller
        // that had shown a row ahead would still take it back.
        done(std::nullopt, true);
        return;
    }
    // One fence serves twice: in the block it keeps the row out of another account's database, and
    // in the completion it keeps the answer out of another account's list.
    const AccountFence fence = data_.accountFence();
    data_.dbQueue().run(
        &context_,
        [service, fence, activity, actor = data_.activityActorId(),
         millis = static_cast<std::int64_t>(data_.now().secondsSince1970 * 1000.0),
         written = data_.activityWriteMark()]() -> std::optional<Activity> {
            if (!fence.admitsWrite(service.get())) {
                return std::nullopt;
            }
            auto stored = service->upsertActivity(activity, actor, millis);
            // Before any later block can read the old listing.
            written();
            if (!stored || !*stored) {
                activityRowsLog(
                    QStringLiteral("activity write failed for ") + uuidUpper(activity.id) +
                    (stored ? QString() : QStringLiteral(": ") + describe(stored.error())));
                return std::nullopt;
            }
            return std::move(**stored);
        },
        [this, fence, done = std::move(done)](const QFuture<std::optional<Activity>>& future) {
            // An empty outer optional (no usable answer from the queue) and an empty inner one
            // (the write failed) fold into the same empty value.
            std::optional<Activity> stored = queuedResult(future).value_or(std::nullopt);
            const bool sameAccount = sameAccountAs(data_, fence);
            // The write may have succeeded before the account changed. The row then belongs to the
            // earlier account and must not reach the list of the present one.
            if (!sameAccount) {
                stored.reset();
            }
            done(std::move(stored), sameAccount);
        });
}

// Neither shows the row ahead nor publishes or posts it afterwards; the stored row goes to done,
// and an empty optional means it was not stored or the account changed. The wrapper lets done be
// empty, which writeActivity does not allow.
void ActivityRows::insertActivity(const Activity& activity,
                                  std::function<void(std::optional<Activity>)> done) {
    writeActivity(activity,
                  [done = std::move(done)](std::optional<Activity> stored, bool /*sameAccount*/) {
                      if (done) {
                          done(std::move(stored));
                      }
                  });
}

void ActivityRows::saveActivity(const Activity& activity,
                                std::function<void(std::optional<Activity>)> done) {
    assertOwnThread();
    const std::shared_ptr<LocalDataService>& service = data_.sharedLocalDataService();
    if (!service || !service->isConnected()) {
        // Nothing to show ahead of a write that cannot be made.
        writeActivity(activity, [done = std::move(done)](std::optional<Activity>, bool) {
            if (done) {
                done(std::nullopt);
            }
        });
        return;
    }
    // From here the list shows the new row before it is stored. The completion must either replace
    // it with the store's version or undo it.
    const ShownAhead ahead = showAhead(data_, activity);
    writeActivity(activity, [this, ahead, done = std::move(done)](std::optional<Activity> stored,
                                                                  bool sameAccount) {
        // Three endings: a stored row is published and posted; a failure in the same account is
        // taken back; after a change of account the list is left alone, since it now belongs to
        // someone else.
        if (stored) {
            data_.publishHydratedActivity(*stored);
            data_.postActivitiesUpdated(stored->id);
        } else if (sameAccount) {
            takeBack(data_, ahead);
        }
        if (done) {
            done(std::move(stored));
        }
    });
}

// Each failure hands done the activity exactly as it was passed in, with no separate error flag;
// success hands over the stored row, hydrated. A caller that needs to know which one happened has
// to compare the row.
void ActivityRows::completeActivity(const Activity& activity, Instant at,
                                    std::function<void(Activity)> done) {
    assertOwnThread();
    ActivityHooks* hooks = data_.activityHooks();
    std::optional<ActivityStartCorrection> correction;
    if (hooks != nullptr) {
        // Worked out from the history as it stands before the completion is written, then held
        // back until the store has confirmed it.
        correction = hooks->startCorrection(activity, data_.activityHistory(), at);
        hooks->focusActivityCompleted(activity.id);
    }
    const std::shared_ptr<LocalDataService>& service = data_.sharedLocalDataService();
    if (!service) {
        if (done) {
            done(activity);
        }
        return;
    }
    // Fetched here because the hooks belong to the manager's thread, while the calendar is used in
    // the block on the database queue.
    const Calendar calendar = hooks != nullptr ? hooks->calendar() : Calendar::current();
    const AccountFence fence = data_.accountFence();
    // A one-off activity shows completed at once; a repeating one moves on once stored (where
    // it moves to is the store's to compute).
    std::optional<ShownAhead> ahead;
    // An empty rule counts as no rule. For a repeating activity ahead stays empty, so a failure
    // has nothing to take back.
    if (!activity.recurrenceRule || activity.recurrenceRule->isEmpty()) {
        Activity shown = activity;
        shown.status = Activity::Status::completed;
        ahead = showAhead(data_, shown);
    }
    data_.dbQueue().run(
        &context_,
        [service, fence, id = activity.id, actor = data_.activityActorId(),
         millis = static_cast<std::int64_t>(at.secondsSince1970 * 1000.0), calendar,
         written = data_.activityWriteMark()]() -> std::optional<ActivityCompletionRows> {
            if (!fence.admitsWrite(service.get())) {
                return std::nullopt;
            }
            auto completed = service->completeActivity(id, actor, millis, calendar);
            // Before any later block can read the old listing.
            written();
            if (!completed) {
                // A LocalDataServiceError ends the completion without a log line; the other kinds
                // of error are logged. Either way the completion below sees an empty result.
                if (!std::holds_alternative<LocalDataServiceError>(completed.error())) {
                    activityRowsLog(QStringLiteral("complete failed for ") + uuidUpper(id) +
                                    QStringLiteral(": ") + describe(completed.error()));
                }
                return std::nullopt;
            }
            return std::move(*completed);
        },
        [this, activity, fence, ahead, correction = std::move(correction),
         done = std::move(done)](const QFuture<std::optional<ActivityCompletionRows>>& future) {
            const auto rows = queuedResult(future).value_or(std::nullopt);
            const bool sameAccount = sameAccountAs(data_, fence);
            // The call can succeed and still bring no activity row, so that is tested as well
            // before the row is used.
            if (!rows || !rows->activity || !sameAccount) {
                if (ahead && sameAccount) {
                    takeBack(data_, *ahead);
                }
                if (done) {
                    done(activity);
                }
                return;
            }
            const HydrationLookup lookup = data_.hydrationLookup();
            const Activity& stored = *rows->activity;
            data_.upsertPublishedActivity(lookup.hydrate(stored));
            // A repeating activity can come back as two rows: the activity itself, moved on, and
            // the occurrence just completed. Each is published and posted under its own id.
            if (rows->completedOccurrence) {
                data_.upsertPublishedActivity(lookup.hydrate(*rows->completedOccurrence));
                data_.postActivitiesUpdated(rows->completedOccurrence->id);
            }
            data_.postActivitiesUpdated(stored.id);
            // The wake-up goes only if the activity had a snooze and the stored row has none; a
            // snooze that survives the completion keeps its wake-up.
            if (activity.snoozedUntil && !stored.snoozedUntil) {
                data_.cancelSnoozeWake(activity);
            }
            // Offered only when the task really was completed.
            if (correction) {
                // The posted object names the history entry by id, which is what
                // applyStartCorrection later looks up.
                ChangeCenter::shared().post(
                    {changes::startCorrectionSuggested, {}, QVariant::fromValue(*correction)});
            }
            if (done) {
                done(lookup.hydrate(stored));
            }
        });
}

// Starts from the published row, so an id that is not in the list is silently ignored. An empty
// until clears the snooze. The wake-up is not touched here.
void ActivityRows::setActivitySnooze(const QUuid& id, const std::optional<Instant>& until) {
    assertOwnThread();
    std::optional<Activity> updated = data_.activity(id);
    if (!updated) {
        return;
    }
    updated->snoozedUntil = until;
    saveActivity(*updated);
}

void ActivityRows::snoozeActivity(const Activity& activity, Instant until) {
    assertOwnThread();
    setActivitySnooze(activity.id, until);
    // Queued, so it runs from the event loop after the caller returns, without waiting for the
    // write. Qt drops the call if context_ is destroyed first, which keeps the captured this from
    // being used too late. The captured activity still has its old snooze, hence the separate
    // until.
    QMetaObject::invokeMethod(
        &context_, [this, activity, until] { data_.scheduleSnoozeWake(activity, until); },
        Qt::QueuedConnection);
}

void ActivityRows::applyStartCorrection(const ActivityStartCorrection& correction, Instant at,
                                        std::function<void(bool)> done) {
    assertOwnThread();
    const QList<ActivityHistory>& history = data_.activityHistory();
    // The entry must still be the one the suggestion was made for: a user's change of status to
    // working at the recorded time. Under half a second of difference is tolerated: 1000.4 s
    // matches a recorded 1000.0 s, 1000.5 s does not. Once the published entry has moved further
    // than that, the same suggestion no longer matches and done gets false.
    const auto entry =
        std::find_if(history.cbegin(), history.cend(), [&](const ActivityHistory& h) {
            return h.id == correction.transitionId && h.activityId == correction.activityId &&
                   h.fieldName == u"status" && h.newValue == QStringLiteral("working") &&
                   !h.isSchedulerEntry() &&
                   std::abs(h.createdAt.secondsSince1970 -
                            correction.recordedStartAt.secondsSince1970) < 0.5;
        });
    const std::shared_ptr<LocalDataService>& service = data_.sharedLocalDataService();
    if (entry == history.cend() || !service) {
        if (done) {
            done(false);
        }
        return;
    }
    // The copy keeps the entry's id and other fields, so it remains the same transition with only
    // its two times changed.
    ActivityHistory moved = *entry;
    moved.createdAt = correction.suggestedStartAt;
    moved.updatedAt = at;
    const AccountFence fence = data_.accountFence();
    // Stored first and published only once stored, so that a failed write leaves the list
    // (and the user's view of the start) as it was.
    data_.dbQueue().run(
        &context_,
        [service, fence, moved] {
            // The insert is not attempted when the fence refuses, so an entry of one account
            // cannot land in another's database.
            return fence.admitsWrite(service.get()) &&
                   static_cast<bool>(service->insertBatch(QList<ActivityHistory>{moved}));
        },
        [this, fence, moved, done = std::move(done)](const QFuture<bool>& future) {
            const bool stored = queuedResult(future).value_or(false);
            if (!stored) {
                activityRowsLog(QStringLiteral("start correction not stored for ") +
                                uuidUpper(moved.activityId));
            }
            // False does not prove that nothing was written: an entry stored just before a change
            // of account is also reported as false, because it is not shown.
            const bool shown = stored && sameAccountAs(data_, fence);
            if (shown) {
                data_.publishHistoryEntry(moved);
            }
            if (done) {
                done(shown);
            }
        });
}

}  // namespace corvanta::desktop
