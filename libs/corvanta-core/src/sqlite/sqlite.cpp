/*
 * Wraps the SQLite C API in owning types and hands failures back as SqliteError values inside
 * std::expected. A Connection keeps its handle, statement cache, before-commit step and savepoint
 * counter in one heap-allocated State, which stays in place when the Connection moves. A Statement
 * either owns its sqlite3_stmt or borrows one from a cache slot and gives it back on release.
 * Refused reads travel as small ReadFailure records and become text only when an error is built.
 * Transaction and Savepoint work on the raw handle and the State, so they must end before the
 * connection closes.
 */
#include "sqlite/sqlite.hpp"

#include "base/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <exception>
#include <mutex>
#include <new>

namespace corvanta_core::sqlite {

namespace {

// sqlite3_busy_timeout takes its milliseconds as an int, so longer waits are cut to this value
// (about 24.8 days with a 32-bit int).
constexpr int kMaxBusyTimeoutMs = std::numeric_limits<int>::max();

// SQLite's C interface ends text at the first NUL, so "a.db\0x" would quietly act as "a.db".
// Callers refuse such text instead of passing on a shortened form.
bool contains_nul(std::string_view text) noexcept {
    return text.find('\0') != std::string_view::npos;
}

// Compares ASCII ranges directly, so the locale plays no part and bytes of non-ASCII characters
// never count. The '.' admits schema-qualified names such as "main.user_version".
bool is_word_char(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.';
}

// A pragma name or value written in code: letters, digits, '_' and '.', the value optionally
// with a leading '-'.
bool is_pragma_word(std::string_view text, bool allow_sign) noexcept {
    // One sign at most: "-1" is left as "1" and passes, "--1" still holds a '-' and fails in the
    // loop, and "-" alone becomes empty and is refused next.
    if (allow_sign && !text.empty() && text.front() == '-') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!is_word_char(c)) {
            return false;
        }
    }
    return true;
}

// Whether the text left after a prepared statement holds only blanks and semicolons (comments
// and anything else are checked by preparing the rest).
bool is_blank_tail(std::string_view tail) noexcept {
    for (char c : tail) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != ';') {
            return false;
        }
    }
    return true;
}

// Prepares exactly one statement from `sql`.
std::expected<sqlite3_stmt*, SqliteError> prepare_one(sqlite3* db, std::string_view sql,
                                                      unsigned flags) {
    if (contains_nul(sql)) {
        return std::unexpected(SqliteError::usage("SQL text contains a NUL byte"));
    }
    // The length is passed as an int. A larger size would not survive the cast, and a negative
    // length tells SQLite to read on to a NUL, which a string_view need not have.
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::unexpected(SqliteError::from_code(SQLITE_TOOBIG));
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc =
        sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &stmt, &tail);
    if (rc != SQLITE_OK) {
        // A failed prepare leaves stmt null, so this does nothing and the handle still holds the
        // message that from_db reads next.
        sqlite3_finalize(stmt);
        return std::unexpected(SqliteError::from_db(db, rc));
    }
    // SQLITE_OK with a null statement means that the text was empty or held only a comment, such
    // as "-- note".
    if (stmt == nullptr) {
        return std::unexpected(SqliteError::usage("SQL text holds no statement"));
    }
    // The tail points just past the first statement and its semicolon. For "SELECT 1; SELECT 2",
    // used is 9 and the rest is " SELECT 2", which is not blank and prepares to a second
    // statement, so the whole text is refused.
    const std::size_t used =
        tail == nullptr ? sql.size() : static_cast<std::size_t>(tail - sql.data());
    const std::string_view rest = sql.substr(used);
    if (!is_blank_tail(rest)) {
        sqlite3_stmt* extra = nullptr;
        const int rest_rc =
            sqlite3_prepare_v2(db, rest.data(), static_cast<int>(rest.size()), &extra, nullptr);
        // Comments alone prepare to SQLITE_OK and no statement. Another statement and a syntax
        // error in the rest both fail this test, and both end in the same usage error.
        const bool only_comments = rest_rc == SQLITE_OK && extra == nullptr;
        sqlite3_finalize(extra);
        if (!only_comments) {
            sqlite3_finalize(stmt);
            return std::unexpected(SqliteError::usage(
                "SQL text holds more than one statement (use exec for batches)"));
        }
    }
    return stmt;
}

// Must follow directly on the call that gave rc: from_db takes the message from the handle, and
// another call on the same connection could replace it.
std::expected<void, SqliteError> check_rc(sqlite3* db, int rc) {
    if (rc == SQLITE_OK) {
        return {};
    }
    return std::unexpected(SqliteError::from_db(db, rc));
}

