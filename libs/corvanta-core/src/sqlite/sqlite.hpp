#pragma once

// The one thin RAII wrapper over the SQLite C API that the whole core uses.
//
// - `Connection`: an open database handle (move-only, closed with sqlite3_close_v2). Every
//   connection runs with extended result codes, SQLITE_LIMIT_VARIABLE_NUMBER 32766 and
//   "recursive_triggers" off. It owns a cache of prepared statements keyed by SQL text.
// - `Statement`: a prepared statement, either owned outright or lent by the cache. A lent
//   statement goes back to the cache when the handle is dropped; it is reset and its bindings
//   are cleared on the way back. A cached statement is never lent twice at once: asking for the
//   same SQL while it is lent gives a fresh, uncached statement.
// - The one strict column reader of the core (`Statement::read_column`, worded as an error by
//   `Statement::column`; SQL function arguments use it too): NULL, another storage class or an
//   integer that does not fit the requested type is refused, never a silent conversion. The one
//   widening allowed is INTEGER read as `double` (an integer result of an expression such as
//   `max(x, 0)` or `sum()` is a valid number); the value is converted exactly where it fits in
//   53 bits. Text is returned as the stored bytes; it is checked as UTF-8 only when the caller
//   asks (`TextCheck::Utf8`, as the record rows of the storage layer do). A refusal is reported
//   as facts (`ReadFailure`), so each layer words it its own way from one implementation.
// - `Transaction` and `Savepoint`: guards that roll back on scope exit unless committed, and only
//   when the connection still has a transaction open.
//
// SQL is always fixed text with `?` parameters. A connection is used by one thread at a time;
// only `interrupt()` may be called from another thread while the connection is open.

#include "base/error.hpp"

#include <sqlite3.h>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace corvanta_core::sqlite {

// The current time in fractional Unix seconds as an SQL expression, to splice into fixed SQL
// text (SQLite 3.40 has no unixepoch('subsec'); it returns NULL there without an error).
inline constexpr std::string_view kNowSecondsSql = "(julianday('now') - 2440587.5) * 86400.0";

// The host-parameter limit set on every connection.
inline constexpr int kMaxVariableNumber = 32766;

// Idle cached statements are dropped when the cache reaches this many entries.
inline constexpr std::size_t kStatementCacheCapacity = 256;

