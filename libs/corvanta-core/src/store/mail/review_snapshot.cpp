#include "store/mail/review_snapshot.hpp"

#include "base/numeric.hpp"
#include "base/text.hpp"
#include "db/row.hpp"

#include <utility>

namespace corvanta_core::store {

namespace {

constexpr std::string_view kGet =
    "SELECT week_key, reply_debt, lede, lede_requested_at, created_at, updated_at FROM "
    "review_snapshot WHERE week_key = ?1";

DatabaseResult<ReviewSnapshot> snapshot_from_row(const db::Row& row) {
    auto cells = row.columns<std::string, std::int64_t, std::optional<std::string>,
                             std::optional<double>, double, double>();
    if (!cells) {
        return std::unexpected(std::move(cells.error()));
    }
    auto& [week_key, reply_debt, lede, requested, created_at, updated_at] = *cells;
    return ReviewSnapshot{
        std::move(week_key), corvanta_base::numeric::saturating_cast<std::uint32_t>(reply_debt),
        std::move(lede),     requested,
        created_at,          updated_at};
}

template <class... Ps>
DatabaseResult<std::int64_t> write_rows(const Database& db, std::string_view sql,
                                        const Ps&... params) {
    auto held = db.lock_conn();
    auto changed = held->execute(sql, params...);
    if (!changed) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(changed.error())));
    }
    return *changed;
}

}  // namespace

ReviewSnapshotRepository::ReviewSnapshotRepository(std::shared_ptr<Database> db)
    : db_(std::move(db)) {}

DatabaseResult<std::optional<ReviewSnapshot>> ReviewSnapshotRepository::get(
    std::string_view week_key) const {
    return db_->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_row_optional(conn, kGet, snapshot_from_row, week_key);
    });
}

DatabaseResult<> ReviewSnapshotRepository::upsert_observation(std::string_view week_key,
                                                              std::uint32_t reply_debt,
                                                              double now) const {
    auto done =
        write_rows(*db_,
                   "INSERT INTO review_snapshot (week_key, reply_debt, created_at, updated_at) "
                   "VALUES (?1, ?2, ?3, ?3) ON CONFLICT(week_key) DO NOTHING",
                   week_key, reply_debt, now);
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return {};
}

DatabaseResult<bool> ReviewSnapshotRepository::claim_lede(std::string_view week_key,
                                                          double now) const {
    auto changed =
        write_rows(*db_,
                   "UPDATE review_snapshot SET lede_requested_at = ?2, updated_at = ?2 WHERE "
                   "week_key = ?1 AND lede IS NULL AND (lede_requested_at IS NULL OR "
                   "lede_requested_at < ?2 - 3600)",
                   week_key, now);
    if (!changed) {
        return std::unexpected(std::move(changed.error()));
    }
    return *changed == 1;
}

DatabaseResult<> ReviewSnapshotRepository::save_lede(std::string_view week_key,
                                                     std::string_view lede, double now) const {
    const std::string_view trimmed = corvanta_base::text::trim_unicode_whitespace(lede);
    auto done =
        trimmed.empty()
            ? write_rows(*db_,
                         "UPDATE review_snapshot SET lede_requested_at = NULL, updated_at = ?2 "
                         "WHERE week_key = ?1 AND lede IS NULL",
                         week_key, now)
            : write_rows(*db_,
                         "UPDATE review_snapshot SET lede = ?2, updated_at = ?3 WHERE "
                         "week_key = ?1",
                         week_key, trimmed, now);
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return {};
}

}  // namespace corvanta_core::store