// Runs one or more statements and drops the rows they return, as there is no callback. It stops at
// the first failing statement; outside a transaction, the ones before it keep their effect.
std::expected<void, SqliteError> exec_fixed(sqlite3* db, const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK) {
        sqlite3_free(message);
        return {};
    }
    // SQLite allocates the message, so its text goes into the error before it is freed.
    SqliteError error =
        message != nullptr ? SqliteError::sqlite(rc, message) : SqliteError::from_code(rc);
    sqlite3_free(message);
    return std::unexpected(std::move(error));
}

// Sets an SQL function's result.
void set_result(sqlite3_context* ctx, const Value& value) {
    // The case numbers are the positions of Value's alternatives: null, integer, double, text,
    // blob. Statement::bind_value relies on the same order, so a change to Value has to reach both
    // switches.
    switch (value.index()) {
        case 0:
            sqlite3_result_null(ctx);
            break;
        case 1:
            sqlite3_result_int64(ctx, std::get<1>(value));
            break;
        case 2:
            sqlite3_result_double(ctx, std::get<2>(value));
            break;
        case 3: {
            const std::string& text = std::get<3>(value);
            // SQLITE_TRANSIENT makes SQLite take its own copy; the value is a local of call_scalar
            // and is gone once that returns.
            sqlite3_result_text64(ctx, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        default: {
            const Blob& blob = std::get<4>(value);
            // An empty blob may have a null data pointer, which SQLite would turn into NULL. A
            // zero-length zeroblob keeps the result a BLOB.
            if (blob.empty()) {
                sqlite3_result_zeroblob(ctx, 0);
            } else {
                sqlite3_result_blob64(ctx, blob.data(), blob.size(), SQLITE_TRANSIENT);
            }
            break;
        }
    }
}

// What SQLite keeps for one registered function. create_scalar_function allocates it, call_scalar
// gets it back as user data, and destroy_function deletes it. The name also goes into the messages
// about exceptions.
struct FunctionData {
    std::string name;
    ScalarFunction fn;
};

// The low byte of an extended code is its primary code: 2067 (SQLITE_CONSTRAINT_UNIQUE) & 0xff is
// 19 (SQLITE_CONSTRAINT). Masking lets extended codes take the right branch. Out of memory and too
// big use SQLite's own results, so their message is not passed on.
void report_function_error(sqlite3_context* ctx, int code, std::string_view message) noexcept {
    if ((code & 0xff) == SQLITE_NOMEM) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    if ((code & 0xff) == SQLITE_TOOBIG) {
        sqlite3_result_error_toobig(ctx);
        return;
    }
    const auto length = static_cast<int>(std::min<std::size_t>(
        message.size(), static_cast<std::size_t>(std::numeric_limits<int>::max())));
    sqlite3_result_error(ctx, message.data(), length);
    // sqlite3_result_error sets the code to SQLITE_ERROR, so a more specific code has to be set
    // after it; the message stays. SQLITE_OK is left out so that the call still counts as failed.
    if (code != SQLITE_OK && (code & 0xff) != SQLITE_ERROR) {
        sqlite3_result_error_code(ctx, code);
    }
}

// Building the message can itself throw. As this runs inside a noexcept callback, where that would
// end the process, such a failure is reported as out of memory.
void report_exception(sqlite3_context* ctx, const std::string& name, const char* what) noexcept {
    try {
        const std::string message = fmt::format("exception in SQL function {}: {}", name, what);
        report_function_error(ctx, SQLITE_ERROR, message);
    } catch (...) {
        sqlite3_result_error_nomem(ctx);
    }
}

// The callback SQLite invokes for functions made by create_scalar_function. C++ exceptions must
// not pass through SQLite's C frames, so each one is caught here and becomes an SQL error.
void call_scalar(sqlite3_context* ctx, int argc, sqlite3_value** argv) noexcept {
    auto* data = static_cast<FunctionData*>(sqlite3_user_data(ctx));
    try {
        auto result = data->fn(FunctionArgs(argc, argv));
        if (result) {
            set_result(ctx, *result);
        } else {
            const SqliteError& error = result.error();
            // Only errors of kind Sqlite pass their code on. A refused argument, for instance,
            // carries SQLITE_MISMATCH but reaches the query as a plain SQLITE_ERROR with its
            // message.
            report_function_error(
                ctx, error.kind == SqliteError::Kind::Sqlite ? error.code : SQLITE_ERROR,
                error.message);
        }
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(ctx);
    } catch (const std::exception& e) {
        report_exception(ctx, data->name, e.what());
    } catch (...) {
        report_exception(ctx, data->name, "unknown exception");
    }
}

void destroy_function(void* data) noexcept {
    delete static_cast<FunctionData*>(data);
}

// Turns extension loading through the C API on for its lifetime (SQL load_extension() stays
// off: it is governed by sqlite3_enable_load_extension, which is never called).
class ExtensionLoadingEnabled {
  public:
    explicit ExtensionLoadingEnabled(sqlite3* db) noexcept : db_(db) {}
    // A copy would switch loading off in its destructor while the other object still relied on it.
    ExtensionLoadingEnabled(const ExtensionLoadingEnabled&) = delete;
    ExtensionLoadingEnabled& operator=(const ExtensionLoadingEnabled&) = delete;
    std::expected<void, SqliteError> enable() {
        const int rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
        if (rc != SQLITE_OK) {
            return std::unexpected(SqliteError::from_db(db_, rc));
        }
        enabled_ = true;
        return {};
    }
    ~ExtensionLoadingEnabled() {
        if (enabled_) {
            sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
        }
    }

  private:
    sqlite3* db_;
    // Set only once enable() has succeeded, so the destructor undoes nothing that was not done.
    bool enabled_ = false;
};

}  // namespace

// ---- SqliteError ----

SqliteError SqliteError::from_code(int code) {
    const char* text = sqlite3_errstr(code);
    return SqliteError{{Kind::Sqlite, text != nullptr ? text : "unknown error"}, {code}};
}

// The handle keeps only the message of its latest failure, so that text is used only when its
// primary code matches the one given; comparing low bytes lets 19 match 2067. Otherwise, or
// without a handle, the general text for the code is used. The error keeps the code as passed,
// extended part included.
SqliteError SqliteError::from_db(sqlite3* db, int code) {
    if (db != nullptr && (sqlite3_extended_errcode(db) & 0xff) == (code & 0xff)) {
        return SqliteError{{Kind::Sqlite, sqlite3_errmsg(db)}, {code}};
    }
    return from_code(code);
}

SqliteError SqliteError::sqlite(int code, std::string message) {
    return SqliteError{{Kind::Sqlite, std::move(message)}, {code}};
}

// This factory and those below are for errors raised by the wrapper itself. Each pairs its kind
// with a fitting SQLite code, so a caller that looks only at the code still sees something other
// than SQLITE_OK.
SqliteError SqliteError::column(std::string message) {
    return SqliteError{{Kind::Column, std::move(message)}, {SQLITE_MISMATCH}};
}

SqliteError SqliteError::no_row() {
    return SqliteError{{Kind::NoRow, "query returned no rows"}, {SQLITE_DONE}};
}

SqliteError SqliteError::bind(std::string message) {
    return SqliteError{{Kind::Bind, std::move(message)}, {SQLITE_RANGE}};
}

SqliteError SqliteError::usage(std::string message) {
    return SqliteError{{Kind::Usage, std::move(message)}, {SQLITE_MISUSE}};
}

std::string_view storage_class_name(int type) noexcept {
    switch (type) {
        case SQLITE_INTEGER:
            return "INTEGER";
        case SQLITE_FLOAT:
            return "REAL";
        case SQLITE_TEXT:
            return "TEXT";
        case SQLITE_BLOB:
            return "BLOB";
        default:
            return "NULL";
    }
}

// ---- readers ----

ReadFailure ReadFailure::no_row(int index) noexcept {
    // These factories fill in plain numbers and allocate nothing, which lets them be noexcept. The
    // wording is left to column_error and argument_error.
    return ReadFailure{.kind = Kind::NoRow, .index = index};
}

ReadFailure ReadFailure::no_column(int index, int count) noexcept {
    return ReadFailure{.kind = Kind::NoColumn, .index = index, .count = count};
}

ReadFailure ReadFailure::wrong_type(int index, int wanted, int found) noexcept {
    return ReadFailure{.kind = Kind::WrongType, .index = index, .found = found, .wanted = wanted};
}

ReadFailure ReadFailure::out_of_range(int index, std::int64_t value, int bits,
                                      bool is_signed) noexcept {
    return ReadFailure{.kind = Kind::OutOfRange,
                       .index = index,
                       .value = value,
                       .bits = bits,
                       .is_signed = is_signed};
}

ReadFailure ReadFailure::out_of_memory(int index) noexcept {
    return ReadFailure{.kind = Kind::Sqlite, .index = index, .code = SQLITE_NOMEM};
}

// SQLite does not check that stored TEXT is valid UTF-8, so readers have to. Valid text is scanned
// once; the second scan, for the offset of the bad byte, happens only on failure.
std::optional<ReadFailure> ReadFailure::check_utf8(std::string_view text, int index) noexcept {
    if (corvanta_base::text::is_valid_utf8(text)) {
        return std::nullopt;
    }
    return ReadFailure{.kind = Kind::InvalidUtf8,
                       .index = index,
                       .offset = corvanta_base::text::first_invalid_utf8_offset(text)};
}

namespace detail {

namespace {

// The wrapper's words for a refusal of the value that `what` names ("column 0 (\"v\")",
// "argument 1").
SqliteError read_error(const ReadFailure& failure, std::string_view what) {
    switch (failure.kind) {
        case ReadFailure::Kind::NoRow:
            return SqliteError::column(
                fmt::format("column {}: the statement has no current row", failure.index));
        case ReadFailure::Kind::NoColumn:
            return SqliteError::column(fmt::format(
                "column {} does not exist (the row has {} columns)", failure.index, failure.count));
        case ReadFailure::Kind::WrongType:
            return SqliteError::column(fmt::format("{}: expected {}, found {}", what,
                                                   storage_class_name(failure.wanted),
                                                   storage_class_name(failure.found)));
        case ReadFailure::Kind::OutOfRange:
            // For 300 read into an unsigned 8-bit integer this gives "column 0 ("v"): INTEGER 300
            // is out of range for an 8-bit unsigned integer". Of the usual widths only 8 takes
            // "an".
            return SqliteError::column(
                fmt::format("{}: INTEGER {} is out of range for {} {}-bit {} integer", what,
                            failure.value, failure.bits == 8 ? "an" : "a", failure.bits,
                            failure.is_signed ? "signed" : "unsigned"));
        case ReadFailure::Kind::InvalidUtf8:
            return SqliteError::column(fmt::format(
                "{}: TEXT is not UTF-8 (invalid byte at offset {})", what, failure.offset));
        case ReadFailure::Kind::Sqlite:
            break;
    }
    return SqliteError::from_code(failure.code);
}

}  // namespace

// SQLite has no name for an index outside the statement's columns, so the label then falls back to
// the number alone.
SqliteError column_error(sqlite3_stmt* stmt, const ReadFailure& failure) {
    const char* name = sqlite3_column_name(stmt, failure.index);
    if (name == nullptr) {
        return read_error(failure, fmt::format("column {}", failure.index));
    }
    return read_error(failure, fmt::format("column {} (\"{}\")", failure.index, name));
}

SqliteError argument_error(const ReadFailure& failure) {
    return read_error(failure, fmt::format("argument {}", failure.index));
}

SqliteError unsigned_bind_error(int index, std::uint64_t value) {
    return SqliteError::bind(
        fmt::format("parameter {}: {} does not fit a 64-bit signed integer", index, value));
}

// sqlite3_data_count is 0 before the first step and after the last row, whereas
// sqlite3_column_count would not show whether a row is present. Reading a column without a current
// row is undefined in SQLite, so this has to come before the read.
std::optional<ReadFailure> check_column(sqlite3_stmt* stmt, int index) noexcept {
    const int count = sqlite3_data_count(stmt);
    if (count == 0) {
        return ReadFailure::no_row(index);
    }
    if (index < 0 || index >= count) {
        return ReadFailure::no_column(index, count);
    }
    return std::nullopt;
}

// The text has to be fetched before its size: sqlite3_column_text may convert the value to UTF-8,
// and the size then counts the converted bytes. The view points into SQLite's memory and ends with
// the next step, reset or conversion of that column.
std::optional<std::string_view> ColumnSource::as_text() const noexcept {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
    const int size = sqlite3_column_bytes(stmt, index);
    if (text == nullptr) {
        // A null pointer can mean SQL NULL or a failed allocation, and the connection's error code
        // tells them apart. NULL reads as empty text, while nullopt stands for out of memory.
        if (sqlite3_errcode(sqlite3_db_handle(stmt)) == SQLITE_NOMEM) {
            return std::nullopt;
        }
        return std::string_view();
    }
    return std::string_view(text, static_cast<std::size_t>(size));
}

std::optional<BlobView> ColumnSource::as_blob() const noexcept {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, index));
    const int size = sqlite3_column_bytes(stmt, index);
    // SQLite returns null for a zero-length BLOB as well as for NULL, and both read as an empty
    // view. Null with a size other than 0 is taken as a failed allocation.
    if (data == nullptr) {
        if (size != 0) {
            return std::nullopt;
        }
        return BlobView();
    }
    return BlobView(data, static_cast<std::size_t>(size));
}