enum class SqliteErrorKind {
    // SQLite reported a failure: `code` is its extended result code and `message` its text.
    Sqlite,
    // A strict reader refused a column or function argument: NULL, another storage class,
    // an out-of-range integer or a column that does not exist. `code` is SQLITE_MISMATCH.
    Column,
    // A query that needs a row found none. `code` is SQLITE_DONE.
    NoRow,
    // Parameters did not fit the statement: wrong count, or an unsigned value above the
    // 64-bit signed range. `code` is SQLITE_RANGE.
    Bind,
    // The wrapper was used in a way SQLite itself would not catch: several statements where
    // one is expected, a NUL byte inside SQL text or a name, a pragma name or value that is
    // not a plain word, a guard used after it finished. `code` is SQLITE_MISUSE.
    Usage,
};
// SQLite's message text as it is (the storage layer adds its own prefix).
[[nodiscard]] constexpr corvanta_base::error::Format error_format(SqliteErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

// An SQLite result code and what callers ask of it. Errors that report an SQLite failure keep
// its code in one of these (a plain value, not the failure itself).
struct ResultCode {
    // The extended result code.
    int code = SQLITE_ERROR;

    // The primary result code (the low 8 bits of the extended code).
    [[nodiscard]] int primary_code() const noexcept { return code & 0xff; }

    [[nodiscard]] bool is_busy() const noexcept { return primary_code() == SQLITE_BUSY; }
    [[nodiscard]] bool is_constraint() const noexcept {
        return primary_code() == SQLITE_CONSTRAINT;
    }
    [[nodiscard]] bool is_interrupted() const noexcept {
        return primary_code() == SQLITE_INTERRUPT;
    }
    [[nodiscard]] bool is_corrupt() const noexcept {
        return primary_code() == SQLITE_CORRUPT || primary_code() == SQLITE_NOTADB;
    }
    [[nodiscard]] bool is_cant_open() const noexcept { return primary_code() == SQLITE_CANTOPEN; }

    friend bool operator==(const ResultCode&, const ResultCode&) = default;
};

struct SqliteError : corvanta_base::error::Error<SqliteErrorKind>, ResultCode {
    // A failure with SQLite's own text for `code` (sqlite3_errstr).
    [[nodiscard]] static SqliteError from_code(int code);
    // A failure reported on `db`: SQLite's message for the connection (sqlite3_errmsg) when it
    // describes `code`, otherwise the text for the code.
    [[nodiscard]] static SqliteError from_db(sqlite3* db, int code);
    // A failure with the given code and text (also for SQL function implementations).
    [[nodiscard]] static SqliteError sqlite(int code, std::string message);
    [[nodiscard]] static SqliteError column(std::string message);
    [[nodiscard]] static SqliteError no_row();
    [[nodiscard]] static SqliteError bind(std::string message);
    [[nodiscard]] static SqliteError usage(std::string message);

    // The code alone, for errors that report this failure.
    [[nodiscard]] const ResultCode& result_code() const noexcept { return *this; }
    [[nodiscard]] bool is_no_row() const noexcept { return kind == Kind::NoRow; }

    friend bool operator==(const SqliteError&, const SqliteError&) = default;
};

using Blob = std::vector<std::uint8_t>;
using BlobView = std::span<const std::uint8_t>;
using Null = std::monostate;
// A value of any storage class, for columns and arguments whose class is not fixed.
using Value = std::variant<Null, std::int64_t, double, std::string, Blob>;

// "INTEGER", "REAL", "TEXT", "BLOB" or "NULL" for a fundamental datatype code.
[[nodiscard]] std::string_view storage_class_name(int type) noexcept;

enum class Step { Row, Done };

// Why the strict reader refused a value, as facts: `Statement::column` words them as the
// wrapper's `Column` error ("column 1 (\"title\"): expected TEXT, found NULL"); the record rows
// of the storage layer word them their own way.
struct ReadFailure {
    enum class Kind {
        // The statement has no current row.
        NoRow,
        // `index` is not a column of the current row, which has `count` columns.
        NoColumn,
        // The storage class `found` (NULL included) where `wanted` is needed.
        WrongType,
        // The INTEGER `value` does not fit the requested `bits`-bit integer (`is_signed`).
        OutOfRange,
        // TEXT that is not UTF-8, its first invalid byte at `offset` (checked when asked for).
        InvalidUtf8,
        // SQLite could not hand the value out: `code` (out of memory).
        Sqlite,
    };

    Kind kind = Kind::WrongType;
    // The 0-based column or argument position.
    int index = 0;
    int count = 0;
    int found = SQLITE_NULL;
    int wanted = SQLITE_NULL;
    std::int64_t value = 0;
    int bits = 0;
    bool is_signed = false;
    std::size_t offset = 0;
    int code = SQLITE_OK;

    [[nodiscard]] static ReadFailure no_row(int index) noexcept;
    [[nodiscard]] static ReadFailure no_column(int index, int count) noexcept;
    [[nodiscard]] static ReadFailure wrong_type(int index, int wanted, int found) noexcept;
    [[nodiscard]] static ReadFailure out_of_range(int index, std::int64_t value, int bits,
                                                  bool is_signed) noexcept;
    [[nodiscard]] static ReadFailure out_of_memory(int index) noexcept;
    // The refusal of `text` when it is not UTF-8, else nothing.
    [[nodiscard]] static std::optional<ReadFailure> check_utf8(std::string_view text,
                                                               int index) noexcept;

    friend bool operator==(const ReadFailure&, const ReadFailure&) = default;
};

// Whether a text read also requires the TEXT to be UTF-8 (SQLite keeps whatever bytes it was
// given, e.g. from CAST(x'ff' AS TEXT)).
enum class TextCheck { AsStored, Utf8 };

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
inline constexpr bool kAlwaysFalse = false;

template <class... Ts>
struct RowType {
    using type = std::tuple<Ts...>;
};
template <class T>
struct RowType<T> {
    using type = T;
};

// Whether a row type holds a view into the statement (valid only until the next step or reset).
template <class T>
inline constexpr bool kIsView =
    std::same_as<T, std::string_view> || std::same_as<T, std::optional<std::string_view>>;
template <class... Ts>
inline constexpr bool kAnyView = (kIsView<Ts> || ...);

template <class T>
concept Character = std::same_as<T, char> || std::same_as<T, wchar_t> || std::same_as<T, char8_t> ||
                    std::same_as<T, char16_t> || std::same_as<T, char32_t>;

SqliteError unsigned_bind_error(int index, std::uint64_t value);

// The TEXT of `src`, checked as UTF-8 when asked; SQLite failing to hand it out is a failure.
template <class Source>
std::expected<std::string_view, ReadFailure> read_text(const Source& src, TextCheck check) {
    auto text = src.as_text();
    if (!text) {
        return std::unexpected(ReadFailure::out_of_memory(src.index));
    }
    if (check == TextCheck::Utf8) {
        if (auto invalid = ReadFailure::check_utf8(*text, src.index)) {
            return std::unexpected(*invalid);
        }
    }
    return *text;
}

// The BLOB of `src`; SQLite failing to hand it out is a failure.
template <class Source>
std::expected<BlobView, ReadFailure> read_blob(const Source& src) {
    auto blob = src.as_blob();
    if (!blob) {
        return std::unexpected(ReadFailure::out_of_memory(src.index));
    }
    return *blob;
}

// The strict reader: one value read as T through `Source` (a column of the current row or a
// function argument). Source provides: index, type(), as_int64(), as_double(),
// as_text() -> optional<string_view> and as_blob() -> optional<BlobView> (empty when SQLite
// ran out of memory).
template <class T, class Source>
std::expected<T, ReadFailure> read_value(const Source& src, TextCheck check) {
    if constexpr (IsOptional<T>::value) {
        if (src.type() == SQLITE_NULL) {
            return T{};
        }
        auto inner = read_value<typename T::value_type>(src, check);
        if (!inner) {
            return std::unexpected(inner.error());
        }
        return T{std::move(*inner)};
    } else if constexpr (std::same_as<T, Value>) {
        // Built in place: GCC 12 at -O2 reports a moved temporary variant as maybe uninitialised.
        using Result = std::expected<Value, ReadFailure>;
        switch (src.type()) {
            case SQLITE_INTEGER:
                return Result(std::in_place, std::in_place_type<std::int64_t>, src.as_int64());
            case SQLITE_FLOAT:
                return Result(std::in_place, std::in_place_type<double>, src.as_double());
            case SQLITE_TEXT: {
                auto text = read_text(src, check);
                if (!text) {
                    return std::unexpected(text.error());
                }
                return Result(std::in_place, std::in_place_type<std::string>, *text);
            }
            case SQLITE_BLOB: {
                auto blob = read_blob(src);
                if (!blob) {
                    return std::unexpected(blob.error());
                }
                return Result(std::in_place, std::in_place_type<Blob>, blob->begin(), blob->end());
            }
            default:
                return Result(std::in_place);
        }
    } else {
        const int type = src.type();
        if constexpr (std::same_as<T, bool>) {
            // SQL truth: any non-zero INTEGER is true.
            if (type != SQLITE_INTEGER) {
                return std::unexpected(ReadFailure::wrong_type(src.index, SQLITE_INTEGER, type));
            }
            return src.as_int64() != 0;
        } else if constexpr (std::integral<T> && !Character<T>) {
            if (type != SQLITE_INTEGER) {
                return std::unexpected(ReadFailure::wrong_type(src.index, SQLITE_INTEGER, type));
            }
            const std::int64_t v = src.as_int64();
            if (!std::in_range<T>(v)) {
                return std::unexpected(ReadFailure::out_of_range(
                    src.index, v, std::numeric_limits<T>::digits + (std::is_signed_v<T> ? 1 : 0),
                    std::is_signed_v<T>));
            }
            return static_cast<T>(v);
        } else if constexpr (std::same_as<T, double>) {
            if (type == SQLITE_FLOAT) {
                return src.as_double();
            }
            if (type == SQLITE_INTEGER) {
                return static_cast<double>(src.as_int64());
            }
            return std::unexpected(ReadFailure::wrong_type(src.index, SQLITE_FLOAT, type));
        } else if constexpr (std::same_as<T, std::string> || std::same_as<T, std::string_view>) {
            if (type != SQLITE_TEXT) {
                return std::unexpected(ReadFailure::wrong_type(src.index, SQLITE_TEXT, type));
            }
            auto text = read_text(src, check);
            if (!text) {
                return std::unexpected(text.error());
            }
            return T(*text);
        } else if constexpr (std::same_as<T, Blob>) {
            if (type != SQLITE_BLOB) {
                return std::unexpected(ReadFailure::wrong_type(src.index, SQLITE_BLOB, type));
            }
            auto blob = read_blob(src);
            if (!blob) {
                return std::unexpected(blob.error());
            }
            return Blob(blob->begin(), blob->end());
        } else {
            static_assert(kAlwaysFalse<T>, "unsupported column type");
        }
    }
}

// A column of a statement's current row.
struct ColumnSource {
    sqlite3_stmt* stmt;
    int index;

    int type() const noexcept { return sqlite3_column_type(stmt, index); }
    std::int64_t as_int64() const noexcept { return sqlite3_column_int64(stmt, index); }
    double as_double() const noexcept { return sqlite3_column_double(stmt, index); }
    std::optional<std::string_view> as_text() const noexcept;
    std::optional<BlobView> as_blob() const noexcept;
};

// An argument of an SQL function call.
struct ArgumentSource {
    sqlite3_value* value;
    int index;

    int type() const noexcept { return sqlite3_value_type(value); }
    std::int64_t as_int64() const noexcept { return sqlite3_value_int64(value); }
    double as_double() const noexcept { return sqlite3_value_double(value); }
    std::optional<std::string_view> as_text() const noexcept;
    std::optional<BlobView> as_blob() const noexcept;
};

// The refusal when `index` is not a column of the current row (or there is no current row).
std::optional<ReadFailure> check_column(sqlite3_stmt* stmt, int index) noexcept;

// A refusal worded as the wrapper's `Column` error, naming the column (with its name) or the
// function argument.
SqliteError column_error(sqlite3_stmt* stmt, const ReadFailure& failure);
SqliteError argument_error(const ReadFailure& failure);

// One entry of a connection's statement cache; finalizes its statement when the last holder
// (the cache or a lent `Statement`) lets go.
struct CacheSlot {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;

    explicit CacheSlot(sqlite3_stmt* s) noexcept : stmt(s) {}
    CacheSlot(const CacheSlot&) = delete;
    CacheSlot& operator=(const CacheSlot&) = delete;
    ~CacheSlot();
};

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};

}  // namespace detail

