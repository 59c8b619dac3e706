#include "db/database.hpp"

#include "base/logging.hpp"
#include "base/text.hpp"

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <pthread.h>

namespace corvanta_core::db {

namespace {

constexpr std::string_view kDatabaseLogTarget = "corvanta_core::storage::database";

constexpr int kWriteFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int kReadFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr std::size_t kMaxReadConnections = 4;
constexpr std::chrono::milliseconds kBusyTimeout{5000};
constexpr std::string_view kMemoryPath = ":memory:";

// The write connections this thread holds, innermost first (a list through the guards on the
// thread's stack).
thread_local Database::WriteConn* t_held_write_conns = nullptr;
// The read snapshots this thread holds, innermost first (a list through the guards on the
// thread's stack).
thread_local Database::ReadSnapshot* t_read_snapshots = nullptr;

// The WAL is copied back into the database file by a thread of its own, so that a commit does
// not wait for it: the write connection's commit only reports the WAL's length, and past
// kCheckpointPages (SQLite's own automatic threshold) the thread runs a PASSIVE checkpoint on a
// connection of its own, which waits for no reader and no writer.
constexpr int kCheckpointPages = 1000;
// A copy takes the newest frame of each page in the part of the WAL not yet copied. While
// commits keep coming (a first sync writes a few thousand pages every few tenths of a second,
// most of them the same index and full-text pages again: each of its pages of 200 messages puts
// an entry into nearly every leaf of every index keyed by a message id or a sender), the thread
// lets that part grow to this length (224 MiB of 4 KiB pages) before it copies, so that a page
// written by several of those commits reaches the file once, not once a commit. At 32 MiB such
// a copy still took nearly every leaf of those indexes again each time: at 100,000 messages the
// copies wrote 3.9 GB, at 224 MiB 2.0 GB. Once no commit came for kCheckpointQuietSpell, what is
// there is copied at once.
//
// What a gather risks: with "synchronous" NORMAL a commit reaches the disk only with the next
// copy, which syncs the WAL first. A process that ends loses nothing it committed; a power loss
// during a burst loses up to this much of the newest commits, never the file's consistency (the
// WAL's checksums end it at the last whole commit). A burst is a sync's pages, which its next
// pass fetches again.
constexpr int kBurstCheckpointPages = 57344;
constexpr std::chrono::milliseconds kCheckpointQuietSpell{1000};
// A WAL starts again from its beginning only at a write that begins once it is wholly copied
// into the file. Writes that follow each other closer than a checkpoint lasts (its two syncs
// alone take tens of milliseconds on a disk: a first sync's pages, a run of large actions)
// always begin while the thread's copy is under way, and the WAL grows by every commit. Past
// this length (256 MiB of 4 KiB pages: the gathered part and what came during its copy) the
// thread therefore takes the write connection between two transactions, copies what is left
// and starts the WAL again; SQLite cuts the file back to its limit of 64 MiB at the next
// commit. The commit that reached the length does not wait for that; every write that begins
// after it does, however late the thread comes to it (a PASSIVE copy still under way, a
// machine too busy to run it), so the WAL grows past this length by that one commit at most.
constexpr int kHeldCheckpointPages = 65536;
// Only should the thread not get the write connection between two transactions (one holder
// committing again and again), or its copy not start the WAL again (a reader still in it), does
// the writer copy the WAL back itself, at twice the length.
constexpr int kWriterCheckpointPages = 2 * kHeldCheckpointPages;

// How many databases have a held checkpoint due; only while one has, a writer taking a write
// connection looks up whether it has to wait for it.
std::atomic<int> g_held_checkpoints_due{0};

class Checkpointer {
  public:
    // Takes over the checkpoints of `writer` (a file database's write connection, used under
    // `writer_mu`); nothing when the checkpoint connection cannot open or read, which leaves
    // SQLite's automatic checkpoints on.
    static std::unique_ptr<Checkpointer> start(const std::string& path, sqlite::Connection& writer,
                                               std::mutex& writer_mu) {
        auto conn = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI);
        if (!conn) {
            corvanta_base::log::warn(kDatabaseLogTarget,
                                     "checkpoint connection failed to open (the writer keeps "
                                     "checkpointing): " +
                                         conn.error().display());
            return nullptr;
        }
        // A connection learns that the file is in WAL mode from its first read; until then
        // a checkpoint through it does nothing.
        if (auto read = conn->query_one<std::int64_t>("SELECT COUNT(*) FROM sqlite_schema");
            !read) {
            corvanta_base::log::warn(kDatabaseLogTarget,
                                     "checkpoint connection cannot read (the writer keeps "
                                     "checkpointing): " +
                                         read.error().display());
            return nullptr;
        }
        auto checkpointer = std::unique_ptr<Checkpointer>(
            new Checkpointer(std::move(*conn), writer.handle(), writer_mu));
        // Replaces the automatic checkpoint hook.
        sqlite3_wal_hook(writer.handle(), &Checkpointer::on_commit, checkpointer.get());
        return checkpointer;
    }

    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    ~Checkpointer() {
        sqlite3_wal_hook(writer_, nullptr, nullptr);
        {
            std::lock_guard guard(mu_);
            stopping_ = true;
            settle_held();
        }
        wake_.notify_one();
        held_done_.notify_all();
        thread_.join();
    }

