#include "corvanta/replicated_state.hpp"

#include "api/record_access.hpp"
#include "db/database.hpp"
#include "replication/start_over.hpp"
#include "schema/sql_functions.hpp"
#include "sqlite/sqlite.hpp"

#include <chrono>
#include <string>
#include <utility>

namespace corvanta_core {

StorageResult<> reset_replicated_state(std::string_view path) {
    constexpr std::chrono::milliseconds kBusyTimeout{5000};
    const auto failed = [](sqlite::SqliteError error) {
        return std::unexpected(
            api::to_core_error(db::DatabaseError::from_sqlite(std::move(error))));
    };
    // Without the extension: nothing on this connection can record a change.
    auto conn = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!conn) {
        return std::unexpected(api::to_core_error(
            db::DatabaseError::open(std::string(path), std::move(conn.error()))));
    }
    if (auto ok = conn->set_busy_timeout(kBusyTimeout); !ok) {
        return failed(std::move(ok.error()));
    }
    // The other triggers of the replicated tables may call the account database's functions.
    if (auto ok = schema::register_sql_functions(*conn); !ok) {
        return failed(std::move(ok.error()));
    }
    auto tx = sqlite::Transaction::begin(*conn, sqlite::Transaction::Mode::Immediate);
    if (!tx) {
        return failed(std::move(tx.error()));
    }
    if (auto ok = replication::forget_replicated_state(*conn); !ok) {
        return failed(std::move(ok.error()));
    }
    if (auto ok = tx->commit(); !ok) {
        return failed(std::move(ok.error()));
    }
    return {};
}

}  // namespace corvanta_core