std::optional<std::string_view> ArgumentSource::as_text() const noexcept {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    const int size = sqlite3_value_bytes(value);
    // An argument has no statement to ask for an error code, so the size decides: SQL NULL reports
    // 0 bytes and reads as empty text, while null with bytes is taken as out of memory.
    if (text == nullptr) {
        if (size != 0) {
            return std::nullopt;
        }
        return std::string_view();
    }
    return std::string_view(text, static_cast<std::size_t>(size));
}

std::optional<BlobView> ArgumentSource::as_blob() const noexcept {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_value_blob(value));
    const int size = sqlite3_value_bytes(value);
    if (data == nullptr) {
        if (size != 0) {
            return std::nullopt;
        }
        return BlobView();
    }
    return BlobView(data, static_cast<std::size_t>(size));
}

// The cache and the Statement that borrowed the slot share it, and whichever lets go last
// finalizes the statement here.
CacheSlot::~CacheSlot() {
    sqlite3_finalize(stmt);
}

}  // namespace detail

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), slot_(std::move(other.slot_)) {}

// The statement held so far is released first, which finalizes it or returns it to its cache.
// Without the self check that would give away the very statement being assigned.
Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        release();
        stmt_ = std::exchange(other.stmt_, nullptr);
        slot_ = std::move(other.slot_);
    }
    return *this;
}

