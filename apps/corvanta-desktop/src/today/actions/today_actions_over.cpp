/*
 * Builds the data manager callbacks that take more than one step: storing a new activity,
 * searching for a free slot and publishing a stored activity. The first two are asynchronous and
 * carry the caller's account fence along, so a result belongs to the account the action started
 * in.
 */
#include "today/actions/today_actions_over.hpp"

#include <QDateTime>

#include "data/data_manager.hpp"

namespace corvanta::desktop {

std::function<QFuture<std::expected<Activity, QString>>(Activity, AccountFence)> insertActivityOver(
    DataManager* data) {
    return [data](Activity activity, AccountFence fence) {
        const QString actor = data->activityActorId();
        // Actor and time are taken at the call, before the write is queued.
        const auto millis = static_cast<std::int64_t>(QDateTime::currentMSecsSinceEpoch());
        // Launch::Sync runs the continuation on whichever thread completes the write, so it must
        // not touch state bound to one thread.
        return data->storeActivityInAccount(activity, fence, actor, millis)
            .then(QtFuture::Launch::Sync,
                  [activity](const DataManager::ActivityInAccount& written)
                      -> std::expected<Activity, QString> {
                      if (!written) {
                          return std::unexpected(written.error());
                      }
                      // A write that succeeds without returning a row yields the activity as
                      // passed in.
                      return written->value_or(activity);
                  });
    };
}

std::function<QFuture<std::optional<corvanta_core::SlotSuggestion>>(qint64, std::optional<QString>,
                                                                    qint32, AccountFence)>
nextFreeSlotOver(DataManager* data) {
    return
        [data](qint64 minutes, std::optional<QString> ignore, qint32 offset, AccountFence fence) {
            // The queue drains before the manager goes, so the block may use it.
            return data->dbQueue().run(
                [data, minutes, ignore = std::move(ignore), offset,
                 fence = std::move(fence)]() -> std::optional<corvanta_core::SlotSuggestion> {
                    // Checked inside the block, as the account may change while it waits in the
                    // queue; the shared pointer keeps the storage alive during the search.
                    const std::shared_ptr<corvanta_core::StorageHandle> handle =
                        data->storageWhileOpen(fence);
                    if (!handle) {
                        return std::nullopt;
                    }
                    // Owns the UTF-8 bytes that the string_view below points into, so it must live
                    // until the search returns.
                    const std::optional<std::string> skip =
                        ignore ? std::optional(ignore->toStdString()) : std::nullopt;
                    return corvanta_core::next_free_slot(
                        *handle, minutes,
                        skip ? std::optional<std::string_view>(*skip) : std::nullopt, offset);
                });
        };
}

// Publishes before announcing, so listeners that react to the update find the activity in the
// list.
std::function<void(const Activity&)> publishActivityOver(DataManager* data) {
    return [data](const Activity& activity) {
        data->publishHydratedActivity(activity);
        data->postActivitiesUpdated(activity.id);
    };
}

}  // namespace corvanta::desktop