// The columns `Ts...` read from a row: the value itself for one column, a tuple otherwise.
template <class... Ts>
using RowOf = typename detail::RowType<Ts...>::type;

class Statement {
  public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    [[nodiscard]] sqlite3_stmt* handle() const noexcept { return stmt_; }
    // Whether this statement is lent by its connection's cache.
    [[nodiscard]] bool is_cached() const noexcept { return slot_ != nullptr; }
    [[nodiscard]] std::string_view sql() const noexcept;
    [[nodiscard]] int parameter_count() const noexcept;
    [[nodiscard]] int column_count() const noexcept;
    [[nodiscard]] std::string_view column_name(int index) const noexcept;
    // The storage class (SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL)
    // of a column of the current row; index must be below the row's column count.
    [[nodiscard]] int column_type(int index) const noexcept;

    // Binding (1-based positions, as in SQLite). Supported: bool (0/1), integers (unsigned
    // values above INT64_MAX are refused), floating point (NaN is stored as NULL by SQLite),
    // anything convertible to std::string_view (TEXT, copied), anything convertible to
    // `BlobView` (BLOB, copied; empty gives an empty BLOB, not NULL), `Value`, std::nullopt,
    // nullptr, `Null`, and std::optional of these (empty is NULL).
    template <class T>
    [[nodiscard]] std::expected<void, SqliteError> bind(int index, const T& value);
    // Binds every parameter in order; the count must equal the statement's parameter count.
    template <class... Ps>
    [[nodiscard]] std::expected<void, SqliteError> bind_all(const Ps&... params);