Statement::~Statement() {
    release();
}

void Statement::release() noexcept {
    if (stmt_ == nullptr) {
        return;
    }
    if (slot_) {
        // Back to the cache: rewound, unbound and free to lend again. When the connection (and
        // with it the cache) is already gone, dropping the slot finalizes the statement.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        // Must come before the slot is dropped: if the cache has already let go of it, reset()
        // destroys the slot.
        slot_->in_use = false;
        slot_.reset();
    } else {
        sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
}

std::string_view Statement::sql() const noexcept {
    const char* text = sqlite3_sql(stmt_);
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// This is the highest parameter index, not the number of distinct parameters: a statement with
// only "?5" gives 5.
int Statement::parameter_count() const noexcept {
    return sqlite3_bind_parameter_count(stmt_);
}

int Statement::column_count() const noexcept {
    return sqlite3_column_count(stmt_);
}

std::string_view Statement::column_name(int index) const noexcept {
    const char* name = sqlite3_column_name(stmt_, index);
    return name != nullptr ? std::string_view(name) : std::string_view();
}

// Ask before reading the column in another type: once SQLite has converted a value, the type it
// reports is undefined.
int Statement::column_type(int index) const noexcept {
    return sqlite3_column_type(stmt_, index);
}

// As in the other bind functions, parameters count from 1, and a wrong index gives SQLITE_RANGE.
// SQLite refuses to bind to a statement that has been stepped and not yet reset. Bindings survive
// reset().
std::expected<void, SqliteError> Statement::bind_null(int index) {
    return check_rc(sqlite3_db_handle(stmt_), sqlite3_bind_null(stmt_, index));
}

std::expected<void, SqliteError> Statement::bind_int64(int index, std::int64_t value) {
    return check_rc(sqlite3_db_handle(stmt_), sqlite3_bind_int64(stmt_, index, value));
}

std::expected<void, SqliteError> Statement::bind_double(int index, double value) {
    return check_rc(sqlite3_db_handle(stmt_), sqlite3_bind_double(stmt_, index, value));
}

std::expected<void, SqliteError> Statement::bind_text(int index, std::string_view value) {
    // A null data pointer would bind NULL; an empty text must stay an empty TEXT.
    const char* data = value.data() != nullptr ? value.data() : "";
    return check_rc(sqlite3_db_handle(stmt_), sqlite3_bind_text64(stmt_, index, data, value.size(),
                                                                  SQLITE_TRANSIENT, SQLITE_UTF8));
}

std::expected<void, SqliteError> Statement::bind_blob(int index, BlobView value) {
    // A null data pointer would bind NULL; an empty blob must stay an empty BLOB.
    if (value.empty()) {
        return check_rc(sqlite3_db_handle(stmt_), sqlite3_bind_zeroblob(stmt_, index, 0));
    }
    return check_rc(sqlite3_db_handle(stmt_), sqlite3_bind_blob64(stmt_, index, value.data(),
                                                                  value.size(), SQLITE_TRANSIENT));
}

std::expected<void, SqliteError> Statement::bind_value(int index, const Value& value) {
    // Uses the same order of alternatives as set_result; the default case is the blob.
    switch (value.index()) {
        case 0:
            return bind_null(index);
        case 1:
            return bind_int64(index, std::get<1>(value));
        case 2:
            return bind_double(index, std::get<2>(value));
        case 3:
            return bind_text(index, std::get<3>(value));
        default:
            return bind_blob(index, std::get<4>(value));
    }
}

// sqlite3_reset repeats the error of the last step, which step() has already returned, so its
// result is dropped. Bound values stay.
void Statement::reset() noexcept {
    sqlite3_reset(stmt_);
}

std::expected<Step, SqliteError> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return Step::Row;
    }
    if (rc == SQLITE_DONE) {
        return Step::Done;
    }
    return std::unexpected(SqliteError::from_db(sqlite3_db_handle(stmt_), rc));
}

