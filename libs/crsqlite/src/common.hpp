// Shared plumbing of the replicated-table extension: the SQLite API table of a loadable
// extension, the error type, owned copies of SQLite values and a pool of prepared statements.
#pragma once

#include <sqlite3ext.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

SQLITE_EXTENSION_INIT3

namespace crsqlite {

struct Error {
    enum class Kind {
        Sqlite,    // a statement of the extension failed
        Invalid,   // input that the extension refuses (peer change, table shape, value)
        Internal,  // a broken invariant or an exception caught at a callback
    };
    Kind kind = Kind::Sqlite;
    int code = SQLITE_ERROR;
    std::string message;

    [[nodiscard]] const std::string& display() const { return message; }
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// Largest TEXT or BLOB value, and largest packed key, a replicated table carries: 4 MiB
// (4,194,304 bytes), the frame bound of the sync wire format. A local write of a larger value
// into a replicated column fails, and so does a change from a peer that brings one.
inline constexpr std::size_t kMaxValueBytes = std::size_t{4} * 1024 * 1024;

// Largest col_version, db_version, causal length or sequence number taken from a peer (2^62).
// No real count comes near it, and it stays far enough below the end of the 64-bit range that
// the increments of local writes never overflow.
inline constexpr std::int64_t kMaxPeerCounter = std::int64_t{1} << 62;

[[nodiscard]] Error sqlite_error(sqlite3* db, int rc);
[[nodiscard]] Error invalid(std::string message);
[[nodiscard]] Error internal(std::string message);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// SQL identifier and string-literal quoting; names always come from the schema.
[[nodiscard]] std::string quote_ident(std::string_view name);
[[nodiscard]] std::string quote_literal(std::string_view text);

// An owned copy of one SQLite value.
struct Value {
    int type = SQLITE_NULL;
    std::int64_t i = 0;
    double d = 0.0;
    std::string bytes;  // TEXT or BLOB content

    [[nodiscard]] static Value from(sqlite3_value* v);
    [[nodiscard]] static Value from_column(sqlite3_stmt* stmt, int col);
    int bind(sqlite3_stmt* stmt, int index) const;
    void result(sqlite3_context* ctx) const;
};

// Total order over values: NULL < numbers < TEXT < BLOB; numbers by mathematical value with an
// INTEGER before an equal REAL; TEXT and BLOB by bytes, then length. Returns <0, 0 or >0.
[[nodiscard]] int compare_values(const Value& a, const Value& b);
[[nodiscard]] int compare_values(sqlite3_value* a, const Value& b);
// Exact sameness: same storage class and the same content (1 and 1.0 differ).
[[nodiscard]] bool same_value(sqlite3_value* a, sqlite3_value* b);

// Prepared statements cached by SQL text. A statement is lent while in use; a second request for
// the same text while the first is lent (re-entrant use) prepares another one. Every statement
// is reset and unbound when it comes back. finalize_all() must run before the connection closes.
class StmtPool {
  public:
    explicit StmtPool(sqlite3* db) : db_(db) {}
    StmtPool(const StmtPool&) = delete;
    StmtPool& operator=(const StmtPool&) = delete;
    ~StmtPool() = default;  // the statements are finalized by finalize_all()

    class Lease {
      public:
        Lease(StmtPool* pool, const std::string* key, sqlite3_stmt* stmt)
            : pool_(pool), key_(key), stmt_(stmt) {}
        Lease(Lease&& o) noexcept : pool_(o.pool_), key_(o.key_), stmt_(o.stmt_) {
            o.stmt_ = nullptr;
        }
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        ~Lease();
        [[nodiscard]] sqlite3_stmt* get() const { return stmt_; }

      private:
        StmtPool* pool_;
        const std::string* key_;
        sqlite3_stmt* stmt_;
    };

    [[nodiscard]] Result<Lease> acquire(const std::string& sql);
    void finalize_all();
    [[nodiscard]] sqlite3* db() const { return db_; }

  private:
    sqlite3* db_;
    std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle_;
};

// Steps a statement: true for a row, false when done, an error otherwise.
[[nodiscard]] Result<bool> step(sqlite3* db, sqlite3_stmt* stmt);
// Runs a statement to completion, ignoring rows.
[[nodiscard]] Status run(sqlite3* db, sqlite3_stmt* stmt);
// Executes a fixed multi-statement text.
[[nodiscard]] Status exec(sqlite3* db, const std::string& sql);

}  // namespace crsqlite
