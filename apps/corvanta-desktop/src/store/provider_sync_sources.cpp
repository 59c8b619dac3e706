/*
 * Counts the distinct sources behind provider channel syncs that are due or running, by gathering
 * one key per matching queue entry into a set.
 */
#include "store/provider_sync_sources.hpp"

#include <set>
#include <string>
#include "corvanta/storage_handle.hpp"

namespace corvanta::desktop {

qint64 providerSyncSourceCount(const corvanta_core::StorageHandle* storage, double now) {
    if (storage == nullptr) {
        return 0;
    }
    std::set<std::string> sources;
    for (const char* status : {"queued", "processing"}) {
        corvanta_core::ActionQueueFilter filter;
        filter.status = status;
        filter.entity_type = "channel";
        filter.queue = "provider";
        // Only queued entries wait for a due time; processing ones count regardless.
        if (std::string_view(status) == "queued") {
            filter.due_before = now;
        }
        auto listed = storage->list_action_queue(filter);
        if (!listed) {
            continue;
        }
        for (const corvanta_core::ActionQueueEntry& e : *listed) {
            if (e.action_type == "sync_channel") {
                // A connection with one queued and one processing sync yields the same key twice
                // and counts once.
                sources.insert(e.connection_id ? *e.connection_id
                                               : (e.channel_id ? *e.channel_id : e.id));
            }
        }
    }
    return static_cast<qint64>(sources.size());
}

}  // namespace corvanta::desktop
