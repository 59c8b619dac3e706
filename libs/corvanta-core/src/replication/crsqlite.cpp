/*
 * Moves rows of the crsql_changes virtual table between SQLite and JSON text in both directions,
 * and prepares a connection for that by loading the extension and registering the replicated
 * tables. On the way out, a query's rows pass through change_object and are written as a JSON
 * array, whole, in bounded batches or in canonical order. On the way in, text is parsed, each
 * element is checked and decoded, and one prepared insert per element hands it to the merge inside
 * a single transaction. Failures travel as std::expected values, and the entry points that build
 * or parse change sets turn std::bad_alloc into an SQLITE_NOMEM error. The extension must be
 * loaded and the tables registered on a connection before its changes can be read or applied.
 */
#include "replication/crsqlite.hpp"

#include "base/base64.hpp"
#include "base/text.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace corvanta_core::replication {

namespace json = corvanta_base::json;

namespace {

constexpr std::string_view kPragmaSubject = "<pragma>";

// The nine placeholders are filled by position in apply_one's bind_all call, so the column order
// here and the argument order there must change together. Inserting into crsql_changes does not
// store a row as such: the extension merges the change into the named table.
constexpr std::string_view kInsertChangeSql =
    "INSERT INTO crsql_changes ([table], [pk], [cid], [val], [col_version], [db_version], "
    "[site_id], [cl], [seq]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Text for the writer, which refuses invalid UTF-8: each invalid sequence becomes U+FFFD.
std::string valid_text(std::string text) {
    // Text that is already valid is handed back unchanged, so only damaged text pays for the
    // repair.
    if (corvanta_base::text::is_valid_utf8(text)) {
        return text;
    }
    return corvanta_base::text::repair_utf8(text);
}

std::string encode_bytes(const sqlite::Blob& bytes) {
    return corvanta_base::base64::encode(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
}

// One row of crsql_changes as a change object, members already in ascending key order.
json::Value change_object(std::string table, const sqlite::Blob& pk, std::string cid,
                          const sqlite::Value& val, std::int64_t col_version,
                          std::int64_t db_version, const sqlite::Blob& site,
                          std::int64_t causal_length, std::int64_t seq) {
    // Starts as JSON null and stays so for an SQL NULL, which matches no branch below and gets
    // type "n".
    json::Value value;
    // The type tag is needed because JSON alone cannot tell the storage classes apart: a blob and
    // a text value both become strings. An integer 5 gives val 5 with vt "i", a text "5" gives val
    // "5" with vt "t", and typed_value reads the tag to restore the right class.
    std::string_view type;
    if (const auto* i = std::get_if<std::int64_t>(&val)) {
        value = *i;
        type = "i";
    } else if (const auto* d = std::get_if<double>(&val)) {
        // A real that is not finite has no JSON form: it travels as null.
        value = std::isfinite(*d) ? json::Value(*d) : json::Value();
        type = "f";
    } else if (const auto* s = std::get_if<std::string>(&val)) {
        value = valid_text(*s);
        type = "t";
    } else if (const auto* b = std::get_if<sqlite::Blob>(&val)) {
        value = encode_bytes(*b);
        type = "b";
    } else {
        type = "n";
    }
    json::Object obj;
    obj.set("cid", valid_text(std::move(cid)));
    obj.set("cl", causal_length);
    obj.set("cv", col_version);
    obj.set("dv", db_version);
    obj.set("pk", encode_bytes(pk));
    obj.set("seq", seq);
    obj.set("sid", encode_bytes(site));
    obj.set("tbl", valid_text(std::move(table)));
    obj.set("val", std::move(value));
    obj.set("vt", type);
    return json::Value(std::move(obj));
}

// ---- canonical order -----------------------------------------------------------------------

struct CanonicalKey {
    // The views point into the JSON element the key was built from, so that element must neither
    // move nor change while the key is in use. Only val is owned, because its text is produced for
    // the comparison.
    std::string_view tbl;
    std::string_view pk;
    std::string_view cid;
    std::string_view sid;
    std::int64_t cv = 0;
    std::int64_t dv = 0;
    std::int64_t cl = 0;
    std::int64_t seq = 0;
    std::string_view vt;
    std::string val;

    // Compares member by member in this order, and a later member counts only when all earlier
    // ones are equal. val is compared as JSON text, so 10 sorts before 9; the order only has to be
    // the same on every device, not numeric.
    [[nodiscard]] auto tied() const {
        return std::tie(tbl, pk, cid, sid, cv, dv, cl, seq, vt, val);
    }
};

// A missing object, a missing member and a member of another type all give an empty view. Sorting
// therefore never fails on them, unlike nonempty_string, which checks received input and refuses
// them.
std::string_view string_member(const json::Object* obj, std::string_view key) {
    if (obj == nullptr) {
        return {};
    }
    const json::Value* v = obj->find(key);
    const std::string* s = v != nullptr ? v->if_string() : nullptr;
    return s != nullptr ? std::string_view(*s) : std::string_view();
}

// The counterpart of string_member for integers: whatever is missing or not a signed integer
// counts as 0.
std::int64_t integer_member(const json::Object* obj, std::string_view key) {
    if (obj == nullptr) {
        return 0;
    }
    const json::Value* v = obj->find(key);
    const std::int64_t* i = v != nullptr ? v->if_int() : nullptr;
    return i != nullptr ? *i : 0;
}

// Fails only when the writer refuses the "val" member. The returned key borrows its string views
// from `element`.
std::expected<CanonicalKey, json::JsonError> canonical_key(const json::Value& element) {
    const json::Object* obj = element.if_object();
    CanonicalKey key;
    key.tbl = string_member(obj, "tbl");
    key.pk = string_member(obj, "pk");
    key.cid = string_member(obj, "cid");
    key.sid = string_member(obj, "sid");
    key.cv = integer_member(obj, "cv");
    key.dv = integer_member(obj, "dv");
    key.cl = integer_member(obj, "cl");
    key.seq = integer_member(obj, "seq");
    key.vt = string_member(obj, "vt");
    if (const json::Value* val = obj != nullptr ? obj->find("val") : nullptr) {
        // Writing the value as text gives one comparable form for integers, reals, strings and
        // null alike.
        auto text = json::write_sorted(*val);
        if (!text) {
            return std::unexpected(std::move(text.error()));
        }
        key.val = std::move(*text);
    }
    return key;
}

// ---- checks of received change objects ----------------------------------------------------

using RowCheck = std::expected<void, ChangesetError>;

// Wraps the detail as a failed RowCheck, so that a check can return it directly.
RowCheck malformed(std::string detail) {
    return std::unexpected(ChangesetError::malformed(std::move(detail)));
}

// The returned view points into `obj` and is valid only as long as that object is.
std::expected<std::string_view, ChangesetError> nonempty_string(const json::Object& obj,
                                                                std::string_view key) {
    const json::Value* v = obj.find(key);
    const std::string* s = v != nullptr ? v->if_string() : nullptr;
    if (s == nullptr || s->empty()) {
        return std::unexpected(
            ChangesetError::malformed("missing/empty '" + std::string(key) + "'"));
    }
    return std::string_view(*s);
}

// An empty string passes and gives an empty blob; only a missing or non-string member, or text
// that does not decode, is refused.
std::expected<sqlite::Blob, ChangesetError> base64_member(const json::Object& obj,
                                                          std::string_view key) {
    const json::Value* v = obj.find(key);
    const std::string* s = v != nullptr ? v->if_string() : nullptr;
    if (s == nullptr) {
        return std::unexpected(ChangesetError::malformed("missing '" + std::string(key) + "'"));
    }
    auto bytes = decode_changeset_base64(*s);
    if (!bytes) {
        return std::unexpected(
            ChangesetError::malformed("'" + std::string(key) + "' not valid base64"));
    }
    return std::move(*bytes);
}

std::expected<std::int64_t, ChangesetError> int_member(const json::Object& obj,
                                                       std::string_view key) {
    const json::Value* v = obj.find(key);
    // The reader keeps integers apart from numbers written with a point or an exponent, and
    // holds integers above the signed range apart (if_uint).
    const std::int64_t* i = v != nullptr ? v->if_int() : nullptr;
    // Both 2.0 and 9223372036854775808 are refused here, the first as a real and the second as
    // lying above the signed range. The sign is not checked, so a negative number passes.
    if (i == nullptr) {
        return std::unexpected(
            ChangesetError::malformed("missing/non-int '" + std::string(key) + "'"));
    }
    return *i;
}

// Turns "val" back into the SQLite storage class that `vt` names, the reverse of the branches in
// change_object. The tag decides and the JSON type must agree with it: "i" with the string "5" is
// refused, not converted.
std::expected<sqlite::Value, ChangesetError> typed_value(const json::Object& obj,
                                                         std::string_view vt) {
    const json::Value* v = obj.find("val");
    if (vt == "i") {
        const std::int64_t* i = v != nullptr ? v->if_int() : nullptr;
        if (i == nullptr) {
            return std::unexpected(ChangesetError::malformed("val:i"));
        }
        return sqlite::Value{*i};
    }
    if (vt == "f") {
        // After this check the member holds one of the reader's three number forms, which is what
        // allows the last return of this branch to dereference if_uint without testing it.
        if (v == nullptr || !v->is_number()) {
            return std::unexpected(ChangesetError::malformed("val:f"));
        }
        if (const double* d = v->if_float()) {
            return sqlite::Value{*d};
        }
        // A whole number written without a point, such as 3, is read as an integer and widened to
        // 3.0. Integers beyond 2^53 in size may be rounded by the conversion.
        if (const std::int64_t* i = v->if_int()) {
            return sqlite::Value{static_cast<double>(*i)};
        }
        return sqlite::Value{static_cast<double>(*v->if_uint())};
    }
    if (vt == "t") {
        const std::string* s = v != nullptr ? v->if_string() : nullptr;
        if (s == nullptr) {
            return std::unexpected(ChangesetError::malformed("val:t"));
        }
        return sqlite::Value{*s};
    }
    if (vt == "b") {
        const std::string* s = v != nullptr ? v->if_string() : nullptr;
        if (s == nullptr) {
            return std::unexpected(ChangesetError::malformed("val:b"));
        }
        auto bytes = decode_changeset_base64(*s);
        if (!bytes) {
            return std::unexpected(ChangesetError::malformed("val:b base64"));
        }
        return sqlite::Value{std::move(*bytes)};
    }
    // "val" is not looked at for a null, so it may be absent or hold anything.
    if (vt == "n") {
        return sqlite::Value{};
    }
    return std::unexpected(ChangesetError::malformed("unknown vt '" + std::string(vt) + "'"));
}

// The table an element names, which must be one of the replicated tables.
std::expected<std::string_view, ChangesetError> replicated_table_of(const json::Object& obj) {
    // The name is tested for presence first, so a missing table and a foreign table give different
    // error texts.
    auto table = nonempty_string(obj, "tbl");
    if (!table) {
        return std::unexpected(std::move(table.error()));
    }
    // Peer input may only reach the replicated tables.
    if (!is_replicated_table(*table)) {
        return std::unexpected(ChangesetError::malformed("'tbl' is not a replicated table"));
    }
    return *table;
}

// Checks one element in member order and merges it through the prepared insert.
RowCheck apply_one(sqlite::Connection& conn, sqlite::Statement& insert, const json::Value& element,
                   ChangesetApplication& out) {
    static const json::Object kNoMembers;
    const json::Object* found = element.if_object();
    const json::Object& obj = found != nullptr ? *found : kNoMembers;

    auto table = replicated_table_of(obj);
    if (!table) {
        return std::unexpected(std::move(table.error()));
    }
    const json::Value* cid_value = obj.find("cid");
    const std::string* cid = cid_value != nullptr ? cid_value->if_string() : nullptr;
    // An empty column name is let through here, unlike an empty "tbl" or "vt": only the type is
    // checked.
    if (cid == nullptr) {
        return malformed("missing/non-string 'cid'");
    }
    auto pk = base64_member(obj, "pk");
    if (!pk) {
        return std::unexpected(std::move(pk.error()));
    }
    auto site = base64_member(obj, "sid");
    if (!site) {
        return std::unexpected(std::move(site.error()));
    }
    std::array<std::int64_t, 4> numbers{};
    // The order fixes the meaning of the slots used in bind_all: 0 is the column version, 1 the
    // database version, 2 the causal length and 3 the sequence.
    constexpr std::array<std::string_view, 4> kNumberKeys = {"cv", "dv", "cl", "seq"};
    for (std::size_t k = 0; k < kNumberKeys.size(); ++k) {
        auto n = int_member(obj, kNumberKeys[k]);
        if (!n) {
            return std::unexpected(std::move(n.error()));
        }
        numbers[k] = *n;
    }
    auto vt = nonempty_string(obj, "vt");
    if (!vt) {
        return std::unexpected(std::move(vt.error()));
    }
    auto value = typed_value(obj, *vt);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }

    // The sets compare with std::less<>, so the lookup takes the view as it is, and a std::string
    // is built only for a name seen for the first time.
    if (out.tables.find(*table) == out.tables.end()) {
        out.tables.emplace(*table);
    }
    // The arguments follow the columns of kInsertChangeSql, with the site id between numbers[1]
    // and numbers[2]. The blob views refer to the locals pk and site, which live until the insert
    // has run.
    auto bound = insert.bind_all(*table, sqlite::BlobView(*pk), *cid, *value, numbers[0],
                                 numbers[1], sqlite::BlobView(*site), numbers[2], numbers[3]);
    if (!bound) {
        return std::unexpected(ChangesetError::from_sqlite(std::move(bound.error())));
    }
    // The insert itself counts one change; a merge that changed the row or its clock wrote more.
    const sqlite3_int64 before = sqlite3_total_changes64(conn.handle());
    // Must follow the reading of the counter directly, since any other write on this connection in
    // between would be counted as part of the merge.
    if (auto ran = insert.run(); !ran) {
        return std::unexpected(ChangesetError::from_sqlite(std::move(ran.error())));
    }
    // With a counter of 500 before, 501 after means the insert counted only itself and the
    // database already held the change; 503 means the merge wrote rows of its own, so the table is
    // recorded as changed.
    if (sqlite3_total_changes64(conn.handle()) - before > 1 &&
        out.changed_tables.find(*table) == out.changed_tables.end()) {
        out.changed_tables.emplace(*table);
    }
    return {};
}

std::expected<ChangesetApplication, ChangesetError> apply_elements(sqlite::Connection& conn,
                                                                   const json::Array& elements) {
    ChangesetApplication out;
    // Returns before any transaction begins, with `applied` still false and both table sets empty.
    if (elements.empty()) {
        return out;
    }
    // Every element's table is checked before the transaction begins: a set that names any
    // other table is refused whole without one of its changes reaching the merge.
    static const json::Object kNoMembers;
    // Only the table name is checked in this pass. The other members are checked in apply_one,
    // inside the transaction, where a bad one undoes the elements merged before it.
    for (const json::Value& element : elements) {
        const json::Object* found = element.if_object();
        if (auto table = replicated_table_of(found != nullptr ? *found : kNoMembers); !table) {
            return std::unexpected(std::move(table.error()));
        }
    }
    auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Deferred);
    if (!tx) {
        return std::unexpected(ChangesetError::from_sqlite(std::move(tx.error())));
    }
    // From here on every early return drops `tx`, which rolls back: a merge that failed halfway
    // leaves its partial writes in the transaction.
    auto insert = conn.prepare_cached(kInsertChangeSql);
    if (!insert) {
        return std::unexpected(ChangesetError::from_sqlite(std::move(insert.error())));
    }
    // The elements are merged in array order through the same prepared statement. `out` fills up
    // along the way but is returned only after the commit, so a failure never reports tables of a
    // merge that was undone.
    for (const json::Value& element : elements) {
        if (auto ok = apply_one(conn, *insert, element, out); !ok) {
            (void)tx->rollback();
            return std::unexpected(std::move(ok.error()));
        }
    }
    // A commit can fail and leave the transaction open, for example when the database is busy, so
    // the failure path rolls back explicitly.
    if (auto committed = tx->commit(); !committed) {
        (void)tx->rollback();
        return std::unexpected(ChangesetError::from_sqlite(std::move(committed.error())));
    }
    // Set only after the commit has succeeded.
    out.applied = true;
    return out;
}

