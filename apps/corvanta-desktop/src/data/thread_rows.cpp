#include "data/thread_rows.hpp"

#include <corvanta/storage_handle.hpp>
#include <utility>

#include "data/data_manager.hpp"
#include "data/database_queue.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

ThreadRows::ThreadRows(DatabaseQueue& queue, std::shared_ptr<LocalDataService> store)
    : queue_(queue), store_(std::move(store)) {}

std::shared_ptr<ThreadRows> ThreadRows::over(DataManager& data) {
    return std::make_shared<ThreadRows>(data.dbQueue(), data.sharedLocalDataService());
}

QFuture<InboxSnoozedSummary> ThreadRows::querySnoozedSummary(Instant now) {
    return queue_.runGivingWay([store = store_, now]() -> InboxSnoozedSummary {
        const std::shared_ptr<corvanta_core::StorageHandle> core = store ? store->core() : nullptr;
        if (!core) {
            return {};
        }
        auto summary = core->snoozed_thread_summary(now.secondsSince1970);
        if (!summary) {
            return {};
        }
        InboxSnoozedSummary out;
        out.count = summary->count;
        if (summary->next_wake) {
            out.nextWake = Instant{*summary->next_wake};
        }
        return out;
    });
}

}  // namespace corvanta::desktop