// Steps to the end and ignores any rows. The count is that of the connection's latest INSERT,
// UPDATE or DELETE: after an UPDATE of 3 rows, running "BEGIN" returns 3 again. It is read before
// the guard's destructor runs.
std::expected<std::int64_t, SqliteError> Statement::run() {
    ResetOnExit guard{this};
    for (;;) {
        auto step_result = step();
        if (!step_result) {
            return std::unexpected(std::move(step_result.error()));
        }
        if (*step_result == Step::Done) {
            return sqlite3_changes64(sqlite3_db_handle(stmt_));
        }
    }
}

// ---- Connection ----

std::expected<Connection, SqliteError> Connection::open(std::string_view path, int flags) {
    if (contains_nul(path)) {
        return std::unexpected(SqliteError::from_code(SQLITE_CANTOPEN));
    }
    // Process-wide set-up before SQLite initialises: no memory-use statistics, whose global
    // mutex every allocation of every connection would otherwise take (readers on several
    // threads queue on it). SQLite refuses the call once initialised; that is harmless.
    static std::once_flag configured;
    std::call_once(configured, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    const std::string path_text(path);
    sqlite3* db = nullptr;
    const int open_rc =
        sqlite3_open_v2(path_text.c_str(), &db, flags | SQLITE_OPEN_EXRESCODE, nullptr);
    // sqlite3_open_v2 usually gives a handle even when it fails. That handle holds the message
    // from_db needs and still has to be closed, so the state takes it before open_rc is looked at.
    auto state = std::make_unique<State>();
    state->db = db;
    // From here the connection closes on every failure path.
    Connection conn(std::move(state));
    if (open_rc != SQLITE_OK) {
        return std::unexpected(SqliteError::from_db(db, open_rc));
    }
    if (db == nullptr) {
        return std::unexpected(SqliteError::from_code(SQLITE_NOMEM));
    }
    sqlite3_extended_result_codes(db, 1);
    // This SQLite build enables C-API extension loading by default; it stays off except inside
    // load_extension(), and SQL load_extension() stays off for good.
    if (const int rc = sqlite3_enable_load_extension(db, 0); rc != SQLITE_OK) {
        return std::unexpected(SqliteError::from_db(db, rc));
    }
    // The build's default host-parameter limit is higher; every connection uses one value.
    sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, kMaxVariableNumber);
    // The build's default turns recursive triggers on.
    if (auto ok = exec_fixed(db, "PRAGMA recursive_triggers = OFF"); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    // Returning moves conn into the expected, and the move constructor points the state's owner at
    // the new object.
    return conn;
}

// The State keeps its address, so the pointers held by transactions and savepoints survive the
// move. Only owner has to follow, because the before-commit step is called with *owner.
Connection::Connection(Connection&& other) noexcept : state_(std::move(other.state_)) {
    if (state_) {
        state_->owner = this;
    }
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        state_ = std::move(other.state_);
        if (state_) {
            state_->owner = this;
        }
    }
    return *this;
}