    // Whether a held checkpoint is due, that is a write may not begin yet.
    [[nodiscard]] bool held_due() {
        std::lock_guard guard(mu_);
        return held_due_;
    }

    // Until no held checkpoint is due. Never with the write connection held: the thread needs
    // it, and takes nothing else.
    void wait_for_held() {
        std::unique_lock lock(mu_);
        held_done_.wait(lock, [&] { return !held_due_ || stopping_; });
    }

  private:
    Checkpointer(sqlite::Connection conn, sqlite3* writer, std::mutex& writer_mu)
        : conn_(std::move(conn)),
          writer_(writer),
          writer_mu_(writer_mu),
          thread_([this] { run(); }) {}

    // Runs on the writer's thread, which holds the write connection.
    static int on_commit(void* self, sqlite3* db, const char* schema, int pages) {
        if (pages >= kWriterCheckpointPages) {
            // Busy (the thread's checkpoint under way): the next commit tries again.
            (void)sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                            nullptr);
            return SQLITE_OK;
        }
        if (pages >= kCheckpointPages) {
            auto* checkpointer = static_cast<Checkpointer*>(self);
            {
                std::lock_guard guard(checkpointer->mu_);
                checkpointer->due_ = true;
                checkpointer->wal_pages_ = pages;
                ++checkpointer->commits_;
                if (pages >= kHeldCheckpointPages && !checkpointer->held_due_) {
                    checkpointer->held_due_ = true;
                    g_held_checkpoints_due.fetch_add(1, std::memory_order_acq_rel);
                }
            }
            checkpointer->wake_.notify_one();
        }
        return SQLITE_OK;
    }

    // Under mu_: no held checkpoint is due any more.
    void settle_held() {
        if (held_due_) {
            held_due_ = false;
            g_held_checkpoints_due.fetch_sub(1, std::memory_order_acq_rel);
        }
    }

    void run() {
        // Named, so that a profile or the per-thread I/O counters tell its copying apart from
        // the thread that opened the database (best effort: a name refused changes nothing).
        (void)pthread_setname_np(pthread_self(), "corvanta-wal");
        std::unique_lock lock(mu_);
        // The WAL's length when the last copy began; none copied since it started again.
        int copied_to = 0;
        for (;;) {
            wake_.wait(lock, [&] { return due_ || stopping_; });
            // A WAL shorter than at the last copy has started again from its beginning.
            if (wal_pages_ < copied_to) {
                copied_to = 0;
            }
            // Commits that follow each other: the part not yet copied grows first.
            while (!stopping_ && !held_due_ && wal_pages_ - copied_to < kBurstCheckpointPages) {
                const std::uint64_t seen = commits_;
                if (!wake_.wait_for(lock, kCheckpointQuietSpell,
                                    [&] { return stopping_ || held_due_ || commits_ != seen; })) {
                    break;
                }
                if (wal_pages_ < copied_to) {
                    copied_to = 0;
                }
            }
            if (stopping_) {
                return;
            }
            const bool hold_writer = held_due_;
            due_ = false;
            copied_to = wal_pages_;
            lock.unlock();
            if (hold_writer) {
                // No write transaction is open while the write connection is held, so the
                // copy reaches the WAL's end, and RESTART starts the WAL again unless a reader
                // is still in it (then the next write that begins does). No busy handler: a
                // reader is not waited for. The writers waiting for this go on once it ends,
                // whatever it did.
                std::lock_guard writer(writer_mu_);
                (void)sqlite3_wal_checkpoint_v2(conn_.handle(), nullptr, SQLITE_CHECKPOINT_RESTART,
                                                nullptr, nullptr);
                lock.lock();
                settle_held();
                lock.unlock();
                held_done_.notify_all();
            } else {
                // Busy (another checkpoint under way) or failed: the next long commit asks
                // again.
                (void)sqlite3_wal_checkpoint_v2(conn_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                                nullptr, nullptr);
            }
            lock.lock();
        }
    }