    [[nodiscard]] std::expected<void, SqliteError> bind_null(int index);
    [[nodiscard]] std::expected<void, SqliteError> bind_int64(int index, std::int64_t value);
    [[nodiscard]] std::expected<void, SqliteError> bind_double(int index, double value);
    [[nodiscard]] std::expected<void, SqliteError> bind_text(int index, std::string_view value);
    [[nodiscard]] std::expected<void, SqliteError> bind_blob(int index, BlobView value);
    [[nodiscard]] std::expected<void, SqliteError> bind_value(int index, const Value& value);

    // Rewinds the statement (keeps the bindings) and ends its read of the database.
    void reset() noexcept;

    [[nodiscard]] std::expected<Step, SqliteError> step();

    // The strict reader of the current row (0-based column index). `T` may be any integer type,
    // bool (SQL truth: non-zero INTEGER is true), double (REAL, or INTEGER widened),
    // std::string, std::string_view (valid until the next step or reset, so refused by the
    // read_* helpers, which reset), `Blob`, `Value`, or std::optional of these (NULL allowed).
    // A refusal is returned as its facts.
    template <class T>
    [[nodiscard]] std::expected<T, ReadFailure> read_column(
        int index, TextCheck check = TextCheck::AsStored) const;
    // `read_column` with a refusal worded as a `Column` error naming the column.
    template <class T>
    [[nodiscard]] std::expected<T, SqliteError> column(int index) const;
    // Reads the whole current row; its column count must be sizeof...(Ts).
    template <class... Ts>
    [[nodiscard]] std::expected<RowOf<Ts...>, SqliteError> row() const;

    // Steps to the end (discarding rows) and returns the number of changed rows. The statement
    // is reset afterwards, also on failure; the bindings stay.
    [[nodiscard]] std::expected<std::int64_t, SqliteError> run();
    // The first row (Kind::NoRow when there is none); the statement is reset afterwards.
    template <class... Ts>
    [[nodiscard]] std::expected<RowOf<Ts...>, SqliteError> read_one();
    // The first row or nothing; the statement is reset afterwards.
    template <class... Ts>
    [[nodiscard]] std::expected<std::optional<RowOf<Ts...>>, SqliteError> read_optional();
    // Every row; the statement is reset afterwards.
    template <class... Ts>
    [[nodiscard]] std::expected<std::vector<RowOf<Ts...>>, SqliteError> read_all();
    // Calls `fn(Ts...)` for every row; the statement is reset afterwards.
    template <class... Ts, class F>
    [[nodiscard]] std::expected<void, SqliteError> for_each(F&& fn);