// Replaces any earlier step; an empty one turns the step off. Transaction::commit and the release
// of an outermost savepoint run it, but a COMMIT sent through exec() does not.
void Connection::set_before_commit(BeforeCommit step) {
    state_->before_commit = std::move(step);
}

std::expected<void, SqliteError> Connection::run_before_commit() {
    if (is_autocommit()) {
        return {};
    }
    return run_before_commit(state_.get());
}

// Static, because Transaction and Savepoint hold the State and not the Connection. A null state,
// as nested savepoints have, means there is nothing to run. An error goes back to the caller,
// which then does not commit.
std::expected<void, SqliteError> Connection::run_before_commit(State* state) {
    if (state == nullptr || !state->before_commit || state->owner == nullptr) {
        return {};
    }
    return state->before_commit(*state->owner);
}

Connection::~Connection() {
    close();
}

void Connection::close() noexcept {
    if (!state_) {
        return;
    }
    // Dropping the cache finalizes its idle statements, while lent ones live on in their
    // Statement. sqlite3_close_v2 accepts such leftovers and frees the handle when the last is
    // finalized, where sqlite3_close would refuse with SQLITE_BUSY.
    state_->cache.clear();
    sqlite3_close_v2(state_->db);
    state_.reset();
}

sqlite3* Connection::handle() const noexcept {
    assert(state_ && "use of a moved-from Connection");
    return state_->db;
}

std::expected<void, SqliteError> Connection::exec(std::string_view sql) {
    if (contains_nul(sql)) {
        return std::unexpected(SqliteError::usage("SQL text contains a NUL byte"));
    }
    // sqlite3_exec needs text that ends in a NUL, which a string_view does not promise.
    const std::string text(sql);
    return exec_fixed(handle(), text.c_str());
}

std::expected<Statement, SqliteError> Connection::prepare(std::string_view sql) {
    auto stmt = prepare_one(handle(), sql, 0);
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    // Without a slot the Statement is the sole owner and finalizes it on release.
    return Statement(*stmt, nullptr);
}

// The key is the exact SQL text, so the same query with other spacing gets its own entry. Each
// slot serves one Statement at a time.
std::expected<Statement, SqliteError> Connection::prepare_cached(std::string_view sql) {
    auto& cache = state_->cache;
    if (auto it = cache.find(sql); it != cache.end()) {
        const std::shared_ptr<detail::CacheSlot>& slot = it->second;
        if (!slot->in_use) {
            slot->in_use = true;
            return Statement(slot->stmt, slot);
        }
        // Lent out already (a nested use of the same SQL): a fresh statement of its own.
        return prepare(sql);
    }
    auto stmt = prepare_one(handle(), sql, SQLITE_PREPARE_PERSISTENT);
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    auto slot = std::make_shared<detail::CacheSlot>(*stmt);
    // Making room drops all idle statements at once, before the new slot enters the map. Lent
    // slots stay, so the cache can grow past its capacity while many are in use.
    if (cache.size() >= kStatementCacheCapacity) {
        clear_statement_cache();
    }
    cache.emplace(std::string(sql), slot);
    slot->in_use = true;
    return Statement(slot->stmt, slot);
}

