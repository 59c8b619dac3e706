#include "storage/capability.hpp"

#include "storage/row.hpp"

#include <utility>

namespace corvanta_core::storage::capability {

namespace {

constexpr std::string_view kColumns = "id, name, slug, description, created_at";
constexpr std::string_view kListAllSql =
    "SELECT id, name, slug, description, created_at FROM capability ORDER BY name ASC, id ASC";
constexpr std::string_view kListSlugSql =
    "SELECT id, name, slug, description, created_at FROM capability WHERE slug = ?1 ORDER BY "
    "name ASC, id ASC";
constexpr std::string_view kUpsertSql =
    "INSERT INTO capability (id, name, slug, description, created_at) VALUES (?1,?2,?3,?4,?5) "
    "ON CONFLICT(id) DO UPDATE SET name = excluded.name, slug = excluded.slug, description = "
    "excluded.description, created_at = excluded.created_at";
constexpr std::string_view kDeleteSql = "DELETE FROM capability WHERE id = ?1";

DatabaseResult<Capability> record_from_row(const row::Row& r) {
    auto cols =
        r.columns<std::string, std::string, std::string, std::optional<std::string>, double>();
    if (!cols) {
        return std::unexpected(std::move(cols.error()));
    }
    auto& [id, name, slug, description, created_at] = *cols;
    return Capability{std::move(id), std::move(name), std::move(slug), std::move(description),
                      created_at};
}

DatabaseResult<std::vector<Capability>> list_in(const Database& database,
                                                const CapabilityFilter& filter) {
    return database.with_read_conn([&](sqlite::Connection& conn) {
        if (filter.slug) {
            return row::query_list(conn, kListSlugSql, record_from_row, *filter.slug);
        }
        return row::query_list(conn, kListAllSql, record_from_row);
    });
}

}  // namespace

CapabilityRepository::CapabilityRepository(std::shared_ptr<Database> database)
    : database_(database),
      table_([database](const CapabilityFilter& filter) { return list_in(*database, filter); }) {}

DatabaseResult<std::vector<Capability>> CapabilityRepository::list(
    const CapabilityFilter& filter) const {
    return list_in(*database_, filter);
}

DatabaseResult<Capability> CapabilityRepository::get(std::string_view id) const {
    return database_->with_read_conn([&](sqlite::Connection& conn) {
        return row::get_by_id(conn, "capability", kColumns, id, record_from_row);
    });
}

DatabaseResult<> CapabilityRepository::upsert(const Capability& c) const {
    {
        auto held = database_->lock_conn();
        auto done = held->execute(kUpsertSql, c.id, c.name, c.slug, c.description, c.created_at);
        if (!done) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(done.error())));
        }
    }
    return table_.refresh();
}

DatabaseResult<> CapabilityRepository::remove(std::string_view id) const {
    std::int64_t removed = 0;
    {
        auto held = database_->lock_conn();
        auto done = held->execute(kDeleteSql, id);
        if (!done) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(done.error())));
        }
        removed = *done;
    }
    if (removed == 0) {
        return {};
    }
    return table_.refresh();
}

DatabaseResult<observable::Subscription> CapabilityRepository::observe(
    CapabilityFilter filter, std::shared_ptr<CapabilityObserver> observer) const {
    return table_.observe(std::move(filter), std::move(observer));
}

DatabaseResult<> CapabilityRepository::refresh() const {
    return table_.refresh();
}

observable::BatchGuard CapabilityRepository::begin_batch() const {
    return table_.begin_batch();
}

}  // namespace corvanta_core::storage::capability
