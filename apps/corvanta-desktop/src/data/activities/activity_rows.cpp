// The activity edits: read, edited and written in one block on the database queue, published
// and posted once stored.

#include "data/activities/activity_rows.hpp"

#include <QThread>
#include <cstdint>
#include <utility>

#include "data/data_manager.hpp"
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
    std::optional<Activity> written;
};

}  // namespace

ActivityRows::ActivityRows(DataManager& data) : data_(data) {}

std::shared_ptr<ActivityRows> ActivityRows::over(DataManager& data) {
    return std::make_shared<ActivityRows>(data);
}

void ActivityRows::assertOwnThread() const {
    Q_ASSERT(QThread::currentThread() == context_.thread());
}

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
    const auto millis = static_cast<std::int64_t>(data_.now().secondsSince1970 * 1000.0);
    data_.dbQueue().run(
        &context_,
        [service, fence = data_.accountFence(), id, edit = std::move(edit), calendar, actor, millis,
         written = data_.activityWriteMark()]() -> EditBlockResult {
            using Kind = ActivityEditResult::Kind;
            const auto& core = service->core();
            if (!core || !fence.admitsWrite(service.get())) {
                return {};
            }
            const auto row = core->get_activity(uuidLower(id).toStdString());
            if (!row) {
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
            updated = updated.normalizedReminder(calendar);
            if (updated == *before) {
                return {{Kind::unchanged, before}, std::nullopt};
            }
            auto stored = service->upsertActivity(updated, actor, millis);
            // Before any later block can read the old listing.
            written();
            if (!stored || !*stored) {
                activityRowsLog(
                    QStringLiteral("edit of ") + uuidUpper(id) + QStringLiteral(" not stored") +
                    (stored ? QString() : QStringLiteral(": ") + describe(stored.error())));
                return {{Kind::failed, before}, std::nullopt};
            }
            return {{Kind::saved, std::move(updated)}, std::move(**stored)};
        },
        [this, done = std::move(done)](const QFuture<EditBlockResult>& future) {
            EditBlockResult result;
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

}  // namespace corvanta::desktop