    sqlite::Connection conn_;
    sqlite3* writer_;
    std::mutex& writer_mu_;
    std::mutex mu_;
    std::condition_variable wake_;
    std::condition_variable held_done_;
    bool due_ = false;
    bool held_due_ = false;
    bool stopping_ = false;
    // The WAL's length at the last commit that reached kCheckpointPages, and how many such
    // commits there were.
    int wal_pages_ = 0;
    std::uint64_t commits_ = 0;
    std::thread thread_;
};

// The checkpointer of each open file database, by its database.
std::mutex g_checkpointers_mu;
std::map<const Database*, std::unique_ptr<Checkpointer>> g_checkpointers;

// `db`'s checkpointer while a held checkpoint is due anywhere, else nullptr.
Checkpointer* checkpointer_with_held_due(const Database& db) {
    if (g_held_checkpoints_due.load(std::memory_order_acquire) == 0) {
        return nullptr;
    }
    std::lock_guard guard(g_checkpointers_mu);
    const auto it = g_checkpointers.find(&db);
    return it != g_checkpointers.end() ? it->second.get() : nullptr;
}

// Locks `db`'s write connection (`lock` over its mutex) once no held checkpoint of its WAL is
// due. Checked with the connection held, so that a writer that was already waiting for it when
// the checkpoint fell due lets it go again too. The database, and with it its checkpointer,
// outlives every guard of its write connection.
void lock_write_connection(const Database& db, std::unique_lock<std::mutex>& lock) {
    for (;;) {
        lock.lock();
        Checkpointer* checkpointer = checkpointer_with_held_due(db);
        if (checkpointer == nullptr || !checkpointer->held_due()) {
            return;
        }
        lock.unlock();
        checkpointer->wait_for_held();
    }
}

// Failures of the first statement that mean the file is no database we can use.
bool is_open_failure(const sqlite::SqliteError& error) noexcept {
    const int code = error.primary_code();
    return code == SQLITE_NOTADB || code == SQLITE_CANTOPEN || code == SQLITE_PERM ||
           code == SQLITE_AUTH;
}

}  // namespace

// ---- DatabaseError ----

corvanta_base::error::Format error_format(DatabaseErrorKind kind) noexcept {
    using corvanta_base::error::prefixed;
    using corvanta_base::error::with_cause;
    switch (kind) {
        case DatabaseErrorKind::Open:
            return with_cause("failed to open database at ", ": ");
        case DatabaseErrorKind::Migration:
            return prefixed("migration failed: ");
        case DatabaseErrorKind::Sqlite:
            return with_cause("sqlite error: ");
        case DatabaseErrorKind::NotFound:
            return prefixed("not found: ");
        case DatabaseErrorKind::InvalidData:
            return prefixed("invalid data: ");
        case DatabaseErrorKind::Serialization:
            return prefixed("serialisation error: ");
        case DatabaseErrorKind::CrSqlite:
            return prefixed("cr-sqlite: ");
    }
    return corvanta_base::error::kPlain;
}

DatabaseError DatabaseError::open(std::string path, sqlite::SqliteError error) {
    return DatabaseError{{Kind::Open, std::move(path), error.display()}, error.result_code()};
}

