#pragma once

// The open account database: one read-write connection behind a mutex, up to four read-only
// companion connections lent from a pool, a gate for connection and channel lifecycle changes
// and a count of scoped write transactions. Every repository of the core reaches SQLite through
// one shared `Database`.
//
// Lock order (a lock may only be taken while holding locks above it):
//   1. the lifecycle gate (shared or exclusive),
//   2. the write-connection mutex,
//   3. the read-pool mutex (held only to lend or return a connection, never while a read runs).
// A read of the pool never takes the write-connection mutex. A read issued while the same
// thread holds the write connection runs on that connection.
//
// No lock is left held when a callback throws: every lock is a scope guard, and the guards put
// lent connections back and switch "query_only" off on the way out.

#include "base/error.hpp"
#include "base/json.hpp"
#include "sqlite/sqlite.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvanta_core::db {

// The cases of a storage failure of the account database.
enum class DatabaseErrorKind {
    // The file could not be opened: `message` is the path, the cause SQLite's text and `sqlite`
    // its code.
    Open,
    // The schema procedure failed: `message` is the failure's display text.
    Migration,
    // A statement failed: the cause is SQLite's text and `sqlite` its code.
    Sqlite,
    // `message` names what was missing ("message <id>").
    NotFound,
    InvalidData,
    // A JSON reader or writer failed: `message` is its display text.
    Serialization,
    // The replicated-table extension failed: `message` is its display text.
    CrSqlite,
};

// "failed to open database at <path>: <error>", "migration failed: <text>",
// "sqlite error: <error>", "not found: <text>", "invalid data: <text>",
// "serialisation error: <text>" or "cr-sqlite: <text>".
[[nodiscard]] corvanta_base::error::Format error_format(DatabaseErrorKind kind) noexcept;

// The error of every storage operation of the account database.
struct DatabaseError : corvanta_base::error::Error<DatabaseErrorKind, DatabaseErrorKind::Sqlite> {
    // The code of SQLite's failure, for Open and Sqlite.
    sqlite::ResultCode sqlite;

    [[nodiscard]] static DatabaseError open(std::string path, sqlite::SqliteError error);
    [[nodiscard]] static DatabaseError migration(std::string text);
    [[nodiscard]] static DatabaseError from_sqlite(sqlite::SqliteError error);
    [[nodiscard]] static DatabaseError not_found(std::string text);
    [[nodiscard]] static DatabaseError invalid_data(std::string text);
    [[nodiscard]] static DatabaseError serialization(std::string text);
    [[nodiscard]] static DatabaseError from_json(const corvanta_base::json::JsonError& error);
    [[nodiscard]] static DatabaseError cr_sqlite(std::string text);
};

template <class T = void>
using DatabaseResult = std::expected<T, DatabaseError>;

// A reader-writer lock that lets a waiting exclusive holder in before new shared holders
// (glibc's std::shared_mutex prefers readers, so a steady stream of them would starve a writer).
// Not recursive. Meets the SharedMutex requirements, so std::unique_lock and std::shared_lock
// work with it.
class WriterPreferringMutex {
  public:
    WriterPreferringMutex() = default;
    WriterPreferringMutex(const WriterPreferringMutex&) = delete;
    WriterPreferringMutex& operator=(const WriterPreferringMutex&) = delete;

    void lock();
    [[nodiscard]] bool try_lock();
    void unlock();
    void lock_shared();
    [[nodiscard]] bool try_lock_shared();
    void unlock_shared();

  private:
    std::mutex mu_;
    std::condition_variable readers_cv_;
    std::condition_variable writers_cv_;
    std::uint32_t shared_holders_ = 0;
    std::uint32_t waiting_writers_ = 0;
    bool exclusive_held_ = false;
};

class ReadPool;

// Prepares a connection; a failure is SQLite's.
using ConnectionInitialiser =
    std::function<std::expected<void, sqlite::SqliteError>(sqlite::Connection&)>;