  private:
    friend class Connection;
    Statement(sqlite3_stmt* stmt, std::shared_ptr<detail::CacheSlot> slot) noexcept
        : stmt_(stmt), slot_(std::move(slot)) {}
    void release() noexcept;

    struct ResetOnExit {
        Statement* statement;
        ~ResetOnExit() { statement->reset(); }
    };

    sqlite3_stmt* stmt_ = nullptr;
    // Set for a statement lent by the cache (which owns the sqlite3_stmt); unset when owned.
    std::shared_ptr<detail::CacheSlot> slot_;
};

// The arguments of one call of a registered SQL function, read with the same strict rules as
// columns (errors name the argument's 0-based position and the storage class found).
class FunctionArgs {
  public:
    FunctionArgs(int argc, sqlite3_value** argv) noexcept : argc_(argc), argv_(argv) {}

    [[nodiscard]] int size() const noexcept { return argc_; }
    // raw() and type() take an index below size(); get() checks it.
    [[nodiscard]] sqlite3_value* raw(int index) const noexcept { return argv_[index]; }
    // The fundamental datatype code (SQLITE_INTEGER, ...) of an argument.
    [[nodiscard]] int type(int index) const noexcept { return sqlite3_value_type(argv_[index]); }

    template <class T>
    [[nodiscard]] std::expected<T, SqliteError> get(int index) const;

  private:
    int argc_;
    sqlite3_value** argv_;
};

// The body of a scalar SQL function. Its error becomes the calling statement's error with the
// error's text; an exception escaping it is caught and reported the same way.
using ScalarFunction = std::function<std::expected<Value, SqliteError>(const FunctionArgs&)>;

class Connection;

// Work run inside a transaction just before its COMMIT (see `Connection::set_before_commit`).
using BeforeCommit = std::function<std::expected<void, SqliteError>(Connection&)>;

class Connection {
  public:
    // Opens `path` with the caller's SQLITE_OPEN_* flags (SQLITE_OPEN_EXRESCODE is added) and
    // applies the settings every connection gets. A path SQLite cannot take (one with a NUL
    // byte) fails like an unopenable file.
    [[nodiscard]] static std::expected<Connection, SqliteError> open(std::string_view path,
                                                                     int flags);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // Drops the idle cached statements and closes with sqlite3_close_v2 (statements still held
    // elsewhere keep the handle alive until they are dropped).
    ~Connection();

    [[nodiscard]] sqlite3* handle() const noexcept;

    // Runs a batch of statements (DDL, pragmas) with no parameters and no results.
    [[nodiscard]] std::expected<void, SqliteError> exec(std::string_view sql);

    // Prepares exactly one statement; text after it may only be blanks, semicolons or comments.
    [[nodiscard]] std::expected<Statement, SqliteError> prepare(std::string_view sql);
    // The cached statement for `sql` (prepared on first use), or a fresh uncached statement
    // while the cached one is lent out.
    [[nodiscard]] std::expected<Statement, SqliteError> prepare_cached(std::string_view sql);

    // A cached statement with `params` bound, ready to step.
    template <class... Ps>
    [[nodiscard]] std::expected<Statement, SqliteError> query(std::string_view sql,
                                                              const Ps&... params);
    // Runs one statement and returns the number of rows it changed.
    template <class... Ps>
    [[nodiscard]] std::expected<std::int64_t, SqliteError> execute(std::string_view sql,
                                                                   const Ps&... params);
    template <class... Ts, class... Ps>
    [[nodiscard]] std::expected<RowOf<Ts...>, SqliteError> query_one(std::string_view sql,
                                                                     const Ps&... params);
    template <class... Ts, class... Ps>
    [[nodiscard]] std::expected<std::optional<RowOf<Ts...>>, SqliteError> query_optional(
        std::string_view sql, const Ps&... params);
    template <class... Ts, class... Ps>
    [[nodiscard]] std::expected<std::vector<RowOf<Ts...>>, SqliteError> query_all(
        std::string_view sql, const Ps&... params);

    // "PRAGMA name = value", rows discarded. Both must be plain words from code (letters,
    // digits, '_', '.', and a leading '-' for the value); anything else is refused.
    [[nodiscard]] std::expected<void, SqliteError> pragma_update(std::string_view name,
                                                                 std::string_view value);
    // The first column of the first row of "PRAGMA name", read strictly as T.
    template <class T>
    [[nodiscard]] std::expected<T, SqliteError> pragma_query(std::string_view name);