std::expected<void, SqliteError> Connection::pragma_update(std::string_view name,
                                                           std::string_view value) {
    if (!is_pragma_word(name, false)) {
        return std::unexpected(SqliteError::usage("pragma name is not a plain word"));
    }
    if (!is_pragma_word(value, true)) {
        return std::unexpected(SqliteError::usage("pragma value is not a plain word"));
    }
    const std::string sql = fmt::format("PRAGMA {} = {}", name, value);
    auto statement = prepare(sql);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    auto done = statement->run();
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    return {};
}

std::expected<Statement, SqliteError> Connection::prepare_pragma_query(std::string_view name) {
    if (!is_pragma_word(name, false)) {
        return std::unexpected(SqliteError::usage("pragma name is not a plain word"));
    }
    return prepare(fmt::format("PRAGMA {}", name));
}

std::int64_t Connection::last_insert_rowid() const noexcept {
    return sqlite3_last_insert_rowid(handle());
}

std::int64_t Connection::changes() const noexcept {
    return sqlite3_changes64(handle());
}

bool Connection::is_autocommit() const noexcept {
    return sqlite3_get_autocommit(handle()) != 0;
}

// Looks at the main database only, not at attached ones.
bool Connection::is_read_only() const noexcept {
    return sqlite3_db_readonly(handle(), "main") == 1;
}

// May be called from another thread as long as the connection stays open; running statements then
// end with SQLITE_INTERRUPT.
void Connection::interrupt() const noexcept {
    sqlite3_interrupt(handle());
}

std::expected<void, SqliteError> Connection::set_busy_timeout(std::chrono::milliseconds timeout) {
    // Clamped in the wide type before the cast: -5 becomes 0, which turns waiting off, and
    // 3000000000 becomes 2147483647.
    const auto ms =
        std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, kMaxBusyTimeoutMs);
    return check_rc(handle(), sqlite3_busy_timeout(handle(), static_cast<int>(ms)));
}

std::expected<void, SqliteError> Connection::load_extension(std::string_view path,
                                                            std::string_view entry_point) {
    if (contains_nul(path) || contains_nul(entry_point)) {
        return std::unexpected(
            SqliteError::usage("extension path or entry point contains a NUL byte"));
    }
    const std::string path_text(path);
    const std::string entry_text(entry_point);
    // Loading is allowed only until this function returns, on failure too. The error below is
    // complete before the destructor touches the handle again.
    ExtensionLoadingEnabled loading(handle());
    if (auto ok = loading.enable(); !ok) {
        return ok;
    }
    char* message = nullptr;
    // With a null entry point SQLite looks for its default names, so an empty entry_point means
    // "choose for me".
    const int rc = sqlite3_load_extension(
        handle(), path_text.c_str(), entry_text.empty() ? nullptr : entry_text.c_str(), &message);
    if (rc == SQLITE_OK) {
        sqlite3_free(message);
        return {};
    }
    SqliteError error =
        message != nullptr ? SqliteError::sqlite(rc, message) : SqliteError::from_db(handle(), rc);
    sqlite3_free(message);
    return std::unexpected(std::move(error));
}

std::expected<void, SqliteError> Connection::create_scalar_function(std::string_view name,
                                                                    int arg_count, int flags,
                                                                    ScalarFunction fn) {
    if (contains_nul(name) || name.empty()) {
        return std::unexpected(
            SqliteError::usage("SQL function name is empty or contains a NUL byte"));
    }
    // Refused at registration, so that a missing body does not show up only when a query calls the
    // function.
    if (!fn) {
        return std::unexpected(SqliteError::usage("SQL function has no body"));
    }
    auto data = std::make_unique<FunctionData>(FunctionData{std::string(name), std::move(fn)});
    // SQLite owns the data from here: it calls destroy_function on failure, on replacement and
    // when the connection closes.
    FunctionData* raw = data.release();
    const int rc =
        sqlite3_create_function_v2(handle(), raw->name.c_str(), arg_count, SQLITE_UTF8 | flags, raw,
                                   call_scalar, nullptr, nullptr, destroy_function);
    // After a failure SQLite has already deleted raw, so from here on only rc and the handle may
    // be used.
    return check_rc(handle(), rc);
}

std::size_t Connection::cached_statement_count() const noexcept {
    return state_->cache.size();
}

void Connection::clear_statement_cache() noexcept {
    // A lent slot stays in the map, so its statement can go back to the cache when it is released.
    std::erase_if(state_->cache, [](const auto& entry) { return !entry.second->in_use; });
}

// ---- Transaction ----