// What the layers above add to an open. The database itself knows no schema, SQL function or
// extension: features hand their connection set-up in here.
struct OpenSteps {
    // Run on every connection after its pragmas: the write connection (a failure fails the
    // open as `Sqlite`) and each read-only companion (one that fails is left out of the pool).
    std::vector<ConnectionInitialiser> every_connection;
    // Run once on the write connection after `every_connection` and before the read pool opens,
    // with the extension path (invalid UTF-8 replaced by U+FFFD) when one was given.
    std::function<DatabaseResult<>(sqlite::Connection&, const std::optional<std::string>&)>
        prepare_write_connection;
};

class Database {
  public:
    // Opens (creating when missing) the database file at `path` and sets it up with `steps`;
    // `crsqlite_path` is handed to `steps.prepare_write_connection`.
    [[nodiscard]] static DatabaseResult<std::shared_ptr<Database>> open(
        std::string_view path, std::optional<std::string_view> crsqlite_path,
        const OpenSteps& steps);
    // A fresh, private in-memory database (no read pool).
    [[nodiscard]] static DatabaseResult<std::shared_ptr<Database>> open_in_memory(
        const OpenSteps& steps);
    // Sets up an already open write connection (pragmas, `steps`, read pool) and takes
    // ownership of it; on failure the connection is closed.
    [[nodiscard]] static DatabaseResult<std::shared_ptr<Database>> with_connection(
        sqlite::Connection conn, std::string path, std::optional<std::string> crsqlite_path,
        const OpenSteps& steps);

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // The path exactly as the caller passed it (":memory:" in memory).
    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    [[nodiscard]] const std::optional<std::string>& crsqlite_path() const noexcept {
        return crsqlite_path_;
    }
    // Number of read-only companion connections (0: reads share the write connection).
    [[nodiscard]] std::size_t read_pool_size() const noexcept;
    // True while this thread holds the write connection (reads then run on it).
    [[nodiscard]] bool held_by_this_thread() const noexcept;

    // Exclusive use of the write connection while alive. Not movable: it marks the connection
    // as held by this thread, so that reads issued meanwhile on this thread run on it. Taking
    // it twice on one thread deadlocks.
    class WriteConn {
      public:
        WriteConn(const WriteConn&) = delete;
        WriteConn& operator=(const WriteConn&) = delete;
        ~WriteConn();

        [[nodiscard]] sqlite::Connection& conn() const noexcept { return *conn_; }
        sqlite::Connection* operator->() const noexcept { return conn_; }
        sqlite::Connection& operator*() const noexcept { return *conn_; }

      private:
        friend class Database;
        explicit WriteConn(const Database& db);

        std::unique_lock<std::mutex> lock_;
        sqlite::Connection* conn_;
        const Database* db_;
        WriteConn* previous_;  // the next outer write connection this thread holds
    };

    // Locks the write connection (waits without limit).
    [[nodiscard]] WriteConn lock_conn() const { return WriteConn(*this); }

    // While alive, the reads this thread issues on the database run on one lent read-only
    // connection inside one read transaction: they see one state of the file, and after a
    // commit elsewhere the connection's page cache is dropped and read again once, not at each
    // read. Reads inside this thread's write connection still run there. Holds nothing (reads
    // go where they would) without a pool, inside another snapshot of the same database on
    // this thread, or when BEGIN fails. Not movable; drop it on the thread that took it.
    class ReadSnapshot {
      public:
        ReadSnapshot(const ReadSnapshot&) = delete;
        ReadSnapshot& operator=(const ReadSnapshot&) = delete;
        ~ReadSnapshot();

        // Whether this snapshot holds a connection (false also for a nested one).
        [[nodiscard]] bool holds_connection() const noexcept { return held_ != nullptr; }

      private:
        friend class Database;
        struct Held;
        explicit ReadSnapshot(const Database& db);

        std::unique_ptr<Held> held_;
        const Database* db_;
        ReadSnapshot* previous_ = nullptr;  // the next outer snapshot this thread holds
    };