// Value of one standard Base64 character, or -1.
constexpr int base64_value(char c) noexcept {
    // The ranges follow the Base64 alphabet: A to Z give 0 to 25, a to z 26 to 51 and 0 to 9 52 to
    // 61. So 'b' gives 1 + 26 = 27 and '3' gives 3 + 52 = 55.
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    // Covers '=' too, so padding in the middle of a text is refused; decode_changeset_base64
    // strips it only from the end.
    return -1;
}

}  // namespace

bool is_replicated_table(std::string_view table) noexcept {
    // SQLite matches table names without regard to ASCII case, but this comparison is exact:
    // "Activity" is not accepted for "activity".
    return std::find(kReplicatedTables.begin(), kReplicatedTables.end(), table) !=
           kReplicatedTables.end();
}

// ---- errors --------------------------------------------------------------------------------

corvanta_base::error::Format error_format(CrSqliteErrorKind kind) noexcept {
    return kind == CrSqliteErrorKind::LoadExtension
               ? corvanta_base::error::with_cause("failed to load cr-sqlite extension at ", ": ")
               : corvanta_base::error::with_cause("crsql_as_crr('", "') failed: ");
}

CrSqliteError CrSqliteError::load_extension(std::string path, sqlite::SqliteError error) {
    // The message and the cause are kept apart, and error_format supplies the fixed text around
    // them. The result code is kept as well, so that callers can branch on it without reading the
    // text.
    return CrSqliteError{{Kind::LoadExtension, std::move(path), error.display()},
                         error.result_code()};
}

