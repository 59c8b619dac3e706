/*
 * Loads the extension into a connection, then asks it to turn a fixed list of tables into
 * replicated ones. Loading has to come first and on the same connection, because crsql_as_crr is a
 * function the extension supplies. A failure in either step comes back as one error value that
 * pairs SQLite's error with the path or table concerned.
 */
#include "storage/crsqlite.hpp"

#include <array>

namespace corvanta_core::storage::crsqlite {

namespace {

// Registration order of the replicated tables.
constexpr std::array<std::string_view, 11> kReplicatedTablesInOrder = {
    "activity",      "activity_group", "activity_history", "activity_resource",
    "activity_item", "contact",        "contact_note",     "contact_channel",
    "focus_session", "synced_pref",    "work_log",
};

}  // namespace

CrSqliteError CrSqliteError::load_extension(std::string path, sqlite::SqliteError error) {
    return CrSqliteError{Kind::LoadExtension, std::move(path), std::move(error)};
}

CrSqliteError CrSqliteError::as_crr(std::string table, sqlite::SqliteError error) {
    return CrSqliteError{Kind::AsCrr, std::move(table), std::move(error)};
}

std::string CrSqliteError::display() const {
    switch (kind) {
        case Kind::LoadExtension:
            return "failed to load cr-sqlite extension at " + subject + ": " + sqlite.display();
        case Kind::AsCrr:
            return "crsql_as_crr('" + subject + "') failed: " + sqlite.display();
    }
    // Reached only if kind holds a value outside the enumeration.
    return sqlite.display();
}

std::expected<void, CrSqliteError> load_extension(sqlite::Connection& conn, std::string_view path) {
    if (auto loaded = conn.load_extension(path); !loaded) {
        return std::unexpected(
            CrSqliteError::load_extension(std::string(path), std::move(loaded.error())));
    }
    return {};
}

std::expected<void, CrSqliteError> register_all_crrs(sqlite::Connection& conn) {
    for (std::string_view table : kReplicatedTablesInOrder) {
        // The table name is a fixed text of this module, passed as a parameter.
        auto made = conn.execute("SELECT crsql_as_crr(?1)", table);
        // The first failure ends the loop: if "contact", sixth in the list, fails, five tables
        // have already been through the call and the last five are not tried.
        if (!made) {
            return std::unexpected(
                CrSqliteError::as_crr(std::string(table), std::move(made.error())));
        }
    }
    return {};
}

}  // namespace corvanta_core::storage::crsqlite