DatabaseError DatabaseError::migration(std::string text) {
    return DatabaseError{{Kind::Migration, std::move(text)}};
}

DatabaseError DatabaseError::from_sqlite(sqlite::SqliteError error) {
    return DatabaseError{{Kind::Sqlite, {}, error.display()}, error.result_code()};
}

DatabaseError DatabaseError::not_found(std::string text) {
    return DatabaseError{{Kind::NotFound, std::move(text)}};
}

DatabaseError DatabaseError::invalid_data(std::string text) {
    return DatabaseError{{Kind::InvalidData, std::move(text)}};
}

DatabaseError DatabaseError::serialization(std::string text) {
    return DatabaseError{{Kind::Serialization, std::move(text)}};
}

DatabaseError DatabaseError::from_json(const corvanta_base::json::JsonError& error) {
    return serialization(error.display());
}

DatabaseError DatabaseError::cr_sqlite(std::string text) {
    return DatabaseError{{Kind::CrSqlite, std::move(text)}};
}

// ---- WriterPreferringMutex ----

void WriterPreferringMutex::lock() {
    std::unique_lock guard(mu_);
    ++waiting_writers_;
    writers_cv_.wait(guard, [&] { return !exclusive_held_ && shared_holders_ == 0; });
    --waiting_writers_;
    exclusive_held_ = true;
}

bool WriterPreferringMutex::try_lock() {
    std::lock_guard guard(mu_);
    if (exclusive_held_ || shared_holders_ != 0) {
        return false;
    }
    exclusive_held_ = true;
    return true;
}

void WriterPreferringMutex::unlock() {
    std::lock_guard guard(mu_);
    exclusive_held_ = false;
    if (waiting_writers_ != 0) {
        writers_cv_.notify_one();
    } else {
        readers_cv_.notify_all();
    }
}

void WriterPreferringMutex::lock_shared() {
    std::unique_lock guard(mu_);
    readers_cv_.wait(guard, [&] { return !exclusive_held_ && waiting_writers_ == 0; });
    ++shared_holders_;
}

bool WriterPreferringMutex::try_lock_shared() {
    std::lock_guard guard(mu_);
    if (exclusive_held_ || waiting_writers_ != 0) {
        return false;
    }
    ++shared_holders_;
    return true;
}

void WriterPreferringMutex::unlock_shared() {
    std::lock_guard guard(mu_);
    --shared_holders_;
    if (shared_holders_ == 0 && waiting_writers_ != 0) {
        writers_cv_.notify_one();
    }
}

// ---- ReadPool ----

class PooledConn;

// Idle read-only connections used as a stack: the connection returned last is lent first.
class ReadPool {
  public:
    explicit ReadPool(std::vector<sqlite::Connection> connections)
        : idle_(std::move(connections)), size_(idle_.size()) {}

    // Waits without limit for an idle connection.
    PooledConn checkout();
    [[nodiscard]] std::size_t size() const noexcept { return size_; }

  private:
    friend class PooledConn;
    void give_back(sqlite::Connection conn) noexcept;

    std::mutex mu_;
    std::condition_variable returned_;
    std::vector<sqlite::Connection> idle_;
    const std::size_t size_;
};

// A lent read connection; dropping it (also while unwinding) gives the connection back.
class PooledConn {
  public:
    PooledConn(ReadPool& pool, sqlite::Connection conn) noexcept
        : pool_(pool), conn_(std::move(conn)) {}
    PooledConn(const PooledConn&) = delete;
    PooledConn& operator=(const PooledConn&) = delete;
    ~PooledConn() { pool_.give_back(std::move(conn_)); }

    [[nodiscard]] sqlite::Connection& conn() noexcept { return conn_; }

  private:
    ReadPool& pool_;
    sqlite::Connection conn_;
};

PooledConn ReadPool::checkout() {
    std::unique_lock guard(mu_);
    returned_.wait(guard, [&] { return !idle_.empty(); });
    sqlite::Connection conn = std::move(idle_.back());
    idle_.pop_back();
    return PooledConn(*this, std::move(conn));
}

