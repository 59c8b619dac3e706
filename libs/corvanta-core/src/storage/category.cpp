#include "storage/category.hpp"

#include "storage/row.hpp"

#include <utility>

namespace corvanta_core::storage::category {

namespace {

constexpr std::string_view kColumns = "id, name, slug, description, created_at";
constexpr std::string_view kListAllSql =
    "SELECT id, name, slug, description, created_at FROM category ORDER BY name ASC, id ASC";
constexpr std::string_view kListSlugSql =
    "SELECT id, name, slug, description, created_at FROM category WHERE slug = ?1 ORDER BY "
    "name ASC, id ASC";
constexpr std::string_view kUpsertSql =
    "INSERT INTO category (id, name, slug, description, created_at) VALUES (?1,?2,?3,?4,?5) "
    "ON CONFLICT(id) DO UPDATE SET name = excluded.name, slug = excluded.slug, description = "
    "excluded.description, created_at = excluded.created_at";
constexpr std::string_view kDeleteSql = "DELETE FROM category WHERE id = ?1";

DatabaseResult<Category> record_from_row(const row::Row& r) {
    auto cols =
        r.columns<std::string, std::string, std::string, std::optional<std::string>, double>();
    if (!cols) {
        return std::unexpected(std::move(cols.error()));
    }
    auto& [id, name, slug, description, created_at] = *cols;
    return Category{std::move(id), std::move(name), std::move(slug), std::move(description),
                    created_at};
}

DatabaseResult<std::vector<Category>> list_in(const Database& database,
                                              const CategoryFilter& filter) {
    return database.with_read_conn([&](sqlite::Connection& conn) {
        if (filter.slug) {
            return row::query_list(conn, kListSlugSql, record_from_row, *filter.slug);
        }
        return row::query_list(conn, kListAllSql, record_from_row);
    });
}

}  // namespace

CategoryRepository::CategoryRepository(std::shared_ptr<Database> database)
    : database_(database),
      table_([database](const CategoryFilter& filter) { return list_in(*database, filter); }) {}

DatabaseResult<std::vector<Category>> CategoryRepository::list(const CategoryFilter& filter) const {
    return list_in(*database_, filter);
}

DatabaseResult<Category> CategoryRepository::get(std::string_view id) const {
    return database_->with_read_conn([&](sqlite::Connection& conn) {
        return row::get_by_id(conn, "category", kColumns, id, record_from_row);
    });
}

DatabaseResult<> CategoryRepository::upsert(const Category& c) const {
    {
        auto held = database_->lock_conn();
        auto done = held->execute(kUpsertSql, c.id, c.name, c.slug, c.description, c.created_at);
        if (!done) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(done.error())));
        }
    }
    return table_.refresh();
}

DatabaseResult<> CategoryRepository::remove(std::string_view id) const {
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

DatabaseResult<observable::Subscription> CategoryRepository::observe(
    CategoryFilter filter, std::shared_ptr<CategoryObserver> observer) const {
    return table_.observe(std::move(filter), std::move(observer));
}

DatabaseResult<> CategoryRepository::refresh() const {
    return table_.refresh();
}

observable::BatchGuard CategoryRepository::begin_batch() const {
    return table_.begin_batch();
}

}  // namespace corvanta_core::storage::category