    [[nodiscard]] std::int64_t last_insert_rowid() const noexcept;
    [[nodiscard]] std::int64_t changes() const noexcept;
    // True when no transaction is open (sqlite3_get_autocommit).
    [[nodiscard]] bool is_autocommit() const noexcept;
    // True when the main database is open read-only (sqlite3_db_readonly), also when a
    // read-write open fell back to read-only because the file cannot be written.
    [[nodiscard]] bool is_read_only() const noexcept;
    // Makes the running statement fail with SQLITE_INTERRUPT; callable from any thread while
    // the connection is open.
    void interrupt() const noexcept;
    [[nodiscard]] std::expected<void, SqliteError> set_busy_timeout(
        std::chrono::milliseconds timeout);

    // Loads a run-time extension with sqlite3_load_extension. Loading is enabled through
    // sqlite3_db_config for the duration of the call only; SQL load_extension() stays off.
    // An empty entry point lets SQLite derive it from the file name.
    [[nodiscard]] std::expected<void, SqliteError> load_extension(
        std::string_view path, std::string_view entry_point = {});

    // Registers (or replaces) a scalar SQL function with a fixed argument count (-1: any).
    // `flags` are added to SQLITE_UTF8, e.g. SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS.
    [[nodiscard]] std::expected<void, SqliteError> create_scalar_function(std::string_view name,
                                                                          int arg_count, int flags,
                                                                          ScalarFunction fn);

    // Sets the step run on this connection just before every outermost commit made through
    // `Transaction::commit` or the release of a `Savepoint` that opened the transaction; a
    // failure of the step fails the commit, which leaves the transaction to roll back. Work the
    // triggers deferred to the end of the transaction is finished there. An empty step clears it.
    void set_before_commit(BeforeCommit step);
    // Runs the before-commit step now, when a transaction is open and a step is set: for a read
    // inside the transaction that must see the deferred work done.
    [[nodiscard]] std::expected<void, SqliteError> run_before_commit();

    // Number of statements in the cache (idle or lent).
    [[nodiscard]] std::size_t cached_statement_count() const noexcept;
    // Drops the idle cached statements.
    void clear_statement_cache() noexcept;

  private:
    friend class Savepoint;
    friend class Transaction;
    struct State {
        sqlite3* db = nullptr;
        // The connection that owns this state (kept current across moves), for the guards,
        // which hold the state.
        Connection* owner = nullptr;
        BeforeCommit before_commit;
        std::unordered_map<std::string, std::shared_ptr<detail::CacheSlot>, detail::StringHash,
                           std::equal_to<>>
            cache;
        std::uint64_t savepoint_counter = 0;
    };
    explicit Connection(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {
        state_->owner = this;
    }
    void close() noexcept;
    // Runs the before-commit step, when one is set.
    [[nodiscard]] static std::expected<void, SqliteError> run_before_commit(State* state);
    [[nodiscard]] std::expected<Statement, SqliteError> prepare_pragma_query(std::string_view name);

    std::unique_ptr<State> state_;
};

// A transaction guard: BEGIN at creation, COMMIT on commit(). Dropped without a commit, it
// rolls back, but only when the connection still has a transaction open (a body that already
// rolled back is left alone). The destructor never throws. The guard keeps the raw handle, so
// moving the `Connection` meanwhile is harmless.
class Transaction {
  public:
    enum class Mode { Deferred, Immediate, Exclusive };

    [[nodiscard]] static std::expected<Transaction, SqliteError> begin(Connection& conn,
                                                                       Mode mode = Mode::Deferred);

    Transaction(Transaction&& other) noexcept
        : db_(std::exchange(other.db_, nullptr)),
          state_(std::exchange(other.state_, nullptr)),
          finished_(other.finished_) {}
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    // The connection's before-commit step, then "COMMIT". On failure the guard stays active,
    // so dropping it rolls back.
    [[nodiscard]] std::expected<void, SqliteError> commit();
    // "ROLLBACK" when a transaction is open; the guard is finished either way.
    [[nodiscard]] std::expected<void, SqliteError> rollback();

  private:
    Transaction(sqlite3* db, Connection::State* state) noexcept : db_(db), state_(state) {}
    sqlite3* db_ = nullptr;
    Connection::State* state_ = nullptr;
    bool finished_ = false;
};

// A savepoint guard with a name unique on its connection: SAVEPOINT at creation, RELEASE on
// release(). Dropped without a release, it rolls back to the savepoint and releases it, but only
// when the connection still has a transaction open.
class Savepoint {
  public:
    [[nodiscard]] static std::expected<Savepoint, SqliteError> begin(Connection& conn);