std::expected<Transaction, SqliteError> Transaction::begin(Connection& conn, Mode mode) {
    // A deferred transaction takes no lock until its first read or write, an immediate one
    // reserves the right to write at once, and an exclusive one also keeps out other readers
    // outside WAL mode. SQLite refuses a BEGIN inside an open transaction.
    const char* sql = "BEGIN DEFERRED";
    if (mode == Mode::Immediate) {
        sql = "BEGIN IMMEDIATE";
    } else if (mode == Mode::Exclusive) {
        sql = "BEGIN EXCLUSIVE";
    }
    if (auto ok = exec_fixed(conn.handle(), sql); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    return Transaction(conn.handle(), conn.state_.get());
}

Transaction::~Transaction() {
    // SQLite can roll a transaction back by itself after some errors, such as a full disk.
    // Autocommit is then on again and there is nothing left to undo.
    if (db_ != nullptr && !finished_ && sqlite3_get_autocommit(db_) == 0) {
        // A failure of the rollback is ignored; nothing here allocates or throws.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

std::expected<void, SqliteError> Transaction::commit() {
    if (db_ == nullptr || finished_) {
        return std::unexpected(SqliteError::usage("transaction already finished"));
    }
    // The step runs while the transaction is open, so its writes are committed or undone with the
    // rest. If SQLite has already ended the transaction, the step is skipped and the COMMIT below
    // returns the error.
    if (sqlite3_get_autocommit(db_) == 0) {
        if (auto ok = Connection::run_before_commit(state_); !ok) {
            return ok;
        }
    }
    // On failure finished_ stays false: the caller may try again, which also runs the step again,
    // or leave the rollback to the destructor.
    if (auto ok = exec_fixed(db_, "COMMIT"); !ok) {
        return ok;
    }
    finished_ = true;
    return {};
}

std::expected<void, SqliteError> Transaction::rollback() {
    if (db_ == nullptr || finished_) {
        return std::unexpected(SqliteError::usage("transaction already finished"));
    }
    // Set before the ROLLBACK, so the destructor does not repeat it even if it fails. A
    // transaction that SQLite has already ended counts as rolled back.
    finished_ = true;
    if (sqlite3_get_autocommit(db_) != 0) {
        return {};
    }
    return exec_fixed(db_, "ROLLBACK");
}

// ---- Savepoint ----

std::expected<Savepoint, SqliteError> Savepoint::begin(Connection& conn) {
    // The counter gives every savepoint of a connection its own name: going from 4 to 5 yields
    // corvanta_sp_5. RELEASE and ROLLBACK TO act on the newest savepoint of a name, so nested ones
    // must differ.
    std::string name = fmt::format("corvanta_sp_{}", ++conn.state_->savepoint_counter);
    const std::string sql = "SAVEPOINT " + name;
    // Has to be read before the SAVEPOINT runs, because outside a transaction that statement opens
    // one and turns autocommit off. Only the savepoint that opened the transaction commits on
    // release, so only it keeps the State and runs the before-commit step.
    const bool opens_transaction = sqlite3_get_autocommit(conn.handle()) != 0;
    if (auto ok = exec_fixed(conn.handle(), sql.c_str()); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    return Savepoint(conn.handle(), opens_transaction ? conn.state_.get() : nullptr,
                     std::move(name));
}

Savepoint::~Savepoint() {
    if (db_ != nullptr && !finished_ && sqlite3_get_autocommit(db_) == 0) {
        try {
            (void)rollback();
        } catch (...) {
            // Only allocation can throw here; the transaction is left to its owner.
        }
    }
}

std::expected<void, SqliteError> Savepoint::release() {
    if (db_ == nullptr || finished_) {
        return std::unexpected(SqliteError::usage("savepoint already finished"));
    }
    if (state_ != nullptr && sqlite3_get_autocommit(db_) == 0) {
        if (auto ok = Connection::run_before_commit(state_); !ok) {
            return ok;
        }
    }
    const std::string sql = "RELEASE " + name_;
    // Releasing the outermost savepoint commits, and may fail as a COMMIT can. The savepoint then
    // stays unfinished, so it can be released again or rolled back.
    if (auto ok = exec_fixed(db_, sql.c_str()); !ok) {
        return ok;
    }
    finished_ = true;
    return {};
}

std::expected<void, SqliteError> Savepoint::rollback() {
    if (db_ == nullptr || finished_) {
        return std::unexpected(SqliteError::usage("savepoint already finished"));
    }
    finished_ = true;
    if (sqlite3_get_autocommit(db_) != 0) {
        return {};
    }
    // ROLLBACK TO undoes the changes but leaves the savepoint in place, so the RELEASE is needed
    // to remove it. For an outermost savepoint the RELEASE also ends the transaction, with nothing
    // left to commit and without the before-commit step.
    const std::string sql = fmt::format("ROLLBACK TO {0}; RELEASE {0}", name_);
    return exec_fixed(db_, sql.c_str());
}

}  // namespace corvanta_core::sqlite