CrSqliteError CrSqliteError::as_crr(std::string table, sqlite::SqliteError error) {
    return CrSqliteError{{Kind::AsCrr, std::move(table), error.display()}, error.result_code()};
}

corvanta_base::error::Format error_format(ChangesetErrorKind kind) noexcept {
    // Only a malformed row carries a message of its own. The other two kinds leave the message
    // empty and show the cause alone.
    return kind == ChangesetErrorKind::MalformedRow
               ? corvanta_base::error::prefixed("malformed changeset row: ")
               : corvanta_base::error::with_cause({});
}

ChangesetError ChangesetError::from_sqlite(sqlite::SqliteError error) {
    return ChangesetError{{Kind::Sqlite, {}, error.display()}, error.result_code()};
}

ChangesetError ChangesetError::from_json(const json::JsonError& error) {
    // There is no SQLite failure behind this kind, so `sqlite` is left at its default; look at the
    // kind before using the code. The same holds for malformed().
    return ChangesetError{{Kind::Json, {}, error.display()}};
}

ChangesetError ChangesetError::malformed(std::string detail) {
    return ChangesetError{{Kind::MalformedRow, std::move(detail)}};
}

// ---- loading and registration --------------------------------------------------------------

std::expected<void, CrSqliteError> load_extension(sqlite::Connection& conn, std::string_view path) {
    if (auto loaded = conn.load_extension(path); !loaded) {
        return std::unexpected(
            CrSqliteError::load_extension(std::string(path), std::move(loaded.error())));
    }
    return {};
}

