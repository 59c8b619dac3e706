#pragma once

// Focus sessions: one row of the replicated table `focus_session` per run of the focus timer.
// The timer lives in the application; the repository stores what it is given (ending a session
// is a full rewrite of its row). A session outlives its activity: the activity's delete cascade
// detaches it (`activity_id` NULL) with `detach_focus_sessions_from_activity`.

#include "corvanta/activity_records.hpp"
#include "db/database.hpp"
#include "db/observable.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

// The records are public (the storage handle hands them out).
using corvanta_core::FocusSession;
using corvanta_core::FocusSessionFilter;
using corvanta_core::FocusSessionObserver;

// Clears `activity_id` of every session of `activity_id` on a connection the caller holds (the
// activity delete cascade); the number of sessions detached. No notification.
[[nodiscard]] DatabaseResult<std::int64_t> detach_focus_sessions_from_activity(
    sqlite::Connection& conn, std::string_view activity_id);

class FocusSessionRepository {
  public:
    using Table = db::ObservableTable<FocusSession, FocusSessionFilter, FocusSessionObserver>;

    // Pairs the database with a fresh observer registry; copies share both.
    explicit FocusSessionRepository(std::shared_ptr<Database> database);

    // Latest start first, ties by ascending id.
    [[nodiscard]] DatabaseResult<std::vector<FocusSession>> list(
        const FocusSessionFilter& filter) const;
    // Not found: "focus_session " + id.
    [[nodiscard]] DatabaseResult<FocusSession> get(std::string_view id) const;
    // Replaces a row with the same id whole, then notifies.
    [[nodiscard]] DatabaseResult<> upsert(const FocusSession& session) const;
    // `delete`: notifies only when a row went; an unknown id is no error. Work logs that name
    // the session keep its id.
    [[nodiscard]] DatabaseResult<> remove(std::string_view id) const;

    [[nodiscard]] DatabaseResult<db::Subscription> observe(
        FocusSessionFilter filter, std::shared_ptr<FocusSessionObserver> observer) const;
    [[nodiscard]] DatabaseResult<> refresh() const;
    [[nodiscard]] db::BatchGuard begin_batch() const;

  private:
    std::shared_ptr<Database> database_;
    std::shared_ptr<Table> table_;
};

}  // namespace corvanta_core::store
