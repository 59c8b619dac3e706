/*
 * Turns SQLite failures, values and statements into C++ objects that the rest of the extension can
 * own, compare and return. A value is copied out of SQLite into a Value, which can later be bound
 * to a statement, handed back as a function result or ordered by compare_values. Statements are
 * borrowed from StmtPool as a Lease, advanced by step or run, and go back to the pool when the
 * Lease is destroyed.
 */
#include "common.hpp"

#include <cmath>
#include <cstring>

namespace crsqlite {

// sqlite3_errmsg describes the latest API call on the connection, so this must run before another
// call on db replaces the text.
Error sqlite_error(sqlite3* db, int rc) {
    const char* msg = db != nullptr ? sqlite3_errmsg(db) : nullptr;
    return Error{Error::Kind::Sqlite, rc, msg != nullptr ? msg : sqlite3_errstr(rc)};
}

Error invalid(std::string message) {
    return Error{Error::Kind::Invalid, SQLITE_ERROR, std::move(message)};
}

Error internal(std::string message) {
    return Error{Error::Kind::Internal, SQLITE_INTERNAL, std::move(message)};
}

// The lead byte gives the sequence length, the first payload bits and the smallest code point that
// may use that length; each continuation byte then adds six bits. E2 82 AC starts with cp 2, grows
// to 0x82 and ends as 0x20AC, above its minimum of 0x800. An empty text is valid.
bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1Fu;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0Fu;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07u;
            min = 0x10000;
        } else {
            return false;
        }
        // i is below n here, so the subtraction cannot wrap. Without this check a sequence cut off
        // at the end would make the loop below read past the text.
        if (n - i < len) {
            return false;
        }
        for (std::size_t k = 1; k < len; ++k) {
            const unsigned char cc = p[i + k];
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        // C0 80 decodes to 0, below its minimum of 0x80, and is refused as overlong.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

std::string quote_ident(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out.push_back('"');
    for (char c : name) {
        if (c == '"') {
            out.push_back('"');
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string quote_literal(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('\'');
    for (char c : text) {
        if (c == '\'') {
            out.push_back('\'');
        }
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

Value Value::from(sqlite3_value* v) {
    Value out;
    // The type is read first because the accessors below may convert the value, after which its
    // type is no longer defined.
    out.type = sqlite3_value_type(v);
    switch (out.type) {
        case SQLITE_INTEGER:
            out.i = sqlite3_value_int64(v);
            break;
        case SQLITE_FLOAT:
            out.d = sqlite3_value_double(v);
            break;
        case SQLITE_TEXT: {
            // The text call comes before the byte count: it may convert the value to UTF-8, and
            // the count must describe that form.
            const auto* p = sqlite3_value_text(v);
            out.bytes.assign(reinterpret_cast<const char*>(p),
                             static_cast<std::size_t>(sqlite3_value_bytes(v)));
            break;
        }
        case SQLITE_BLOB: {
            const auto* p = sqlite3_value_blob(v);
            const int n = sqlite3_value_bytes(v);
            // SQLite gives a null pointer for an empty BLOB. bytes then stays empty while type
            // stays SQLITE_BLOB, so the value is not mistaken for NULL.
            if (n > 0) {
                out.bytes.assign(static_cast<const char*>(p), static_cast<std::size_t>(n));
            }
            break;
        }
        default:
            out.type = SQLITE_NULL;
            break;
    }
    return out;
}

Value Value::from_column(sqlite3_stmt* stmt, int col) {
    return from(sqlite3_column_value(stmt, col));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so this Value may be gone before the statement
// runs. An empty BLOB still binds as a BLOB, since data() of a std::string is never a null
// pointer.
int Value::bind(sqlite3_stmt* stmt, int index) const {
    switch (type) {
        case SQLITE_INTEGER:
            return sqlite3_bind_int64(stmt, index, i);
        case SQLITE_FLOAT:
            return sqlite3_bind_double(stmt, index, d);
        case SQLITE_TEXT:
            return sqlite3_bind_text64(stmt, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
        case SQLITE_BLOB:
            return sqlite3_bind_blob64(stmt, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
        default:
            return sqlite3_bind_null(stmt, index);
    }
}

void Value::result(sqlite3_context* ctx) const {
    switch (type) {
        case SQLITE_INTEGER:
            sqlite3_result_int64(ctx, i);
            break;
        case SQLITE_FLOAT:
            sqlite3_result_double(ctx, d);
            break;
        case SQLITE_TEXT:
            sqlite3_result_text64(ctx, bytes.data(), bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        case SQLITE_BLOB:
            sqlite3_result_blob64(ctx, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
            break;
        default:
            sqlite3_result_null(ctx);
            break;
    }
}

namespace {

// SQLite's own type codes cannot serve as the order, since NULL has the highest of them.
int rank(int type) {
    switch (type) {
        case SQLITE_NULL:
            return 0;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            return 1;
        case SQLITE_TEXT:
            return 2;
        default:
            return 3;
    }
}

template <class T>
int cmp3(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Exact comparison of an integer with a finite or infinite double (never NaN here).
int compare_int_real(std::int64_t i, double d) {
    if (std::isnan(d)) {
        return 1;
    }
    // Both range checks must come before the cast, which is undefined for a double outside int64.
    // -2^63 is representable and passes; 2^63 is one above the largest integer.
    if (d < -9223372036854775808.0) {
        return 1;
    }
    if (d >= 9223372036854775808.0) {
        return -1;
    }
    // Flooring allows an integer comparison; turning i into a double would round beyond 2^53. For
    // i = 9007199254740993 and d = 9007199254740992.0 it finds i > t, where rounding would make
    // them equal. For i = -2 and d = -1.5, t is -2 and the last return gives -1.
    const double fl = std::floor(d);
    const auto t = static_cast<std::int64_t>(fl);
    if (i < t) {
        return -1;
    }
    if (i > t) {
        return 1;
    }
    // i == floor(d): either i < d, or the values are equal and the INTEGER sorts first.
    return -1;
}

int compare_bytes(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    if (n > 0) {
        const int c = std::memcmp(a.data(), b.data(), n);
        if (c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    return cmp3(a.size(), b.size());
}

int compare_numbers(int ta, std::int64_t ia, double da, int tb, std::int64_t ib, double db) {
    if (ta == SQLITE_INTEGER && tb == SQLITE_INTEGER) {
        return cmp3(ia, ib);
    }
    if (ta == SQLITE_FLOAT && tb == SQLITE_FLOAT) {
        if (da < db) {
            return -1;
        }
        if (db < da) {
            return 1;
        }
        return 0;
    }
    if (ta == SQLITE_INTEGER) {
        return compare_int_real(ia, db);
    }
    // The operands are swapped, so the sign is too: 1.0 against 1 gives 1, which keeps the INTEGER
    // first from either side.
    return -compare_int_real(ib, da);
}

}  // namespace

int compare_values(const Value& a, const Value& b) {
    const int ra = rank(a.type);
    const int rb = rank(b.type);
    if (ra != rb) {
        return cmp3(ra, rb);
    }
    switch (ra) {
        case 0:
            return 0;
        case 1:
            return compare_numbers(a.type, a.i, a.d, b.type, b.i, b.d);
        default:
            return compare_bytes(a.bytes, b.bytes);
    }
}

int compare_values(sqlite3_value* a, const Value& b) {
    return compare_values(Value::from(a), b);
}

bool same_value(sqlite3_value* a, sqlite3_value* b) {
    const int ta = sqlite3_value_type(a);
    if (ta != sqlite3_value_type(b)) {
        return false;
    }
    switch (ta) {
        case SQLITE_NULL:
            return true;
        case SQLITE_INTEGER:
            return sqlite3_value_int64(a) == sqlite3_value_int64(b);
        case SQLITE_FLOAT: {
            const double x = sqlite3_value_double(a);
            const double y = sqlite3_value_double(b);
            // Comparing the bytes makes 0.0 and -0.0 different, though == would call them equal.
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        case SQLITE_TEXT: {
            const auto* pa = sqlite3_value_text(a);
            const auto* pb = sqlite3_value_text(b);
            const int na = sqlite3_value_bytes(a);
            const int nb = sqlite3_value_bytes(b);
            return na == nb && (na == 0 || std::memcmp(pa, pb, static_cast<std::size_t>(na)) == 0);
        }
        default: {
            const void* pa = sqlite3_value_blob(a);
            const void* pb = sqlite3_value_blob(b);
            const int na = sqlite3_value_bytes(a);
            const int nb = sqlite3_value_bytes(b);
            return na == nb && (na == 0 || std::memcmp(pa, pb, static_cast<std::size_t>(na)) == 0);
        }
    }
}

StmtPool::Lease::~Lease() {
    if (stmt_ == nullptr) {
        return;
    }
    // The reset ends a scan that stopped before its last row. Clearing the bindings drops pointers
    // bound with SQLITE_STATIC, whose buffers may be gone by the next use.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    pool_->idle_[*key_].push_back(stmt_);
}

Result<StmtPool::Lease> StmtPool::acquire(const std::string& sql) {
    auto it = idle_.find(sql);
    if (it == idle_.end()) {
        // The lease keeps the address of this map key. Elements of an unordered_map do not move on
        // a rehash, so it stays valid as long as the key is not erased.
        it = idle_.emplace(sql, std::vector<sqlite3_stmt*>{}).first;
    }
    if (!it->second.empty()) {
        sqlite3_stmt* stmt = it->second.back();
        it->second.pop_back();
        return Lease(this, &it->first, stmt);
    }
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return std::unexpected(sqlite_error(db_, rc));
    }
    return Lease(this, &it->first, stmt);
}

// Only idle statements are finalized. One still lent goes back to its list when its lease ends, so
// leases must have ended before the last call.
void StmtPool::finalize_all() {
    // Keys stay: a lease that is still out refers to its key.
    for (auto& [sql, stmts] : idle_) {
        for (sqlite3_stmt* s : stmts) {
            sqlite3_finalize(s);
        }
        stmts.clear();
    }
}

Result<bool> step(sqlite3* db, sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    return std::unexpected(sqlite_error(db, rc));
}

Status run(sqlite3* db, sqlite3_stmt* stmt) {
    for (;;) {
        auto r = step(db, stmt);
        if (!r) {
            return std::unexpected(r.error());
        }
        if (!*r) {
            return {};
        }
    }
}

Status exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        // The message is copied into the Error before sqlite3_free releases the buffer.
        Error e{Error::Kind::Sqlite, rc, err != nullptr ? err : sqlite3_errstr(rc)};
        sqlite3_free(err);
        return std::unexpected(std::move(e));
    }
    return {};
}

}  // namespace crsqlite