    [[nodiscard]] ReadSnapshot hold_read_snapshot() const { return ReadSnapshot(*this); }

    // Runs `read(sqlite::Connection&)`, which returns an expected value, on a lent read-only
    // connection; without a pool on the write connection with "query_only" on; on the write
    // connection as it is when this thread already holds it. Returns the read's result
    // unchanged; exceptions pass through after the connection is given back.
    template <class F>
    auto with_read_conn(F&& read) const -> std::invoke_result_t<F&, sqlite::Connection&> {
        using R = std::invoke_result_t<F&, sqlite::Connection&>;
        std::optional<R> result;
        auto run = [&](sqlite::Connection& conn) { result.emplace(std::invoke(read, conn)); };
        run_read(ConnCallback(run));
        return std::move(*result);
    }

    // Runs `body(sqlite::Connection&)`, which returns DatabaseResult<T>, in one "BEGIN DEFERRED"
    // transaction on the write connection: committed when the body succeeds, rolled back when it
    // fails or throws. A failure of BEGIN or COMMIT is returned as `Sqlite`.
    template <class F>
    auto scoped_transaction(F&& body) -> std::invoke_result_t<F&, sqlite::Connection&> {
        using R = std::invoke_result_t<F&, sqlite::Connection&>;
        auto held = lock_conn();
        auto tx = sqlite::Transaction::begin(held.conn());
        if (!tx) {
            return R(std::unexpect, DatabaseError::from_sqlite(std::move(tx.error())));
        }
        scoped_transaction_count_.fetch_add(1, std::memory_order_relaxed);
        R result = std::invoke(body, held.conn());
        if (!result) {
            // Dropping the guard rolls back when a transaction is still open; its own failure
            // is ignored.
            (void)tx->rollback();
            return result;
        }
        if (auto committed = tx->commit(); !committed) {
            return R(std::unexpect, DatabaseError::from_sqlite(std::move(committed.error())));
        }
        return result;
    }

    // Scoped transactions whose BEGIN succeeded since the open (relaxed).
    [[nodiscard]] std::uint64_t scoped_transaction_count() const noexcept {
        return scoped_transaction_count_.load(std::memory_order_relaxed);
    }

    // Guards no data: held shared while a channel's data is written, exclusively around
    // connection and channel lifecycle writes. Take it before the write connection.
    [[nodiscard]] WriterPreferringMutex& lifecycle_gate() const noexcept { return gate_; }

  private:
    // A non-owning reference to a callable of one connection.
    class ConnCallback {
      public:
        template <class F>
        explicit ConnCallback(F& fn) noexcept
            : target_(&fn), call_([](void* target, sqlite::Connection& conn) {
                  (*static_cast<F*>(target))(conn);
              }) {}
        void operator()(sqlite::Connection& conn) const { call_(target_, conn); }

      private:
        void* target_;
        void (*call_)(void*, sqlite::Connection&);
    };

    Database(sqlite::Connection conn, std::string path, std::optional<std::string> crsqlite_path,
             std::unique_ptr<ReadPool> pool);

    void run_read(ConnCallback read) const;
    // The connection of the innermost snapshot of this database this thread holds, if any.
    [[nodiscard]] sqlite::Connection* snapshot_conn() const noexcept;
    [[nodiscard]] std::mutex& checked_conn_mutex() const;

    std::string path_;
    std::optional<std::string> crsqlite_path_;
    mutable std::mutex conn_mu_;
    mutable sqlite::Connection conn_;
    std::unique_ptr<ReadPool> read_pool_;
    mutable WriterPreferringMutex gate_;
    std::atomic<std::uint64_t> scoped_transaction_count_{0};
};

// Sets "query_only" to 1 or 0 on `conn`.
[[nodiscard]] std::expected<void, sqlite::SqliteError> set_query_only(sqlite::Connection& conn,
                                                                      bool on);

}  // namespace corvanta_core::db
