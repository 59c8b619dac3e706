/*
 * Gathers changes into one scope per entity type and turns the scopes into a single report on
 * flush. A scope only widens between flushes, from known sets to unknown. Touched tables also get
 * a deferral guard that lives until the flush, so observers hear of them before the report goes
 * out.
 */
#include "device_sync/change_coalescer.hpp"

#include <utility>

namespace corvanta_core::device_sync {

ChangeCoalescer::~ChangeCoalescer() {
    try {
        flush();
    } catch (...) {
        // A throwing report cannot leave a destructor; the session has ended anyway.
    }
}

void ChangeCoalescer::record(const std::string& entity_type, const std::string& id,
                             const std::optional<std::set<std::string>>& channel_ids) {
    auto [it, added] = pending_.try_emplace(entity_type);
    Scope& scope = it->second;
    // Only a new entry starts with known sets. An existing entry without ids was marked unknown,
    // and opening a set there would wrongly narrow it.
    if (added) {
        scope.ids.emplace();
        if (channel_ids) {
            scope.channel_ids.emplace();
        }
    }
    if (scope.ids) {
        scope.ids->insert(id);
    }
    if (scope.channel_ids) {
        if (channel_ids) {
            scope.channel_ids->insert(channel_ids->begin(), channel_ids->end());
        } else {
            scope.channel_ids.reset();
        }
    }
}

void ChangeCoalescer::record_unknown(const std::string& entity_type) {
    // Replaces known ids and channels too, since a list of some rows would no longer cover the
    // change.
    pending_[entity_type] = Scope{};
}

void ChangeCoalescer::record_changed_tables(const std::set<std::string, std::less<>>& tables) {
    for (std::string_view table : kNotifiedTables) {
        if (tables.contains(table) && !deferred_tables_.contains(table)) {
            deferred_tables_.emplace(table);
            deferrals_.push_back(tables_.defer(table));
        }
    }
    // A second pass, after the guards are in place: a notification sent before its deferral would
    // be delivered at once.
    for (std::string_view table : kNotifiedTables) {
        if (tables.contains(table)) {
            tables_.notify(table);
        }
    }
    for (const std::string& table : tables) {
        record_unknown(table);
    }
}

bool ChangeCoalescer::over_limit() const noexcept {
    std::size_t known = 0;
    for (const auto& [type, scope] : pending_) {
        if (scope.ids) {
            known += scope.ids->size();
        }
    }
    return known > kMaxPendingIds;
}

void ChangeCoalescer::flush() {
    if (pending_.empty()) {
        return;
    }
    // Ending the deferrals notifies each deferred table's observers once.
    deferrals_.clear();
    deferred_tables_.clear();
    std::vector<EntityChange> changes;
    changes.reserve(pending_.size());
    for (auto& [type, scope] : pending_) {
        EntityChange change;
        change.entity_type = type;
        if (scope.ids) {
            change.ids.assign(scope.ids->begin(), scope.ids->end());
        }
        if (scope.channel_ids) {
            change.channel_ids.assign(scope.channel_ids->begin(), scope.channel_ids->end());
        }
        changes.push_back(std::move(change));
    }
    // Emptied before the call, so changes recorded from within the report start a new window.
    pending_.clear();
    if (report_) {
        report_(std::move(changes));
    }
}

}  // namespace corvanta_core::device_sync
