/*
 * Stores saved views in the `saved_view` table and reads them back in display order. Reads go
 * through a read connection and `view_from_row`, while each write is a single statement run under
 * the connection lock, with SQLite errors turned into `DatabaseError`. The column order of the two
 * statements, the cell types and the bound arguments has to stay in step, because values are
 * matched by position.
 */
#include "store/mail/saved_view.hpp"

#include "db/row.hpp"

#include <utility>

namespace corvanta_core::store {

namespace {

// The id as last sort key makes the order total, so views that tie on everything else do not swap
// places between calls.
constexpr std::string_view kList =
    "SELECT id, name, filter_json, search_text, source_channel_ids_json, obligation, sort_order, "
    "pinned, icon, created_at, updated_at FROM saved_view ORDER BY pinned DESC, sort_order ASC, "
    "created_at ASC, id ASC";

// `created_at` is bound for the insert but missing from the update list, which is how an existing
// view keeps its first creation time.
constexpr std::string_view kUpsert =
    "INSERT INTO saved_view (id, name, filter_json, search_text, source_channel_ids_json, "
    "obligation, sort_order, pinned, icon, created_at, updated_at) VALUES "
    "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11) ON CONFLICT(id) DO UPDATE SET name = excluded.name, "
    "filter_json = excluded.filter_json, search_text = excluded.search_text, "
    "source_channel_ids_json = excluded.source_channel_ids_json, obligation = "
    "excluded.obligation, sort_order = excluded.sort_order, pinned = excluded.pinned, icon = "
    "excluded.icon, updated_at = excluded.updated_at";

// One cell that cannot be read as its type fails the whole row, and the error is passed on.
DatabaseResult<SavedView> view_from_row(const db::Row& row) {
    auto cells = row.columns<std::string, std::string, std::string, std::string, std::string,
                             std::optional<std::string>, double, bool, std::optional<std::string>,
                             double, double>();
    if (!cells) {
        return std::unexpected(std::move(cells.error()));
    }
    // The names refer to the elements of `cells`, so the moves below empty that tuple rather than
    // copy the strings.
    auto& [id, name, filter_json, search_text, channels, obligation, sort_order, pinned, icon,
           created_at, updated_at] = *cells;
    return SavedView{std::move(id),
                     std::move(name),
                     std::move(filter_json),
                     std::move(search_text),
                     std::move(channels),
                     std::move(obligation),
                     sort_order,
                     pinned,
                     std::move(icon),
                     created_at,
                     updated_at};
}

}  // namespace

SavedViewRepository::SavedViewRepository(std::shared_ptr<Database> db) : db_(std::move(db)) {}

DatabaseResult<std::vector<SavedView>> SavedViewRepository::list() const {
    return db_->with_read_conn(
        [](sqlite::Connection& conn) { return db::query_list(conn, kList, view_from_row); });
}

DatabaseResult<> SavedViewRepository::upsert(const SavedView& v) const {
    auto held = db_->lock_conn();
    auto written = held->execute(kUpsert, v.id, v.name, v.filter_json, v.search_text,
                                 v.source_channel_ids_json, v.obligation, v.sort_order, v.pinned,
                                 v.icon, v.created_at, v.updated_at);
    if (!written) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(written.error())));
    }
    return {};
}

DatabaseResult<> SavedViewRepository::remove(std::string_view id) const {
    auto held = db_->lock_conn();
    // Deleting no row is still a successful statement, so the count is not looked at.
    auto deleted = held->execute("DELETE FROM saved_view WHERE id = ?1", id);
    if (!deleted) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(deleted.error())));
    }
    return {};
}

}  // namespace corvanta_core::store