std::expected<void, CrSqliteError> register_all_crrs(sqlite::Connection& conn) {
    // Read first, because the old setting is needed to set it back at the end. A failure here
    // returns before anything has been changed.
    auto foreign_keys = conn.pragma_query<std::int64_t>("foreign_keys");
    if (!foreign_keys) {
        return std::unexpected(
            CrSqliteError::as_crr(std::string(kPragmaSubject), std::move(foreign_keys.error())));
    }
    if (auto off = conn.pragma_update("foreign_keys", "OFF"); !off) {
        return std::unexpected(
            CrSqliteError::as_crr(std::string(kPragmaSubject), std::move(off.error())));
    }
    std::optional<CrSqliteError> failure;
    // The registration reads a table's definition before it writes the table's companions. The
    // write lock is taken first (waiting out the busy timeout for another writer of the file):
    // a commit of another connection between the read and the write would otherwise fail the
    // write at once as locked. "foreign_keys" cannot change inside a transaction, so the
    // transaction comes after it.
    auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Immediate);
    if (!tx) {
        failure =
            CrSqliteError::as_crr(std::string(kReplicatedTables.front()), std::move(tx.error()));
    }
    for (std::string_view table : kReplicatedTables) {
        // Skips every table when the transaction did not begin, and stops at the first table that
        // fails. If "activity_history", the third, fails, the first two are still committed and
        // the other eight are not tried.
        if (failure) {
            break;
        }
        // The table name is a fixed text of this module, passed as a parameter.
        auto made = conn.query_one<sqlite::Value>("SELECT crsql_as_crr(?1)", table);
        // Only the success of the call counts; the value it returns is not looked at.
        if (!made) {
            failure = CrSqliteError::as_crr(std::string(table), std::move(made.error()));
        }
    }
    // The tables registered before a failure stay registered.
    if (tx) {
        // An earlier failure takes precedence over one of the commit, as it names the table that
        // caused it. A failed commit belongs to no single table and is reported under the last
        // one.
        if (auto committed = tx->commit(); !committed && !failure) {
            failure = CrSqliteError::as_crr(std::string(kReplicatedTables.back()),
                                            std::move(committed.error()));
        }
    }
    // Set back also after a failure; a failure of this step is ignored.
    (void)conn.pragma_update("foreign_keys", *foreign_keys == 0 ? "OFF" : "ON");
    if (failure) {
        return std::unexpected(std::move(*failure));
    }
    return {};
}