void ReadPool::give_back(sqlite::Connection conn) noexcept {
    {
        std::lock_guard guard(mu_);
        // The pool reserved room for every connection it lends, so this does not allocate.
        idle_.push_back(std::move(conn));
    }
    returned_.notify_one();
}

namespace {

// Switches "query_only" off again on the write connection when dropped (failures ignored).
class QueryOnlyOff {
  public:
    explicit QueryOnlyOff(sqlite::Connection& conn) noexcept : conn_(conn) {}
    QueryOnlyOff(const QueryOnlyOff&) = delete;
    QueryOnlyOff& operator=(const QueryOnlyOff&) = delete;
    ~QueryOnlyOff() { (void)set_query_only(conn_, false); }

  private:
    sqlite::Connection& conn_;
};

DatabaseResult<> configure_write_connection(sqlite::Connection& conn, const std::string& path,
                                            const OpenSteps& steps) {
    if (conn.is_read_only()) {
        // SQLite falls back to read-only when the file cannot be written; the account
        // database must be writable.
        return std::unexpected(
            DatabaseError::open(path, sqlite::SqliteError::from_code(SQLITE_READONLY)));
    }
    // Set before the first statement too: the probe and the pragmas below wait for a lock
    // another connection of the file holds a moment, rather than failing at once as busy.
    if (auto ok = conn.set_busy_timeout(kBusyTimeout); !ok) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(ok.error())));
    }
    // The first statement reads the file header: a file that is no database fails here.
    auto fresh =
        conn.query_one<bool>("SELECT NOT EXISTS(SELECT 1 FROM sqlite_schema WHERE type = 'table')");
    if (!fresh) {
        if (is_open_failure(fresh.error())) {
            return std::unexpected(DatabaseError::open(path, std::move(fresh.error())));
        }
        return std::unexpected(DatabaseError::from_sqlite(std::move(fresh.error())));
    }
    auto pragma = [&](std::string_view name, std::string_view value) -> DatabaseResult<> {
        if (auto ok = conn.pragma_update(name, value); !ok) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(ok.error())));
        }
        return {};
    };
    // Only before the first table exists; an existing file keeps its mode.
    if (*fresh) {
        if (auto ok = pragma("auto_vacuum", "INCREMENTAL"); !ok) {
            return ok;
        }
    }
    for (auto [name, value] : {std::pair<std::string_view, std::string_view>{"journal_mode", "WAL"},
                               {"synchronous", "NORMAL"},
                               {"foreign_keys", "ON"}}) {
        if (auto ok = pragma(name, value); !ok) {
            return ok;
        }
    }
    if (auto ok = conn.set_busy_timeout(kBusyTimeout); !ok) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(ok.error())));
    }
    for (auto [name, value] : {std::pair<std::string_view, std::string_view>{"cache_size", "-8000"},
                               {"mmap_size", "268435456"},
                               {"journal_size_limit", "67108864"},
                               // Every write to a table with triggers inside a transaction
                               // keeps a statement journal; past 64 KiB it would go to a temp
                               // file on each statement.
                               {"temp_store", "MEMORY"}}) {
        if (auto ok = pragma(name, value); !ok) {
            return ok;
        }
    }
    for (const auto& initialise : steps.every_connection) {
        if (auto ok = initialise(conn); !ok) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(ok.error())));
        }
    }
    return {};
}

