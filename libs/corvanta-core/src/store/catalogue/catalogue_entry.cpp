#include "store/catalogue/catalogue_entry.hpp"

namespace corvanta_core::store {

EntrySql entry_sql(std::string_view table) {
    const std::string name(table);
    return EntrySql{
        "SELECT id, name, slug, description, created_at FROM " + name +
            " ORDER BY name ASC, id ASC",
        "SELECT id, name, slug, description, created_at FROM " + name +
            " WHERE slug = ?1 ORDER BY name ASC, id ASC",
        "INSERT INTO " + name +
            " (id, name, slug, description, created_at) VALUES (?1,?2,?3,?4,?5) ON CONFLICT(id) DO "
            "UPDATE SET name = excluded.name, slug = excluded.slug, description = "
            "excluded.description, created_at = excluded.created_at",
    };
}

}  // namespace corvanta_core::store
