#include "sqlite/fts5.hpp"

#include <string>

namespace corvanta_core::sqlite::fts5 {

namespace {

struct Tokenizer;

// The registration interface that "SELECT fts5(?1)" hands out through a bound pointer.
struct Api {
    int iVersion;
    int (*xCreateTokenizer)(Api*, const char*, void*, Tokenizer*, void (*)(void*));
    int (*xFindTokenizer)(Api*, const char*, void**, Tokenizer*);
    int (*xCreateFunction)(Api*, const char*, void*, AuxFunction, void (*)(void*));
};

}  // namespace

std::expected<void, SqliteError> create_function(Connection& conn, std::string_view name,
                                                 AuxFunction fn, void* user_data,
                                                 void (*destroy)(void*)) {
    if (name.empty() || name.find('\0') != std::string_view::npos) {
        return std::unexpected(
            SqliteError::usage("FTS5 function name is empty or contains a NUL byte"));
    }
    auto statement = conn.prepare("SELECT fts5(?1)");
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    Api* api = nullptr;
    sqlite3_stmt* stmt = statement->handle();
    const int bound =
        sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    if (bound != SQLITE_OK) {
        return std::unexpected(SqliteError::from_db(conn.handle(), bound));
    }
    const int stepped = sqlite3_step(stmt);
    if (stepped != SQLITE_ROW && stepped != SQLITE_DONE) {
        return std::unexpected(SqliteError::from_db(conn.handle(), stepped));
    }
    if (api == nullptr || api->iVersion < 2) {
        return std::unexpected(SqliteError::sqlite(SQLITE_ERROR, "FTS5 is not available"));
    }
    const std::string owned(name);
    const int rc = api->xCreateFunction(api, owned.c_str(), user_data, fn, destroy);
    if (rc != SQLITE_OK) {
        return std::unexpected(SqliteError::from_db(conn.handle(), rc));
    }
    return {};
}

}  // namespace corvanta_core::sqlite::fts5