std::unique_ptr<ReadPool> open_read_pool(const std::string& path, const OpenSteps& steps) {
    if (corvanta_base::text::repair_utf8(path) == kMemoryPath) {
        return nullptr;
    }
    std::vector<sqlite::Connection> connections;
    connections.reserve(kMaxReadConnections);
    while (connections.size() < kMaxReadConnections) {
        auto conn = sqlite::Connection::open(path, kReadFlags);
        if (!conn) {
            corvanta_base::log::warn(
                kDatabaseLogTarget,
                "read-only companion connection failed to open: " + conn.error().display());
            break;
        }
        std::expected<void, sqlite::SqliteError> configured = conn->set_busy_timeout(kBusyTimeout);
        // Reads copy pages into their own cache rather than map the file. After any commit of
        // the writer a reader starts its next transaction from an empty cache either way, and a
        // mapped reader then also unmaps the whole file and takes a page fault for every page
        // it touches again, which costs more than reading the page (a first sync commits a page
        // of messages every few tenths of a second). The cache holds an account-wide search's
        // pages (its matched messages, their threads and conversations) at 100k messages, so
        // that reads repeated while nothing is written stay in memory as mapped ones did.
        if (configured) {
            configured = conn->pragma_update("cache_size", "-16000");
        }
        if (configured) {
            configured = conn->pragma_update("mmap_size", "0");
        }
        if (!configured) {
            corvanta_base::log::warn(
                kDatabaseLogTarget,
                "read connection pragmas failed (continuing): " + configured.error().display());
        }
        // A connection without the functions the features register cannot serve their reads.
        bool initialised = true;
        for (const auto& initialise : steps.every_connection) {
            if (auto ok = initialise(*conn); !ok) {
                corvanta_base::log::warn(
                    kDatabaseLogTarget,
                    "read connection left out, its set-up failed: " + ok.error().display());
                initialised = false;
                break;
            }
        }
        if (!initialised) {
            break;
        }
        connections.push_back(std::move(*conn));
    }
    if (connections.empty()) {
        corvanta_base::log::warn(
            kDatabaseLogTarget,
            "no read-only companion connection could open — reads will share the write "
            "connection");
        return nullptr;
    }
    return std::make_unique<ReadPool>(std::move(connections));
}

}  // namespace

std::expected<void, sqlite::SqliteError> set_query_only(sqlite::Connection& conn, bool on) {
    return conn.pragma_update("query_only", on ? "1" : "0");
}

// ---- Database ----

DatabaseResult<std::shared_ptr<Database>> Database::open(
    std::string_view path, std::optional<std::string_view> crsqlite_path, const OpenSteps& steps) {
    auto conn = sqlite::Connection::open(path, kWriteFlags);
    if (!conn) {
        return std::unexpected(DatabaseError::open(std::string(path), std::move(conn.error())));
    }
    std::optional<std::string> crsqlite;
    if (crsqlite_path) {
        crsqlite.emplace(*crsqlite_path);
    }
    return with_connection(std::move(*conn), std::string(path), std::move(crsqlite), steps);
}

DatabaseResult<std::shared_ptr<Database>> Database::open_in_memory(const OpenSteps& steps) {
    auto conn = sqlite::Connection::open(kMemoryPath, kWriteFlags);
    if (!conn) {
        return std::unexpected(
            DatabaseError::open(std::string(kMemoryPath), std::move(conn.error())));
    }
    return with_connection(std::move(*conn), std::string(kMemoryPath), std::nullopt, steps);
}