// ---- site id and version -------------------------------------------------------------------

std::expected<sqlite::Blob, sqlite::SqliteError> site_id(sqlite::Connection& conn) {
    return conn.query_one<sqlite::Blob>("SELECT crsql_site_id()");
}

std::expected<std::int64_t, sqlite::SqliteError> db_version(sqlite::Connection& conn) {
    return conn.query_one<std::int64_t>("SELECT crsql_db_version()");
}

// ---- extraction ----------------------------------------------------------------------------

std::expected<std::optional<ChangesetExtraction>, ChangesetError> read_changes(
    sqlite::Connection& conn, std::string_view query, std::int64_t bound) {
    // Building the rows and the text can run out of memory. That becomes an ordinary SQLite error,
    // so callers have one failure path; other exceptions pass through.
    try {
        auto statement = conn.query(query, bound);
        if (!statement) {
            return std::unexpected(ChangesetError::from_sqlite(std::move(statement.error())));
        }
        json::Array changes;
        // Starting from `bound` keeps the new watermark from falling below the old one, whatever
        // versions the rows hold.
        std::int64_t highest = bound;
        auto read =
            statement->for_each<std::string, sqlite::Blob, std::string, sqlite::Value, std::int64_t,
                                std::int64_t, sqlite::Blob, std::int64_t, std::int64_t>(
                [&](std::string table, sqlite::Blob pk, std::string cid, sqlite::Value val,
                    std::int64_t col_version, std::int64_t version, sqlite::Blob site,
                    std::int64_t causal_length, std::int64_t seq) {
                    // Taken as a maximum over all rows, so the result does not depend on the order
                    // in which the query returns them.
                    highest = std::max(highest, version);
                    changes.push_back(change_object(std::move(table), pk, std::move(cid), val,
                                                    col_version, version, site, causal_length,
                                                    seq));
                });
        if (!read) {
            return std::unexpected(ChangesetError::from_sqlite(std::move(read.error())));
        }
        // No rows is a normal outcome, kept apart from an error by the inner optional; a returned
        // extraction therefore holds at least one change.
        if (changes.empty()) {
            return std::optional<ChangesetExtraction>();
        }
        auto text = json::write_sorted(json::Value(std::move(changes)));
        if (!text) {
            return std::unexpected(ChangesetError::from_json(std::move(text.error())));
        }
        return std::optional<ChangesetExtraction>(ChangesetExtraction{std::move(*text), highest});
    } catch (const std::bad_alloc&) {
        return std::unexpected(
            ChangesetError::from_sqlite(sqlite::SqliteError::from_code(SQLITE_NOMEM)));
    }
}