    Savepoint(Savepoint&& other) noexcept
        : db_(std::exchange(other.db_, nullptr)),
          state_(std::exchange(other.state_, nullptr)),
          name_(std::move(other.name_)),
          finished_(other.finished_) {}
    Savepoint& operator=(Savepoint&&) = delete;
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    ~Savepoint();

    // "RELEASE"; a savepoint that opened the transaction runs the connection's before-commit
    // step first. On failure the guard stays active.
    [[nodiscard]] std::expected<void, SqliteError> release();
    [[nodiscard]] std::expected<void, SqliteError> rollback();
    [[nodiscard]] const std::string& name() const noexcept { return name_; }

  private:
    // `state` is set only for a savepoint that opened the transaction.
    Savepoint(sqlite3* db, Connection::State* state, std::string name) noexcept
        : db_(db), state_(state), name_(std::move(name)) {}
    sqlite3* db_ = nullptr;
    Connection::State* state_ = nullptr;
    std::string name_;
    bool finished_ = false;
};

// ---- template definitions ----

template <class T>
std::expected<void, SqliteError> Statement::bind(int index, const T& value) {
    using U = std::remove_cvref_t<T>;
    if constexpr (detail::IsOptional<U>::value) {
        if (!value.has_value()) {
            return bind_null(index);
        }
        return bind(index, *value);
    } else if constexpr (std::same_as<U, std::nullopt_t> || std::same_as<U, std::nullptr_t> ||
                         std::same_as<U, Null>) {
        return bind_null(index);
    } else if constexpr (std::same_as<U, bool>) {
        return bind_int64(index, value ? 1 : 0);
    } else if constexpr (std::integral<U> && !detail::Character<U>) {
        if constexpr (std::is_unsigned_v<U> && sizeof(U) >= sizeof(std::int64_t)) {
            if (!std::in_range<std::int64_t>(value)) {
                return std::unexpected(detail::unsigned_bind_error(index, value));
            }
        }
        return bind_int64(index, static_cast<std::int64_t>(value));
    } else if constexpr (std::floating_point<U>) {
        return bind_double(index, static_cast<double>(value));
    } else if constexpr (std::same_as<U, Value>) {
        return bind_value(index, value);
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
        return bind_text(index, std::string_view(value));
    } else if constexpr (std::is_convertible_v<const U&, BlobView>) {
        return bind_blob(index, BlobView(value));
    } else {
        static_assert(detail::kAlwaysFalse<U>, "unsupported parameter type");
    }
}

template <class... Ps>
std::expected<void, SqliteError> Statement::bind_all(const Ps&... params) {
    const int expected_count = parameter_count();
    if (expected_count != static_cast<int>(sizeof...(Ps))) {
        return std::unexpected(SqliteError::bind(
            "statement has " + std::to_string(expected_count) + " parameters but " +
            std::to_string(sizeof...(Ps)) + " values were given"));
    }
    std::expected<void, SqliteError> result;
    int index = 0;
    // Stops at the first failure (short-circuit of &&).
    (void)((++index, result = bind(index, params), result.has_value()) && ...);
    return result;
}

template <class T>
std::expected<T, ReadFailure> Statement::read_column(int index, TextCheck check) const {
    if (auto missing = detail::check_column(stmt_, index)) {
        return std::unexpected(*missing);
    }
    return detail::read_value<T>(detail::ColumnSource{stmt_, index}, check);
}

template <class T>
std::expected<T, SqliteError> Statement::column(int index) const {
    auto value = read_column<T>(index);
    if (!value) {
        return std::unexpected(detail::column_error(stmt_, value.error()));
    }
    return std::move(*value);
}

template <class... Ts>
std::expected<RowOf<Ts...>, SqliteError> Statement::row() const {
    static_assert(sizeof...(Ts) > 0, "read at least one column");
    const int count = sqlite3_data_count(stmt_);
    if (count != 0 && count != static_cast<int>(sizeof...(Ts))) {
        return std::unexpected(SqliteError::column("row has " + std::to_string(count) +
                                                   " columns but " + std::to_string(sizeof...(Ts)) +
                                                   " were read"));
    }
    if constexpr (sizeof...(Ts) == 1) {
        return column<Ts...>(0);
    } else {
        // Columns are read left to right (braced initialisation); the first failure wins and
        // the remaining cells are left default-constructed.
        std::optional<SqliteError> failure;
        auto cell = [&]<class T>(int index) -> T {
            if (failure) {
                return T{};
            }
            auto value = column<T>(index);
            if (!value) {
                failure = std::move(value.error());
                return T{};
            }
            return std::move(*value);
        };
        auto cells = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return std::tuple<Ts...>{cell.template operator()<Ts>(static_cast<int>(I))...};
        }(std::index_sequence_for<Ts...>{});
        if (failure) {
            return std::unexpected(std::move(*failure));
        }
        return cells;
    }
}

