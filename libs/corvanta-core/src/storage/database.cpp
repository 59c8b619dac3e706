/*
 * Builds the storage layer's error values and turns them into text. Each factory sets the kind and
 * just the fields that kind uses, and display reads the same fields back, so a change to what a
 * kind carries has to be made in both places. SQLite and cr-sqlite errors are kept whole until
 * display is called.
 */
#include "storage/database.hpp"

namespace corvanta_core::storage::database {

// ---- DatabaseError ----

DatabaseError DatabaseError::open(std::string path, sqlite::SqliteError error) {
    DatabaseError e;
    e.kind = Kind::Open;
    e.path = std::move(path);
    e.sqlite = std::move(error);
    return e;
}

DatabaseError DatabaseError::migration(std::string text) {
    DatabaseError e;
    e.kind = Kind::Migration;
    e.message = std::move(text);
    return e;
}

DatabaseError DatabaseError::from_sqlite(sqlite::SqliteError error) {
    DatabaseError e;
    e.kind = Kind::Sqlite;
    e.sqlite = std::move(error);
    return e;
}

// The text carries no prefix of its own: "category 7" is displayed as "not found: category 7".
DatabaseError DatabaseError::not_found(std::string text) {
    DatabaseError e;
    e.kind = Kind::NotFound;
    e.message = std::move(text);
    return e;
}

DatabaseError DatabaseError::invalid_data(std::string text) {
    DatabaseError e;
    e.kind = Kind::InvalidData;
    e.message = std::move(text);
    return e;
}

DatabaseError DatabaseError::serialization(std::string text) {
    DatabaseError e;
    e.kind = Kind::Serialization;
    e.message = std::move(text);
    return e;
}

// The JSON error is reduced to its text here, so afterwards only the message tells it from other
// serialization errors.
DatabaseError DatabaseError::from_json(const util::json::JsonError& error) {
    return serialization(error.display());
}

DatabaseError DatabaseError::from_crsqlite(crsqlite::CrSqliteError error) {
    DatabaseError e;
    e.kind = Kind::CrSqlite;
    e.crsqlite = std::move(error);
    return e;
}

std::string DatabaseError::display() const {
    switch (kind) {
        case Kind::Open:
            return "failed to open database at " + path + ": " + sqlite.display();
        case Kind::Migration:
            return "migration failed: " + message;
        case Kind::Sqlite:
            return "sqlite error: " + sqlite.display();
        case Kind::NotFound:
            return "not found: " + message;
        case Kind::InvalidData:
            return "invalid data: " + message;
        case Kind::Serialization:
            return "serialisation error: " + message;
        case Kind::CrSqlite:
            // Prefixes nest: a failed registration reads "cr-sqlite: crsql_as_crr('contact')
            // failed: " and then SQLite's text.
            return "cr-sqlite: " + crsqlite.display();
    }
    return message;
}

}  // namespace corvanta_core::storage::database