std::expected<std::optional<LocalChangeBatch>, ChangesetError> read_local_changes(
    sqlite::Connection& conn, ChangePosition after, std::size_t max_bytes) {
    try {
        // Without a seq, the largest integer is bound, and no seq is above it, so the whole
        // version is passed over. For example, version 7 with seq 3 continues at seq 4 or later of
        // version 7, while version 7 without a seq starts at version 8 or later.
        auto statement = conn.query(kExtractLocalFromSql, after.version,
                                    after.seq.value_or(std::numeric_limits<std::int64_t>::max()));
        if (!statement) {
            return std::unexpected(ChangesetError::from_sqlite(std::move(statement.error())));
        }
        LocalChangeBatch batch;
        // The array is put together by hand as text, so that its exact size is known after every
        // element. While `text` is empty, no element has been taken yet.
        std::string& text = batch.data_json;
        while (true) {
            auto stepped = statement->step();
            if (!stepped) {
                return std::unexpected(ChangesetError::from_sqlite(std::move(stepped.error())));
            }
            if (*stepped == sqlite::Step::Done) {
                break;
            }
            auto row =
                statement->row<std::string, sqlite::Blob, std::string, sqlite::Value, std::int64_t,
                               std::int64_t, sqlite::Blob, std::int64_t, std::int64_t>();
            if (!row) {
                return std::unexpected(ChangesetError::from_sqlite(std::move(row.error())));
            }
            auto& [table, pk, cid, val, col_version, version, site, causal_length, seq] = *row;
            // Each element is written on its own before it is known to fit, since its size is only
            // known as text. The table and column names are moved away here; the code below uses
            // just the integers version and seq.
            auto element =
                json::write_sorted(change_object(std::move(table), pk, std::move(cid), val,
                                                 col_version, version, site, causal_length, seq));
            if (!element) {
                return std::unexpected(ChangesetError::from_json(std::move(element.error())));
            }
            // The separator or opening bracket, the element and the closing bracket.
            if (!text.empty() && text.size() + element->size() + 2 > max_bytes) {
                batch.truncated = true;
                // `version` is that of the element left out and new_version that of the last one
                // taken. When they are equal, the version is split, and the next call must pass
                // last_seq as well; passing new_version alone would skip the rest of that version.
                batch.version_continues = version == batch.new_version;
                break;
            }
            text += text.empty() ? '[' : ',';
            text += *element;
            // Updated only after the element has been added, so both fields describe the last
            // change in the text and not the one left out. The query's order by version and seq
            // makes that last change the furthest one too.
            batch.new_version = version;
            batch.last_seq = seq;
        }
        // The loop may stop with rows still to come; resetting ends the read there instead of
        // leaving the statement open midway.
        statement->reset();
        if (text.empty()) {
            return std::optional<LocalChangeBatch>();
        }
        // This byte was already counted in the size test above.
        text += ']';
        return std::optional<LocalChangeBatch>(std::move(batch));
    } catch (const std::bad_alloc&) {
        return std::unexpected(
            ChangesetError::from_sqlite(sqlite::SqliteError::from_code(SQLITE_NOMEM)));
    }
}