template <class... Ts>
std::expected<RowOf<Ts...>, SqliteError> Statement::read_one() {
    static_assert(!detail::kAnyView<Ts...>,
                  "views die with the reset that follows: read std::string instead");
    ResetOnExit guard{this};
    auto step_result = step();
    if (!step_result) {
        return std::unexpected(std::move(step_result.error()));
    }
    if (*step_result == Step::Done) {
        return std::unexpected(SqliteError::no_row());
    }
    return row<Ts...>();
}

template <class... Ts>
std::expected<std::optional<RowOf<Ts...>>, SqliteError> Statement::read_optional() {
    static_assert(!detail::kAnyView<Ts...>,
                  "views die with the reset that follows: read std::string instead");
    ResetOnExit guard{this};
    auto step_result = step();
    if (!step_result) {
        return std::unexpected(std::move(step_result.error()));
    }
    if (*step_result == Step::Done) {
        return std::optional<RowOf<Ts...>>{};
    }
    auto r = row<Ts...>();
    if (!r) {
        return std::unexpected(std::move(r.error()));
    }
    return std::optional<RowOf<Ts...>>{std::move(*r)};
}

template <class... Ts>
std::expected<std::vector<RowOf<Ts...>>, SqliteError> Statement::read_all() {
    static_assert(!detail::kAnyView<Ts...>,
                  "views die with the reset that follows: read std::string instead");
    ResetOnExit guard{this};
    std::vector<RowOf<Ts...>> rows;
    for (;;) {
        auto step_result = step();
        if (!step_result) {
            return std::unexpected(std::move(step_result.error()));
        }
        if (*step_result == Step::Done) {
            return rows;
        }
        auto r = row<Ts...>();
        if (!r) {
            return std::unexpected(std::move(r.error()));
        }
        rows.push_back(std::move(*r));
    }
}

template <class... Ts, class F>
std::expected<void, SqliteError> Statement::for_each(F&& fn) {
    ResetOnExit guard{this};
    for (;;) {
        auto step_result = step();
        if (!step_result) {
            return std::unexpected(std::move(step_result.error()));
        }
        if (*step_result == Step::Done) {
            return {};
        }
        auto r = row<Ts...>();
        if (!r) {
            return std::unexpected(std::move(r.error()));
        }
        if constexpr (sizeof...(Ts) == 1) {
            fn(std::move(*r));
        } else {
            std::apply(fn, std::move(*r));
        }
    }
}

template <class T>
std::expected<T, SqliteError> FunctionArgs::get(int index) const {
    if (index < 0 || index >= argc_) {
        return std::unexpected(SqliteError::column("argument " + std::to_string(index) +
                                                   " does not exist (" + std::to_string(argc_) +
                                                   " arguments)"));
    }
    auto value =
        detail::read_value<T>(detail::ArgumentSource{argv_[index], index}, TextCheck::AsStored);
    if (!value) {
        return std::unexpected(detail::argument_error(value.error()));
    }
    return std::move(*value);
}

template <class... Ps>
std::expected<Statement, SqliteError> Connection::query(std::string_view sql, const Ps&... params) {
    auto statement = prepare_cached(sql);
    if (!statement) {
        return statement;
    }
    if (auto bound = statement->bind_all(params...); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    return statement;
}

template <class... Ps>
std::expected<std::int64_t, SqliteError> Connection::execute(std::string_view sql,
                                                             const Ps&... params) {
    auto statement = query(sql, params...);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    return statement->run();
}

template <class... Ts, class... Ps>
std::expected<RowOf<Ts...>, SqliteError> Connection::query_one(std::string_view sql,
                                                               const Ps&... params) {
    auto statement = query(sql, params...);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    return statement->template read_one<Ts...>();
}

template <class... Ts, class... Ps>
std::expected<std::optional<RowOf<Ts...>>, SqliteError> Connection::query_optional(
    std::string_view sql, const Ps&... params) {
    auto statement = query(sql, params...);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    return statement->template read_optional<Ts...>();
}

template <class... Ts, class... Ps>
std::expected<std::vector<RowOf<Ts...>>, SqliteError> Connection::query_all(std::string_view sql,
                                                                            const Ps&... params) {
    auto statement = query(sql, params...);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    return statement->template read_all<Ts...>();
}

template <class T>
std::expected<T, SqliteError> Connection::pragma_query(std::string_view name) {
    auto statement = prepare_pragma_query(name);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    auto step_result = statement->step();
    if (!step_result) {
        return std::unexpected(std::move(step_result.error()));
    }
    if (*step_result == Step::Done) {
        return std::unexpected(SqliteError::no_row());
    }
    return statement->template column<T>(0);
}

}  // namespace corvanta_core::sqlite
