// Entry point of libcrsqlite.so. sqlite3_load_extension derives the name sqlite3_crsqlite_init
// from the file name; every connection that loads the library gets its own state.

#include "functions.hpp"

SQLITE_EXTENSION_INIT1

namespace crsqlite {
namespace {

int on_commit(void* arg) {
    static_cast<Connection*>(arg)->end_transaction(false);
    return 0;
}

void on_rollback(void* arg) {
    static_cast<Connection*>(arg)->end_transaction(true);
}

int init(sqlite3* db, char** err) {
    auto conn = std::make_shared<Connection>(db);
    int rc = register_functions(db, conn);
    if (rc == SQLITE_OK) {
        rc = register_changes_module(db, conn);
    }
    if (rc != SQLITE_OK) {
        *err = sqlite3_mprintf("crsqlite: registration failed: %s", sqlite3_errmsg(db));
        return rc;
    }
    // Connect crsql_changes now: its disconnect, which SQLite runs first when the connection
    // closes, finalizes the statements the extension caches, so that the close can succeed.
    sqlite3_stmt* probe = nullptr;
    rc = sqlite3_prepare_v2(db, "SELECT 1 FROM crsql_changes", -1, &probe, nullptr);
    sqlite3_finalize(probe);
    if (rc != SQLITE_OK) {
        *err = sqlite3_mprintf("crsqlite: %s", sqlite3_errmsg(db));
        return rc;
    }
    // The commit and rollback hooks end the version of the transaction in progress, so the
    // extension owns both hooks of the connection. The state lives as long as the functions and
    // the module that hold it (until the close); the hooks are never called after that.
    sqlite3_commit_hook(db, on_commit, conn.get());
    sqlite3_rollback_hook(db, on_rollback, conn.get());
    return SQLITE_OK;
}

}  // namespace
}  // namespace crsqlite

extern "C" __attribute__((visibility("default"))) int sqlite3_crsqlite_init(
    sqlite3* db, char** err, const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    try {
        return crsqlite::init(db, err);
    } catch (...) {
        *err = sqlite3_mprintf("crsqlite: initialisation failed");
        return SQLITE_ERROR;
    }
}
