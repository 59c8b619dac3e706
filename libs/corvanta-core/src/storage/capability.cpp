#include "storage/capability.hpp"

namespace corvanta_core::storage::capability {

namespace {

constexpr std::string_view kListAllSql =
    "SELECT id, name, slug, description, created_at FROM capability ORDER BY name ASC, id ASC";
constexpr std::string_view kListSlugSql =
    "SELECT id, name, slug, description, created_at FROM capability WHERE slug = ?1 ORDER BY "
    "name ASC, id ASC";
constexpr std::string_view kUpsertSql =
    "INSERT INTO capability (id, name, slug, description, created_at) VALUES (?1,?2,?3,?4,?5) "
    "ON CONFLICT(id) DO UPDATE SET name = excluded.name, slug = excluded.slug, description = "
    "excluded.description, created_at = excluded.created_at";

}  // namespace

DatabaseResult<std::vector<Capability>> CapabilityTable::list(sqlite::Connection& conn,
                                                              const CapabilityFilter& filter) {
    return records::list_by_key(conn, filter.slug, kListAllSql, kListSlugSql, from_row);
}

DatabaseResult<> CapabilityTable::upsert(const Database& database, const Capability& c) {
    return records::run(database, kUpsertSql, c.id, c.name, c.slug, c.description, c.created_at);
}

}  // namespace corvanta_core::storage::capability