std::expected<std::optional<ChangesetExtraction>, ChangesetError> extract_changes_since(
    sqlite::Connection& conn, std::int64_t since) {
    return read_changes(conn, kExtractLocalSql, since);
}

std::expected<std::string, ChangesetError> extract_full_changeset(sqlite::Connection& conn) {
    // The query's one parameter only feeds the condition "? >= 0", which 0 makes true for every
    // row; it is there so that both queries can go through read_changes.
    auto changes = read_changes(conn, kExtractFullSql, 0);
    if (!changes) {
        return std::unexpected(std::move(changes.error()));
    }
    if (!changes->has_value()) {
        return std::string("[]");
    }
    return std::move((*changes)->data_json);
}

std::expected<std::string, ChangesetError> canonical_full_state(sqlite::Connection& conn) {
    // The order of the full change set is not enough for a comparison, because it starts with
    // db_version and covers only some of the members. The text is therefore parsed again and
    // sorted by every member.
    auto full = extract_full_changeset(conn);
    if (!full) {
        return std::unexpected(std::move(full.error()));
    }
    try {
        auto parsed = json::parse(*full);
        if (!parsed) {
            return std::unexpected(ChangesetError::from_json(std::move(parsed.error())));
        }
        auto elements = json::as_array(*parsed);
        if (!elements) {
            return std::unexpected(ChangesetError::from_json(std::move(elements.error())));
        }
        // Must stay unchanged until the sorted copy is complete: the keys hold views into its
        // strings, and the indexes refer to its positions.
        const json::Array& list = **elements;
        std::vector<std::pair<CanonicalKey, std::size_t>> keyed;
        keyed.reserve(list.size());
        for (std::size_t k = 0; k < list.size(); ++k) {
            auto key = canonical_key(list[k]);
            if (!key) {
                return std::unexpected(ChangesetError::from_json(std::move(key.error())));
            }
            keyed.emplace_back(std::move(*key), k);
        }
        // Sorts the keys with their indexes rather than the elements, which leaves the viewed
        // strings where they are. Entries whose keys are wholly equal keep the order in which they
        // were read.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            return a.first.tied() < b.first.tied();
        });
        json::Array sorted;
        sorted.reserve(list.size());
        for (const auto& entry : keyed) {
            // Copies the element; moving it out could invalidate the views held by the keys.
            sorted.push_back(list[entry.second]);
        }
        auto text = json::write_sorted(json::Value(std::move(sorted)));
        if (!text) {
            return std::unexpected(ChangesetError::from_json(std::move(text.error())));
        }
        return std::move(*text);
    } catch (const std::bad_alloc&) {
        return std::unexpected(
            ChangesetError::from_sqlite(sqlite::SqliteError::from_code(SQLITE_NOMEM)));
    }
}

