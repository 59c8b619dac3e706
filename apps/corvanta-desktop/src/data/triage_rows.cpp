/*
 * Puts two kinds of small database writes on the data layer's queue: triage events, and the
 * deletion of a sender's rule. Each block asks for its storage when it runs, not when it is
 * queued, so a write whose storage has gone in the meantime does nothing.
 */
#include "data/triage_rows.hpp"

#include <corvanta/storage_handle.hpp>
#include <iterator>
#include <utility>
#include <vector>

#include "data/data_manager.hpp"
#include "data/database_queue.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

TriageRows::TriageRows(DatabaseQueue& queue, std::shared_ptr<LocalDataService> store)
    : queue_(queue), store_(std::move(store)) {}

std::shared_ptr<TriageRows> TriageRows::over(DataManager& data) {
    return std::make_shared<TriageRows>(data.dbQueue(), data.sharedLocalDataService());
}

void TriageRows::recordTriageEvents(std::int64_t generation,
                                    std::function<QList<corvanta_core::TriageEvent>()> build,
                                    std::function<void(const QString&)> log) {
    if (store_ == nullptr) {
        return;
    }
    // The block holds its own store pointer and callbacks, so it doesn't need this object to
    // outlive it.
    queue_.run([store = store_, generation, build = std::move(build), log = std::move(log)] {
        // Queued with generation 4 and run at an open count of 5, the block returns before `build`
        // is called.
        if (LocalDataService::storageOpenCount() != generation) {
            return;
        }
        const std::shared_ptr<corvanta_core::StorageHandle> core = store->core();
        if (!core) {
            return;
        }
        QList<corvanta_core::TriageEvent> events = build();
        if (events.isEmpty()) {
            return;
        }
        const std::vector<corvanta_core::TriageEvent> rows(std::make_move_iterator(events.begin()),
                                                           std::make_move_iterator(events.end()));
        if (auto written = core->insert_triage_events(rows); !written) {
            log(QStringLiteral("[MessageService] Failed to log triage events: ") +
                QString::fromStdString(written.error().display()));
        }
    });
}

QFuture<void> TriageRows::deleteSenderRuleIn(const AccountFence& fence,
                                             const QString& senderEmail) {
    // An expired handle skips the delete, and a failed delete is dropped without a word to the
    // caller.
    return queue_.run([handle = fence.handle(), email = senderEmail.toStdString()] {
        if (const auto held = handle.lock()) {
            (void)held->delete_sender_rule(email);
        }
    });
}

}  // namespace corvanta::desktop
