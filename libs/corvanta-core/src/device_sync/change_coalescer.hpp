#pragma once

// Batches the changes that one device-sync session writes into the account database and reports
// them as one list of changed entity scopes per flush. Change-set merges bypass the replicated
// tables' repositories, so their observers are notified from here too: at most once per table
// and flush, held back by a notification deferral until the flush.
//
// One coalescer belongs to one session and is used from its task only (no locking).

#include "corvanta/sync_observer.hpp"
#include "db/observable.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::device_sync {

// Rows of one entity type that sync changed (the record the application receives).
using corvanta_core::EntityChange;

// The observers of the replicated tables, as the storage exposes them.
class ReplicatedTableObservers {
  public:
    virtual ~ReplicatedTableObservers() = default;
    // While a returned guard lives, notifying `table` only marks it pending; when the last guard
    // of the table ends, one notification is delivered if one is pending.
    [[nodiscard]] virtual db::BatchGuard defer(std::string_view table) = 0;
    virtual void notify(std::string_view table) = 0;
};

// The replicated tables in the order their observers are deferred and notified.
inline constexpr std::array<std::string_view, 11> kNotifiedTables = {
    "activity",          "activity_group", "activity_history", "activity_item",
    "activity_resource", "contact",        "contact_note",     "contact_channel",
    "focus_session",     "synced_pref",    "work_log",
};

// A flush is due at once when more known identifiers than this are pending.
inline constexpr std::size_t kMaxPendingIds = 4095;

class ChangeCoalescer {
  public:
    using Report = std::function<void(std::vector<EntityChange>)>;

    ChangeCoalescer(ReplicatedTableObservers& tables, Report report)
        : tables_(tables), report_(std::move(report)) {}
    ChangeCoalescer(const ChangeCoalescer&) = delete;
    ChangeCoalescer& operator=(const ChangeCoalescer&) = delete;
    // Reports what is still pending.
    ~ChangeCoalescer();

    // One changed entity; `channel_ids` nothing when the channels are not known. Unknown scopes
    // stay unknown until the next flush.
    void record(const std::string& entity_type, const std::string& id,
                const std::optional<std::set<std::string>>& channel_ids);
    // Any row of `entity_type` may have changed.
    void record_unknown(const std::string& entity_type);
    // The replicated tables a change set or checkpoint touched.
    void record_changed_tables(const std::set<std::string, std::less<>>& tables);

    [[nodiscard]] bool over_limit() const noexcept;
    [[nodiscard]] bool is_empty() const noexcept { return pending_.empty(); }

    // Ends the deferrals (each deferred table's observers are notified once) and reports
    // everything pending in one call, entity types ascending. Nothing pending: no call.
    void flush();

  private:
    struct Scope {
        std::optional<std::set<std::string>> ids;          // nothing: unknown
        std::optional<std::set<std::string>> channel_ids;  // nothing: unknown
    };

    ReplicatedTableObservers& tables_;
    Report report_;
    std::map<std::string, Scope> pending_;
    std::set<std::string, std::less<>> deferred_tables_;
    std::vector<db::BatchGuard> deferrals_;
};

}  // namespace corvanta_core::device_sync