DatabaseResult<std::shared_ptr<Database>> Database::with_connection(
    sqlite::Connection conn, std::string path, std::optional<std::string> crsqlite_path,
    const OpenSteps& steps) {
    if (auto ok = configure_write_connection(conn, path, steps); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    if (steps.prepare_write_connection) {
        std::optional<std::string> extension;
        if (crsqlite_path) {
            extension = corvanta_base::text::repair_utf8(*crsqlite_path);
        }
        if (auto ok = steps.prepare_write_connection(conn, extension); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
    }
    std::unique_ptr<ReadPool> pool = open_read_pool(path, steps);
    const bool in_memory = corvanta_base::text::repair_utf8(path) == kMemoryPath;
    std::shared_ptr<Database> db(
        new Database(std::move(conn), std::move(path), std::move(crsqlite_path), std::move(pool)));
    // Like the read connections, the checkpoint's connection opens the file by its path.
    if (!in_memory && db->read_pool_) {
        if (auto checkpointer = Checkpointer::start(db->path_, db->conn_, db->conn_mu_)) {
            std::lock_guard guard(g_checkpointers_mu);
            g_checkpointers[db.get()] = std::move(checkpointer);
        }
    }
    return db;
}

Database::Database(sqlite::Connection conn, std::string path,
                   std::optional<std::string> crsqlite_path, std::unique_ptr<ReadPool> pool)
    : path_(std::move(path)),
      crsqlite_path_(std::move(crsqlite_path)),
      conn_(std::move(conn)),
      read_pool_(std::move(pool)) {}

// The checkpointer stops (and its connection closes) first; the read connections close before
// the write connection (members are destroyed in reverse), which as the last one checkpoints.
Database::~Database() {
    std::unique_ptr<Checkpointer> checkpointer;
    {
        std::lock_guard guard(g_checkpointers_mu);
        if (const auto it = g_checkpointers.find(this); it != g_checkpointers.end()) {
            checkpointer = std::move(it->second);
            g_checkpointers.erase(it);
        }
    }
}

std::size_t Database::read_pool_size() const noexcept {
    return read_pool_ ? read_pool_->size() : 0;
}

bool Database::held_by_this_thread() const noexcept {
    for (const WriteConn* held = t_held_write_conns; held != nullptr; held = held->previous_) {
        if (held->db_ == this) {
            return true;
        }
    }
    return false;
}

std::mutex& Database::checked_conn_mutex() const {
    // Taking the write connection twice on one thread would wait for itself forever.
    assert(!held_by_this_thread());
    return conn_mu_;
}

Database::WriteConn::WriteConn(const Database& db)
    : lock_(db.checked_conn_mutex(), std::defer_lock),
      conn_(&db.conn_),
      db_(&db),
      previous_(t_held_write_conns) {
    lock_write_connection(db, lock_);
    t_held_write_conns = this;
}

Database::WriteConn::~WriteConn() {
    // Unlink this guard (normally the innermost one) before the mutex is released.
    WriteConn** link = &t_held_write_conns;
    while (*link != nullptr && *link != this) {
        link = &(*link)->previous_;
    }
    if (*link == this) {
        *link = previous_;
    }
    lock_.unlock();
}

// The lent connection and its open read transaction (dropped first, which rolls it back when
// the COMMIT did not end it).
struct Database::ReadSnapshot::Held {
    explicit Held(ReadPool& pool) : lent(pool.checkout()) {}
    PooledConn lent;
    std::optional<sqlite::Transaction> transaction;
};

Database::ReadSnapshot::ReadSnapshot(const Database& db) : db_(&db) {
    if (!db.read_pool_ || db.snapshot_conn() != nullptr) {
        return;
    }
    auto held = std::make_unique<Held>(*db.read_pool_);
    // Deferred: the read transaction starts at the first read and lasts until COMMIT.
    auto begun = sqlite::Transaction::begin(held->lent.conn());
    if (!begun) {
        corvanta_base::log::warn(
            kDatabaseLogTarget,
            "read snapshot not taken, its reads run one by one: " + begun.error().display());
        return;
    }
    held->transaction.emplace(std::move(*begun));
    held_ = std::move(held);
    previous_ = t_read_snapshots;
    t_read_snapshots = this;
}

Database::ReadSnapshot::~ReadSnapshot() {
    if (!held_) {
        return;
    }
    ReadSnapshot** link = &t_read_snapshots;
    while (*link != nullptr && *link != this) {
        link = &(*link)->previous_;
    }
    if (*link == this) {
        *link = previous_;
    }
    // Nothing was written: ending the transaction only lets the connection see later commits.
    (void)held_->transaction->commit();
}

sqlite::Connection* Database::snapshot_conn() const noexcept {
    for (ReadSnapshot* held = t_read_snapshots; held != nullptr; held = held->previous_) {
        if (held->db_ == this) {
            return &held->held_->lent.conn();
        }
    }
    return nullptr;
}

void Database::run_read(ConnCallback read) const {
    if (held_by_this_thread()) {
        // A read issued inside this thread's write runs on the held write connection, and sees
        // what the write's triggers deferred to its commit. A failure leaves the read to see
        // the state before that work; the commit runs it again and fails with it.
        (void)conn_.run_before_commit();
        read(conn_);
        return;
    }
    if (sqlite::Connection* snapshot = snapshot_conn()) {
        read(*snapshot);
        return;
    }
    if (read_pool_) {
        PooledConn lent = read_pool_->checkout();
        read(lent.conn());
        return;
    }
    auto held = lock_conn();
    // A failure only means the read is not protected against writing; it still runs.
    (void)set_query_only(held.conn(), true);
    QueryOnlyOff restore(held.conn());
    read(held.conn());
}

}  // namespace corvanta_core::db