std::expected<bool, sqlite::SqliteError> has_unextracted_local_changes(sqlite::Connection& conn,
                                                                       std::int64_t since) {
    // Uses the same conditions as kExtractLocalSql, so the answer is true exactly when
    // extract_changes_since would find a row for the same `since`. EXISTS can stop at the first
    // match, and no change set is built.
    return conn.query_one<bool>(
        "SELECT EXISTS(SELECT 1 FROM crsql_changes WHERE [site_id] = crsql_site_id() AND "
        "[db_version] > ?1)",
        since);
}

// ---- application ---------------------------------------------------------------------------

std::expected<ChangesetApplication, ChangesetError> apply_changeset(sqlite::Connection& conn,
                                                                    std::string_view text) {
    try {
        auto parsed = json::parse(text);
        if (!parsed) {
            return std::unexpected(ChangesetError::from_json(std::move(parsed.error())));
        }
        auto elements = json::as_array(*parsed);
        if (!elements) {
            return std::unexpected(ChangesetError::from_json(std::move(elements.error())));
        }
        // The array is borrowed from `parsed`, which outlives the call.
        return apply_elements(conn, **elements);
    } catch (const std::bad_alloc&) {
        // The transaction guard, if any, has rolled back while unwinding.
        return std::unexpected(
            ChangesetError::from_sqlite(sqlite::SqliteError::from_code(SQLITE_NOMEM)));
    }
}

std::optional<sqlite::Blob> decode_changeset_base64(std::string_view text) {
    while (!text.empty() && text.back() == '=') {
        text.remove_suffix(1);
    }
    // A group of 4 characters carries 3 bytes, and a rest of 2 or 3 carries 1 or 2 more. A single
    // character left over holds only 6 bits, too few for a byte, so no valid text has that length.
    if (text.size() % 4 == 1) {
        return std::nullopt;
    }
    sqlite::Blob out;
    // Enough for any rest: 7 characters reserve 7 / 4 * 3 + 2 = 5 bytes, exactly what they decode
    // to.
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int pending = 0;
    for (char c : text) {
        const int v = base64_value(c);
        if (v < 0) {
            return std::nullopt;
        }
        // Older bits are shifted out at the top, which is well defined for an unsigned type and
        // harmless, as at most the 12 lowest bits are still needed.
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        pending += 6;
        // For "TQ", T is 19 and Q is 16, so bits is 19 * 64 + 16 = 1232 with 12 pending. Taking 8
        // leaves 4 pending, and 1232 >> 4 = 77 is the one byte written.
        if (pending >= 8) {
            pending -= 8;
            out.push_back(static_cast<std::uint8_t>((bits >> pending) & 0xFF));
        }
    }
    // Bits left over in the last character are ignored.
    return out;
}

}  // namespace corvanta_core::replication
