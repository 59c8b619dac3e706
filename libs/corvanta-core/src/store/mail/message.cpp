/*
 * Reads and writes the mail messages of the store. Free functions work on a connection the caller
 * holds and notify nobody; MessageRepository wraps such work in the database's read connection or
 * lock, and its writes end in notify_observers. Rows are matched by key before id on two write
 * paths: the plain upsert compares column by column and sets just what differs, while the provider
 * upsert decides in plan_provider_upsert, with a fingerprint of the message, whether a row needs
 * writing. The full-message reads share one positional column order, decoded by message_from_row.
 * The rest is reports per sender, unsubscribe and contact lookups, and paged scans over the same
 * table.
 */
#include "store/mail/message.hpp"

#include "base/clock.hpp"
#include "base/hash.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "message_text/channel_normalization.hpp"
#include "message_text/message_recipients.hpp"
#include "store/common/query.hpp"
#include "store/common/records.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <unordered_set>
#include <utility>

namespace corvanta_core::store {

namespace {

// Ids bound per statement in get_many_columns: 1200 ids are read as 500, 500 and 200.
constexpr std::size_t kLightweightChunk = 500;

// The count must be column 0 of the first row. A COUNT(*) without GROUP BY yields one row even
// over an empty table, so the no_rows error is met only by a statement of another shape.
DatabaseResult<std::int64_t> query_count(sqlite::Connection& conn, std::string_view sql,
                                         const std::vector<sqlite::Value>& values) {
    auto statement = prepare_values(conn, sql, values, Prepare::Fresh);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    auto has_row = db::detail::step_row(*statement);
    if (!has_row) {
        return std::unexpected(std::move(has_row.error()));
    }
    if (!*has_row) {
        return std::unexpected(db::no_rows());
    }
    return db::Row(*statement).integer(0);
}

// A long list is sized from a count over the same conditions first: growing it row by row
// moves every record already read each time it grows (a month of mail is 100k records).
constexpr std::uint32_t kCountedListMinimum = 1000;

std::size_t expected_list_rows(sqlite::Connection& conn, const Where& where,
                               const MessageFilter& filter) {
    // A page of up to kCountedListMinimum rows is read without a count; 0 tells the list that no
    // size is known. A missing limit does not return here, since such a list may be of any length.
    if (filter.limit && *filter.limit <= kCountedListMinimum) {
        return 0;
    }
    // The messages of listed conversations (a thread refresh after a provider page or a
    // triage, read a few hundred conversations at a time) are few next to a month of mail:
    // counting them first, over the same expression lookups, would double the read.
    if (filter.effective_thread_ids) {
        return 0;
    }
    // Only a hint: a failing count leaves the list to report the failure itself.
    const auto total = query_count(conn, where.select("COUNT(*)", "message", ""), where.params());
    if (!total) {
        return 0;
    }
    // With 5000 matches, offset 4800 and limit 2000, 200 rows remain and 200 is returned. An
    // offset of 6000 leaves -1000, which is raised to 0 first: cast to size_t, a negative count
    // would become an enormous size.
    const std::int64_t offset = filter.offset.value_or(0);
    const std::int64_t rows = std::max<std::int64_t>(*total - offset, 0);
    return static_cast<std::size_t>(filter.limit ? std::min<std::int64_t>(rows, *filter.limit)
                                                 : rows);
}

// Positional like every RecordMapper here: sender, message count, unread count, newest timestamp,
// and 1 or 0 for sharing a thread with one of the user's own addresses. Both sender queries must
// select in this order.
constexpr RecordMapper<SenderStatRow, std::string, std::int64_t, std::int64_t, double, std::int64_t>
    sender_stat_from_row{};

// Order: id, channel_id, key, title, preview, timestamp, thread_id, sender. The last two have the
// same type, so swapping them in the query would still compile and decode.
constexpr RecordMapper<RecentEmailRow, std::string, std::optional<std::string>,
                       std::optional<std::string>, std::string, std::string, double,
                       std::optional<std::string>, std::optional<std::string>>
    recent_email_from_row{};

// "instr(lower(<column>), ?k) > 0" for k = 2 .. n + 1, joined by " OR ".
std::string own_address_terms(std::string_view column, std::size_t n) {
    // Numbering starts at ?2 because ?1 is the time bound of the query the terms go into. For n =
    // 2 the terms use ?2 and ?3, and using the result twice in one statement reuses those two
    // bound values. With n = 0 the text is empty, which would leave bare parentheses in the SQL,
    // so the caller takes another query then.
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) {
            out.append(" OR ");
        }
        out.append("instr(lower(")
            .append(column)
            .append("), ?")
            .append(std::to_string(i + 2))
            .append(") > 0");
    }
    return out;
}

// Shared by the two queries that name idx_message_unsubscribe. SQLite refuses a statement whose
// INDEXED BY index cannot serve it, so this text and the definition of that index have to be
// changed together.
constexpr std::string_view kUnsubscribePredicate =
    "list_unsubscribe IS NOT NULL AND trim(list_unsubscribe) <> '' AND sender IS NOT NULL AND "
    "status <> 'deleted'";

// How many of the newest substring matches newest_unsubscribe_message examines for an exact
// address; a match older than these is not found.
constexpr std::size_t kUnsubscribeCandidates = 256;
constexpr std::uint32_t kCrossLinkMaxLimit = 50;

// Feeds one field with a prefix, so that neighbouring fields cannot run together: without lengths
// "ab" then "c" would hash like "a" then "bc". An absent value is the single byte 0, while an
// empty one is byte 1 and a length of zero, so the two differ. "hi" becomes 1, then 2 and seven
// zero bytes, then the two letters.
void text_item(corvanta_base::hash::Sha256Hasher& hasher,
               const std::optional<std::string_view>& value) {
    if (!value) {
        const std::uint8_t absent = 0;
        hasher.update(std::span<const std::uint8_t>(&absent, 1));
        return;
    }
    std::uint8_t head[9];
    head[0] = 1;
    std::uint64_t length = value->size();
    for (int i = 0; i < 8; ++i) {
        // Written low byte first by shifting, so the digest does not depend on the byte order of
        // the machine.
        head[1 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    }
    hasher.update(std::span<const std::uint8_t>(head, sizeof head));
    hasher.update(*value);
}

// The view points into the caller's string, which must outlive it.
std::optional<std::string_view> view(const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    return std::string_view(*value);
}

// "INSERT INTO message (<columns><extra>) VALUES (?1,?2,...,?<count>" without the closing
// parenthesis.
std::string insert_head(std::string_view extra_columns, int count) {
    // `count` must equal the columns of kMessageColumns plus those in `extra_columns`: 23 for the
    // plain insert, 24 with provider_fingerprint. The parenthesis stays open so that callers can
    // append their own ending.
    std::string sql = "INSERT INTO message (";
    sql.append(kMessageColumns).append(extra_columns).append(") VALUES (");
    for (int i = 1; i <= count; ++i) {
        sql.append(i == 1 ? "?" : ",?").append(std::to_string(i));
    }
    return sql;
}

std::string provider_upsert_sql() {
    // On a conflict created_at, source_id and snoozed_until are not in the SET list and keep their
    // stored values. COALESCE keeps the stored body or attachments when the incoming one is NULL.
    // provider_page_write_sql cuts this text at " VALUES (" and ") ON CONFLICT(id)", so both must
    // stay spelled as they are.
    std::string sql = insert_head(", provider_fingerprint", 24);
    sql.append(
        ") ON CONFLICT(id) DO UPDATE SET channel_id = excluded.channel_id, key = excluded.key, "
        "title = excluded.title, preview = excluded.preview, data = COALESCE(excluded.data, "
        "data), metadata = excluded.metadata, attachments = COALESCE(excluded.attachments, "
        "attachments), type = excluded.type, priority = excluded.priority, timestamp = "
        "excluded.timestamp, status = excluded.status, updated_at = excluded.updated_at, "
        "is_read = excluded.is_read, is_favorited = excluded.is_favorited, thread_id = "
        "excluded.thread_id, sender = excluded.sender, universal_reference = "
        "excluded.universal_reference, list_unsubscribe = excluded.list_unsubscribe, "
        "list_unsubscribe_post = excluded.list_unsubscribe_post, provider_fingerprint = "
        "excluded.provider_fingerprint");
    return sql;
}

// A new row: a plain insert, which codes only the insert triggers.
const std::string& insert_statement() {
    // It has no conflict clause and fails on an id that is already stored, so upsert_message_row
    // uses it only after its lookup by id found nothing.
    static const std::string sql = insert_head("", 23) + ")";
    return sql;
}

const std::string& provider_upsert_statement() {
    static const std::string sql = provider_upsert_sql();
    return sql;
}

// Follows a comma in the select list, so the whole conjunction is one boolean result column. IS
// rather than = makes two NULLs equal and never yields NULL itself. The body is left out of the
// comparison; plan_provider_upsert covers it with the fingerprint.
constexpr std::string_view kProviderLookupTail =
    "channel_id IS ?2 AND key IS ?3 AND title IS ?4 AND preview IS ?5 AND metadata IS ?6 AND "
    "attachments IS ?7 AND type IS ?8 AND priority IS ?9 AND timestamp IS ?10 AND status IS ?11 "
    "AND is_read IS ?12 AND is_favorited IS ?13 AND thread_id IS ?14 AND sender IS ?15 AND "
    "universal_reference IS ?16 AND list_unsubscribe IS ?17 AND list_unsubscribe_post IS ?18 "
    "FROM message WHERE ";

// The stored row of a provider message found by `column` ("key" or "id") = ?1, with whether
// every provider-owned column already holds the values ?2 .. ?18.
std::string provider_lookup_sql(std::string_view column) {
    std::string sql = "SELECT id, provider_fingerprint, status, channel_id, key, thread_id, ";
    sql.append(kProviderLookupTail).append(column).append(" = ?1 LIMIT 1");
    return sql;
}

using ProviderRow =
    std::tuple<std::string, std::optional<std::string>, std::string, std::optional<std::string>,
               std::optional<std::string>, std::optional<std::string>, bool>;

// The stored row `m` would update (by key or by id), with whether its provider-owned columns
// already hold m's values. Run once per message of every provider page, so the statement is the
// connection's cached one; it goes back to the cache before the caller writes.
DatabaseResult<std::optional<ProviderRow>> find_provider_row(sqlite::Connection& conn,
                                                             const Message& m, bool by_key) {
    // One fixed text for each lookup column, so that the connection's statement cache can find it
    // again.
    static const std::string by_key_sql = provider_lookup_sql("key");
    static const std::string by_id_sql = provider_lookup_sql("id");
    // With `by_key` the key is dereferenced unchecked: the caller must have made sure it is
    // present.
    const std::string& lookup = by_key ? *m.key : m.id;
    // The lookup value is ?1 and the compared columns follow as ?2 to ?18 in the order of
    // kProviderLookupTail. The key is bound twice on a key lookup, once to find the row and once
    // to compare it.
    auto statement =
        conn.query(by_key ? by_key_sql : by_id_sql, lookup, m.channel_id, m.key, m.title, m.preview,
                   m.metadata, m.attachments_json, m.type, m.priority, m.timestamp, m.status,
                   m.is_read, m.is_favorited, m.thread_id, m.sender, m.universal_reference,
                   m.list_unsubscribe, m.list_unsubscribe_post);
    if (!statement) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(statement.error())));
    }
    auto has_row = db::detail::step_row(*statement);
    if (!has_row) {
        return std::unexpected(std::move(has_row.error()));
    }
    if (!*has_row) {
        // No match is a success with an empty optional, kept apart from a failed read.
        return std::optional<ProviderRow>{};
    }
    // The types follow the select list of provider_lookup_sql; the closing bool is the result of
    // the comparison.
    auto record = db::TupleMapper<std::string, std::optional<std::string>, std::string,
                                  std::optional<std::string>, std::optional<std::string>,
                                  std::optional<std::string>, bool>{}(db::Row(*statement));
    if (!record) {
        return std::unexpected(std::move(record.error()));
    }
    return std::optional<ProviderRow>{std::move(*record)};
}

// The columns an upsert writes after the id, in the order of its parameters: column k is bound
// as ?(k + 2), so one set of bound values serves the lookup, the narrowed update and the insert.
constexpr std::array<std::string_view, 22> kWrittenColumns = {"channel_id",
                                                              "key",
                                                              "title",
                                                              "preview",
                                                              "data",
                                                              "metadata",
                                                              "attachments",
                                                              "type",
                                                              "priority",
                                                              "timestamp",
                                                              "status",
                                                              "created_at",
                                                              "updated_at",
                                                              "is_read",
                                                              "is_favorited",
                                                              "source_id",
                                                              "thread_id",
                                                              "sender",
                                                              "snoozed_until",
                                                              "universal_reference",
                                                              "list_unsubscribe",
                                                              "list_unsubscribe_post"};
// One bit for each written column, here the lowest 22. The masks are 32 bits wide, which bounds
// how far kWrittenColumns can grow.
constexpr std::uint32_t kAllWrittenColumns = (1U << kWrittenColumns.size()) - 1;

// An absent body or attachment list keeps the stored one: such a column counts as unchanged.
bool kept_when_absent(std::string_view column) {
    return column == "data" || column == "attachments";
}

// The stored row matched by `column` = ?1, with a bit k set for each written column that
// already holds the value bound as ?(k + 2).
std::string written_row_lookup_sql(std::string_view column) {
    // Builds one integer out of the comparisons: "((channel_id IS ?2) << 0) | ((key IS ?3) << 1)"
    // and so on. IS gives 0 or 1 even for NULLs, so a NULL column cannot turn the whole mask into
    // NULL.
    std::string sql = "SELECT id, ";
    for (std::size_t k = 0; k < kWrittenColumns.size(); ++k) {
        std::string param(1, '?');
        param.append(std::to_string(k + 2));
        const std::string_view name = kWrittenColumns[k];
        sql.append(k == 0 ? "((" : " | ((");
        // The body is column 4, bound as ?6, and gives "(?6 IS NULL OR data IS ?6)": with no body
        // in the message its bit is set, and the narrowed update leaves the stored body alone.
        if (kept_when_absent(name)) {
            sql.append("(").append(param).append(" IS NULL OR ");
            sql.append(name).append(" IS ").append(param).append(")");
        } else {
            sql.append(name).append(" IS ").append(param);
        }
        sql.append(") << ").append(std::to_string(k)).append(")");
    }
    sql.append(" FROM message WHERE ").append(column).append(" = ?1 LIMIT 1");
    return sql;
}

// "UPDATE message SET <the columns of `changed`> WHERE id = ?1", numbered as the upsert is.
std::string narrowed_update_sql(std::uint32_t changed) {
    // `changed` needs at least one bit, since an empty SET list is not valid SQL. Bits 10 and 12
    // give "UPDATE message SET status = ?12, updated_at = ?14 WHERE id = ?1".
    std::string sql = "UPDATE message SET ";
    bool first = true;
    for (std::size_t k = 0; k < kWrittenColumns.size(); ++k) {
        if ((changed & (1U << k)) == 0) {
            continue;
        }
        sql.append(first ? "" : ", ").append(kWrittenColumns[k]).append(" = ?");
        sql.append(std::to_string(k + 2));
        first = false;
    }
    sql.append(" WHERE id = ?1");
    return sql;
}

// Binds `values` to ?1, ?2, ... as far as the statement numbers its parameters.
template <class... Vs>
std::expected<void, sqlite::SqliteError> bind_leading(sqlite::Statement& statement,
                                                      const Vs&... values) {
    // SQLite reports the largest parameter number, not how many are used. A statement that names
    // ?1, ?12 and ?14 counts 14, so fourteen values are bound, including those of numbers it does
    // not mention, and the rest are skipped. Binding past that number would be a range error.
    const int count = statement.parameter_count();
    std::expected<void, sqlite::SqliteError> result;
    // The fold below stops at the first bind that fails and leaves its error in `result`. Once
    // `index` passes `count` its left side is true, so the remaining values are passed over
    // without a bind.
    int index = 0;
    (void)((++index > count || (result = statement.bind(index, values), result.has_value())) &&
           ...);
    return result;
}

struct WrittenRow {
    std::string id;
    // Bit k stands for kWrittenColumns[k]; a value of 0 means that each written column differs.
    std::uint32_t unchanged = 0;
};

// The stored row `m` would update, found by `column` ("key" or "id") = `lookup`.
DatabaseResult<std::optional<WrittenRow>> find_written_row(sqlite::Connection& conn,
                                                           std::string_view column,
                                                           std::string_view lookup,
                                                           const Message& m) {
    // Any `column` other than "key" selects the id statement. The values bound after `lookup` must
    // keep the order of kWrittenColumns, or a bit would report the comparison of another column.
    static const std::string by_key_sql = written_row_lookup_sql("key");
    static const std::string by_id_sql = written_row_lookup_sql("id");
    auto found = conn.query_optional<std::string, std::int64_t>(
        column == "key" ? by_key_sql : by_id_sql, lookup, m.channel_id, m.key, m.title, m.preview,
        m.data, m.metadata, m.attachments_json, m.type, m.priority, m.timestamp, m.status,
        m.created_at, m.updated_at, m.is_read, m.is_favorited, m.source_id, m.thread_id, m.sender,
        m.snoozed_until, m.universal_reference, m.list_unsubscribe, m.list_unsubscribe_post);
    if (!found) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(found.error())));
    }
    if (!*found) {
        // Nothing stored under this key or id; the caller then tries the id or inserts.
        return std::optional<WrittenRow>{};
    }
    auto& [id, unchanged] = **found;
    // SQLite hands the mask over as a 64-bit integer. The column bits fit in 32, and the mask
    // drops anything beyond the written columns.
    return std::optional<WrittenRow>{
        WrittenRow{std::move(id), static_cast<std::uint32_t>(unchanged) & kAllWrittenColumns}};
}

// The number of rows written.
template <class... Extra>
DatabaseResult<std::int64_t> execute_upsert(sqlite::Connection& conn, const std::string& sql,
                                            std::string_view row_id, const Message& m,
                                            const Extra&... extra) {
    // `row_id` takes the place of m.id because a message matched by key is written to the row it
    // matched. `extra` continues the numbering at ?24, where the provider upsert expects the
    // fingerprint.
    auto changed = conn.execute(
        sql, row_id, m.channel_id, m.key, m.title, m.preview, m.data, m.metadata,
        m.attachments_json, m.type, m.priority, m.timestamp, m.status, m.created_at, m.updated_at,
        m.is_read, m.is_favorited, m.source_id, m.thread_id, m.sender, m.snoozed_until,
        m.universal_reference, m.list_unsubscribe, m.list_unsubscribe_post, extra...);
    if (!changed) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(changed.error())));
    }
    return *changed;
}

// `sql` without its INDEXED BY clause naming `index`.
std::string without_index_clause(const std::string& sql, std::string_view index) {
    // The leading space belongs to the clause, so "link INDEXED BY idx ON" becomes "link ON". Just
    // the first occurrence goes, and text without the clause comes back unchanged; a query naming
    // the same index twice would still fail.
    const std::string clause = " INDEXED BY " + std::string(index);
    std::string out = sql;
    if (const auto at = out.find(clause); at != std::string::npos) {
        out.erase(at, clause.size());
    }
    return out;
}

// Runs `read(sql)`, a read that names `index` with INDEXED BY; while a first sync leaves that
// index out (schema/bulk_load.hpp) it fails as having no such index, and the same read runs
// without the clause.
template <class Read>
auto read_naming_deferred_index(const std::string& sql, const std::string& without,
                                std::string_view index, Read&& read) {
    // `read` may run twice, so it must not move its captured arguments away on the first call.
    auto result = read(sql);
    // The cause is recognised by SQLite's message text together with the index name. Any other
    // failure is returned as it is, without a second read.
    if (!result && result.error().display().find("no such index: " + std::string(index)) !=
                       std::string::npos) {
        return read(without);
    }
    return result;
}

}  // namespace

DatabaseResult<Message> message_from_row(const db::Row& r) {
    // Decoding is by position: the type list follows the order of kMessageColumns, and each select
    // list read through this function must have that length and order. A list that leaves out the
    // body must still put something nullable in its place.
    return RecordMapper<
        Message, std::string, std::optional<std::string>, std::optional<std::string>, std::string,
        std::string, std::optional<std::string>, std::string, std::optional<std::string>,
        std::string, std::string, double, std::string, double, double, bool, bool, std::string,
        std::optional<std::string>, std::optional<std::string>, std::optional<double>,
        std::optional<std::string>, std::optional<std::string>, std::optional<std::string>>{}(r);
}

DatabaseResult<Message> get_message_row(sqlite::Connection& conn, std::string_view id) {
    return db::get_by_id(conn, "message", kMessageColumns, id, message_from_row);
}

DatabaseResult<std::vector<Message>> list_messages(sqlite::Connection& conn,
                                                   const MessageFilter& filter) {
    // A filter that cannot be turned into SQL fails here, before anything is read.
    auto where = message_filter_sql(filter);
    if (!where) {
        return std::unexpected(std::move(where.error()));
    }
    // The id breaks ties between equal timestamps. Without it rows of the same second could change
    // places between two reads, and paging by offset could skip or repeat one.
    const std::string sql =
        where->select_list(kMessageColumnsWithoutBody, "message", "timestamp DESC, id DESC",
                           filter.limit, filter.offset);
    const std::size_t expected_rows = expected_list_rows(conn, *where, filter);
    return list_values(conn, sql, where->params(), message_from_row, Prepare::Cached,
                       expected_rows);
}

DatabaseResult<> upsert_message_row(sqlite::Connection& conn, const Message& message) {
    std::optional<WrittenRow> stored;
    // The key is tried before the id, so a message known under another id updates its existing row
    // instead of adding a second. An empty key counts as none, since unrelated messages could
    // share it.
    if (message.key && !message.key->empty()) {
        auto by_key = find_written_row(conn, "key", *message.key, message);
        if (!by_key) {
            return std::unexpected(std::move(by_key.error()));
        }
        stored = std::move(*by_key);
    }
    // Reached without a usable key, and also when the key is unknown but the id may exist, as when
    // a message has gained its key after it was stored.
    if (!stored) {
        auto by_id = find_written_row(conn, "id", message.id, message);
        if (!by_id) {
            return std::unexpected(std::move(by_id.error()));
        }
        stored = std::move(*by_id);
    }
    if (!stored) {
        // Both lookups came back empty, so the plain insert meets no row with this id, provided
        // the caller keeps the connection to itself between lookup and write.
        if (auto inserted = execute_upsert(conn, insert_statement(), message.id, message);
            !inserted) {
            return std::unexpected(std::move(inserted.error()));
        }
        return {};
    }
    // Only the columns that change are set: an index or a trigger over the others is left
    // alone (a status change rewrites a few of the indices, not every one).
    const std::uint32_t changed = ~stored->unchanged & kAllWrittenColumns;
    // An identical message costs a lookup and no write. updated_at is one of the compared columns,
    // so a message stamped with a new time is still written.
    if (changed == 0) {
        return {};
    }
    // The text depends on the set of changed columns, so each combination has its own cached
    // statement, and repeated status changes share one.
    auto statement = conn.prepare_cached(narrowed_update_sql(changed));
    if (!statement) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(statement.error())));
    }
    const Message& m = message;
    // The full list of values is passed whatever the statement sets, because its parameters keep
    // their upsert numbers. stored->id rather than the message's id goes to ?1: after a match by
    // key the two can differ, and the row keeps its own.
    if (auto bound = bind_leading(
            *statement, stored->id, m.channel_id, m.key, m.title, m.preview, m.data, m.metadata,
            m.attachments_json, m.type, m.priority, m.timestamp, m.status, m.created_at,
            m.updated_at, m.is_read, m.is_favorited, m.source_id, m.thread_id, m.sender,
            m.snoozed_until, m.universal_reference, m.list_unsubscribe, m.list_unsubscribe_post);
        !bound) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(bound.error())));
    }
    if (auto ran = statement->run(); !ran) {
        return std::unexpected(DatabaseError::from_sqlite(std::move(ran.error())));
    }
    return {};
}

std::string compute_provider_fingerprint(const Message& m) {
    // Covers the columns of the provider lookup plus the body. The id and created_at, updated_at,
    // source_id and snoozed_until stay out, so local bookkeeping does not change the result.
    // Digests are stored: a change to the order or encoding of the fields makes older ones differ,
    // and messages that arrive with a body would be written again.
    corvanta_base::hash::Sha256Hasher hasher;
    text_item(hasher, view(m.channel_id));
    text_item(hasher, view(m.key));
    text_item(hasher, std::string_view(m.title));
    text_item(hasher, std::string_view(m.preview));
    text_item(hasher, view(m.data));
    text_item(hasher, std::string_view(m.metadata));
    text_item(hasher, view(m.attachments_json));
    text_item(hasher, std::string_view(m.type));
    text_item(hasher, std::string_view(m.priority));
    // The bit pattern of the double is hashed, not a printed form, so no rounding enters. It and
    // the two flags have a fixed width and need no length prefix.
    const auto bits = std::bit_cast<std::uint64_t>(m.timestamp);
    std::uint8_t le[8];
    for (int i = 0; i < 8; ++i) {
        le[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    hasher.update(std::span<const std::uint8_t>(le, sizeof le));
    text_item(hasher, std::string_view(m.status));
    const std::uint8_t flags[2] = {static_cast<std::uint8_t>(m.is_read ? 1 : 0),
                                   static_cast<std::uint8_t>(m.is_favorited ? 1 : 0)};
    hasher.update(std::span<const std::uint8_t>(flags, sizeof flags));
    text_item(hasher, view(m.thread_id));
    text_item(hasher, view(m.sender));
    text_item(hasher, view(m.universal_reference));
    text_item(hasher, view(m.list_unsubscribe));
    text_item(hasher, view(m.list_unsubscribe_post));
    return hasher.finish_hex();
}

namespace {

// What the change-detecting upsert makes of one provider message against the stored rows: its
// outcome (not yet marked written) and, when the row is to be written, the fingerprint to store.
struct ProviderPlan {
    ProviderUpsertOutcome outcome;
    // Empty means that the row stays as it is; its presence is the sign for both callers to write.
    std::optional<std::string> fingerprint;
};

DatabaseResult<ProviderPlan> plan_provider_upsert(sqlite::Connection& conn,
                                                  const Message& message) {
    std::string fingerprint = compute_provider_fingerprint(message);
    // The same rule as in the plain upsert: an empty key is no key, and the lookup goes by id.
    const bool by_key = message.key && !message.key->empty();
    auto stored = find_provider_row(conn, message, by_key);
    if (!stored) {
        return std::unexpected(std::move(stored.error()));
    }

    ProviderPlan plan{ProviderUpsertOutcome{message, std::nullopt, false}, std::nullopt};
    ProviderUpsertOutcome& outcome = plan.outcome;
    bool write = true;
    if (*stored) {
        auto& [row_id, stored_fingerprint, status, channel_id, key, thread_id, unchanged] =
            **stored;
        // A match by key can have another id than the message brought; the outcome and the later
        // write use the stored one.
        outcome.message.id = row_id;
        // Only the id, status, channel, key and thread of `previous` come from the stored row. Its
        // other fields, such as the title, are those of the incoming message, so it does not serve
        // for comparing them.
        Message previous = message;
        previous.id = row_id;
        previous.status = status;
        previous.channel_id = channel_id;
        previous.key = key;
        previous.thread_id = thread_id;
        outcome.previous = std::move(previous);
        // A deleted row stays deleted whatever the provider sends: without this return the upsert
        // would set the incoming status and bring the message back. The outcome reports the
        // deletion and carries no fingerprint, so nothing is written.
        if (status == "deleted") {
            outcome.message.status = "deleted";
            return plan;
        }
        // The write will keep the stored body through COALESCE, so the fingerprint has to be taken
        // over that body. Hashed without it, the next arrival with the very same body would look
        // like a change. The extra read is made only when some compared column differs.
        if (!message.data && !unchanged) {
            auto body = db::query_row(conn, "SELECT data FROM message WHERE id = ?1",
                                      db::ColumnMapper<std::optional<std::string>>{}, row_id);
            if (!body) {
                return std::unexpected(std::move(body.error()));
            }
            Message with_body = message;
            with_body.data = std::move(*body);
            fingerprint = compute_provider_fingerprint(with_body);
        }
        // The lookup did not compare the body, so when all else is equal the fingerprint decides:
        // a row stored without a body, now arriving with one, has a differing fingerprint and is
        // written. A message without a body changes nothing here, and neither does one whose row
        // has no fingerprint.
        if (unchanged) {
            write = message.data.has_value() && stored_fingerprint.has_value() &&
                    *stored_fingerprint != fingerprint;
        }
    }
    if (write) {
        plan.fingerprint = std::move(fingerprint);
    }
    return plan;
}

// The rows of a provider page waiting to be written, in the order they were planned: the
// provider upsert's parameters (?1 .. ?24) as columns of no affinity, so that each value reaches
// the message table as it was bound.
constexpr std::string_view kProviderPageTable = "temp.corvanta_provider_page";

const std::string& provider_page_create_sql() {
    // Columns are named without types, which in SQLite gives them no affinity. The table is
    // temporary, so it belongs to one connection; staging and writing must use the same one.
    static const std::string sql = "CREATE TEMP TABLE IF NOT EXISTS corvanta_provider_page (" +
                                   std::string(kMessageColumns) + ", provider_fingerprint)";
    return sql;
}

const std::string& provider_page_stage_sql() {
    static const std::string sql = [] {
        // Values go in by position, so the 24 parameters must match the columns in
        // provider_page_create_sql.
        std::string out = "INSERT INTO ";
        out.append(kProviderPageTable).append(" VALUES (");
        for (int i = 1; i <= 24; ++i) {
            out.append(i == 1 ? "?" : ",?").append(std::to_string(i));
        }
        return out.append(")");
    }();
    return sql;
}

// The provider upsert of every staged row, one after the other in staging order.
const std::string& provider_page_write_sql() {
    static const std::string sql = [] {
        // Takes the single-row upsert apart and puts a SELECT in place of its VALUES list, so both
        // forms share one conflict clause.
        std::string upsert = provider_upsert_sql();
        const std::size_t values = upsert.find(" VALUES (");
        const std::size_t conflict = upsert.find(") ON CONFLICT(id)");
        std::string out = upsert.substr(0, values);
        // "WHERE true" is there for the parser: SQLite asks for a WHERE in a SELECT that feeds an
        // upsert, so that ON CONFLICT is not read as a join condition. rowid order is staging
        // order. The + 1 skips the parenthesis that closed the VALUES list.
        out.append(" SELECT ")
            .append(kMessageColumns)
            .append(", provider_fingerprint FROM ")
            .append(kProviderPageTable)
            .append(" WHERE true ORDER BY rowid")
            .append(upsert.substr(conflict + 1));
        return out;
    }();
    return sql;
}

}  // namespace

DatabaseResult<ProviderUpsertOutcome> upsert_provider_message_row(sqlite::Connection& conn,
                                                                  const Message& message) {
    auto plan = plan_provider_upsert(conn, message);
    if (!plan) {
        return std::unexpected(std::move(plan.error()));
    }
    // A deleted or unchanged row ends here with `written` still false, as the plan set it.
    if (!plan->fingerprint) {
        return std::move(plan->outcome);
    }
    // The message goes in as it came, under the id of the stored row if one was found. The
    // conflict on that id turns the insert into an update.
    if (auto written = execute_upsert(conn, provider_upsert_statement(), plan->outcome.message.id,
                                      message, *plan->fingerprint);
        !written) {
        return std::unexpected(std::move(written.error()));
    }
    plan->outcome.written = true;
    return std::move(plan->outcome);
}

DatabaseResult<std::vector<ProviderUpsertOutcome>> upsert_provider_message_page(
    sqlite::Connection& conn, std::span<const Message> messages) {
    // One outcome per message, in the order given. No transaction is opened here: a failure after
    // an earlier flush leaves those rows written unless the caller has one open.
    std::vector<ProviderUpsertOutcome> outcomes;
    outcomes.reserve(messages.size());
    if (messages.empty()) {
        return outcomes;
    }
    // The table outlives the call on its connection, so it may exist already and may hold rows of
    // a call that failed between staging and flush. Those must go, or the next flush would write
    // them.
    for (std::string_view sql : {std::string_view(provider_page_create_sql()),
                                 std::string_view("DELETE FROM temp.corvanta_provider_page")}) {
        if (auto done = conn.execute(sql); !done) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(done.error())));
        }
    }
    // The keys and row ids the staged rows will have once written: a message whose lookup could
    // meet one of them is planned only after the staged rows are written.
    std::unordered_set<std::string> staged_keys;
    std::unordered_set<std::string> staged_ids;
    const auto flush = [&]() -> DatabaseResult<> {
        // Each staged row adds its id to `staged_ids`, so an empty set means that nothing waits;
        // the keys alone would not tell, as a message may lack one.
        if (staged_ids.empty()) {
            return {};
        }
        for (std::string_view sql : {std::string_view(provider_page_write_sql()),
                                     std::string_view("DELETE FROM temp.corvanta_provider_page")}) {
            if (auto done = conn.execute(sql); !done) {
                return std::unexpected(DatabaseError::from_sqlite(std::move(done.error())));
            }
        }
        // After the write the rows can be found by ordinary lookups, so they no longer hold back
        // the messages that follow.
        staged_keys.clear();
        staged_ids.clear();
        return {};
    };
    for (const Message& message : messages) {
        // Plans read the message table, which does not show staged rows yet. If two messages of a
        // page share the key "k1", the second would be planned as new, with no previous state;
        // flushing first lets it find the row of the first.
        const bool meets_staged =
            (message.key && staged_keys.contains(*message.key)) || staged_ids.contains(message.id);
        if (meets_staged) {
            if (auto flushed = flush(); !flushed) {
                return std::unexpected(std::move(flushed.error()));
            }
        }
        auto plan = plan_provider_upsert(conn, message);
        if (!plan) {
            return std::unexpected(std::move(plan.error()));
        }
        // The stored row found is one a staged row rewrites (its key, say): plan again on the
        // written row.
        if (plan->outcome.previous && staged_ids.contains(plan->outcome.message.id)) {
            // The check above knows only new keys and the ids the messages bring. Say row 7 holds
            // key "a" and a staged message changes it to "b": a later message with key "a" still
            // finds row 7, whose contents are about to change.
            if (auto flushed = flush(); !flushed) {
                return std::unexpected(std::move(flushed.error()));
            }
            // The first plan rests on the old contents and is replaced entirely. After the flush
            // the lookup may find the row changed, or no longer find it under that key.
            plan = plan_provider_upsert(conn, message);
            if (!plan) {
                return std::unexpected(std::move(plan.error()));
            }
        }
        if (plan->fingerprint) {
            const Message& m = message;
            // The parameters are those of the provider upsert, with the resolved row id first and
            // the fingerprint last.
            if (auto staged = conn.execute(
                    provider_page_stage_sql(), plan->outcome.message.id, m.channel_id, m.key,
                    m.title, m.preview, m.data, m.metadata, m.attachments_json, m.type, m.priority,
                    m.timestamp, m.status, m.created_at, m.updated_at, m.is_read, m.is_favorited,
                    m.source_id, m.thread_id, m.sender, m.snoozed_until, m.universal_reference,
                    m.list_unsubscribe, m.list_unsubscribe_post, *plan->fingerprint);
                !staged) {
                return std::unexpected(DatabaseError::from_sqlite(std::move(staged.error())));
            }
            if (m.key) {
                staged_keys.insert(*m.key);
            }
            staged_ids.insert(plan->outcome.message.id);
            // Set when the row is staged, ahead of the actual write. A later failure returns the
            // error in place of the outcomes, so no caller sees the mark on a row that failed.
            plan->outcome.written = true;
        }
        outcomes.push_back(std::move(plan->outcome));
    }
    // Rows staged since the last collision are still waiting; on a page without collisions this is
    // its one write.
    if (auto flushed = flush(); !flushed) {
        return std::unexpected(std::move(flushed.error()));
    }
    return outcomes;
}

bool is_draft(const Message& message) {
    // The status, the metadata flag and the labels are tried in turn, and one hit is enough.
    // Letter case is ignored, so "Draft" counts.
    if (corvanta_base::text::ascii_lower(message.status) == "draft") {
        return true;
    }
    // Metadata that does not parse, or is not an object, says nothing about drafts and gives
    // false, not an error.
    auto parsed = corvanta_base::json::parse(message.metadata);
    if (!parsed) {
        return false;
    }
    const auto* object = parsed->if_object();
    if (object == nullptr) {
        return false;
    }
    if (const auto* flag = object->find("is_draft"); flag != nullptr) {
        // Only the JSON value true counts, not 1 or "true". A false does not end the search: the
        // labels below can still mark a draft.
        if (const bool* b = flag->if_bool(); b != nullptr && *b) {
            return true;
        }
    }
    if (const auto* labels = object->find("label_ids"); labels != nullptr) {
        if (const auto* array = labels->if_array(); array != nullptr) {
            for (const auto& item : *array) {
                // Items that are not strings are passed over, so one odd label does not hide a
                // later "DRAFT".
                if (const auto* s = item.if_string();
                    s != nullptr && corvanta_base::text::ascii_lower(*s) == "draft") {
                    return true;
                }
            }
        }
    }
    return false;
}

// ---- repository ----

MessageRepository::MessageRepository(std::shared_ptr<Database> db)
    : db_(std::move(db)), table_([db = db_](const MessageFilter& filter) {
          // The captured pointer is copied from db_, since the parameter has already been moved
          // from; db_ must therefore be declared before table_. Having its own share, the lambda
          // needs nothing from the repository object.
          return db->with_read_conn(
              [&](sqlite::Connection& conn) { return list_messages(conn, filter); });
      }) {}

DatabaseResult<std::vector<Message>> MessageRepository::list(const MessageFilter& filter) const {
    return db_->with_read_conn(
        [&](sqlite::Connection& conn) { return list_messages(conn, filter); });
}

DatabaseResult<std::int64_t> MessageRepository::count(const MessageFilter& filter) const {
    auto where = message_filter_sql(filter);
    if (!where) {
        return std::unexpected(std::move(where.error()));
    }
    // The filter's limit and offset are not passed on, unlike in list_messages, so the result is
    // the number of all matches and not the length of a page.
    const std::string sql = where->select("COUNT(*)", "message", "");
    return db_->with_read_conn(
        [&](sqlite::Connection& conn) { return query_count(conn, sql, where->params()); });
}

DatabaseResult<Message> MessageRepository::get(std::string_view id) const {
    return db_->with_read_conn([&](sqlite::Connection& conn) { return get_message_row(conn, id); });
}

// The records come without their body and must not be taken for messages that have none.
DatabaseResult<std::vector<Message>> MessageRepository::get_many_lightweight(
    const std::vector<std::string>& ids) const {
    return get_many_columns(ids, kMessageColumnsWithoutBody);
}

// The result serves for reading the metadata and the two unsubscribe fields. Passed to upsert,
// such a record would overwrite the stored title, status and the like with the placeholders.
DatabaseResult<std::vector<Message>> MessageRepository::get_many_overwrite_kept(
    const std::vector<std::string>& ids) const {
    // In the order of kMessageColumns, each column not read given as a Message's default.
    return get_many_columns(ids,
                            "id, NULL, NULL, '', '', NULL, metadata, NULL, 'notification', "
                            "'normal', 0, 'pending', 0, 0, 0, 0, '', NULL, NULL, NULL, NULL, "
                            "list_unsubscribe, list_unsubscribe_post");
}

// Ids without a row are left out, and no order is promised, so callers match the results by id. A
// repeated id gives one record within a chunk but one per chunk when its copies fall into
// different ones. `columns` must decode through message_from_row.
DatabaseResult<std::vector<Message>> MessageRepository::get_many_columns(
    const std::vector<std::string>& ids, std::string_view columns) const {
    std::vector<Message> out;
    if (ids.empty()) {
        return out;
    }
    // The ids travel as one JSON array in ?1, so the text is the same for a chunk of any size and
    // SQLite's limit on parameters does not matter.
    const std::string sql = "SELECT " + std::string(columns) +
                            " FROM message WHERE id IN (SELECT value FROM json_each(?1))";
    for (std::size_t start = 0; start < ids.size(); start += kLightweightChunk) {
        const std::size_t end = std::min(ids.size(), start + kLightweightChunk);
        auto json = json_text_array(
            std::vector<std::string>(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                     ids.begin() + static_cast<std::ptrdiff_t>(end)));
        if (!json) {
            return std::unexpected(std::move(json.error()));
        }
        // Each chunk asks for the read connection anew, so nothing ties the chunks to one state of
        // the table. The array is built afresh for each chunk, which is why it can be moved into
        // the statement's values.
        auto chunk = db_->with_read_conn([&](sqlite::Connection& conn) {
            return list_values(conn, sql,
                               std::vector<sqlite::Value>{sqlite::Value(std::move(*json))},
                               message_from_row, Prepare::Fresh);
        });
        if (!chunk) {
            return std::unexpected(std::move(chunk.error()));
        }
        for (auto& m : *chunk) {
            out.push_back(std::move(m));
        }
    }
    return out;
}

// An unknown id gives an empty optional, where `get` goes through the lookup by id.
DatabaseResult<std::optional<double>> MessageRepository::updated_at_of(std::string_view id) const {
    return db_->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_row_optional(conn, "SELECT updated_at FROM message WHERE id = ?1",
                                      db::ColumnMapper<double>{}, id);
    });
}

DatabaseResult<db::Subscription> MessageRepository::observe(
    MessageFilter filter, std::shared_ptr<MessageObserver> observer) const {
    return table_.observe(std::move(filter), std::move(observer));
}

db::BatchGuard MessageRepository::begin_batch() const {
    return table_.begin_batch();
}

// Refreshes what `observe` registered. The provider upserts above work on a bare connection and do
// not come here, so whoever runs them has to call this.
DatabaseResult<> MessageRepository::notify_observers() const {
    return table_.refresh();
}

// The row function does the write and the callback tells the observers; upsert_many hands the same
// pair over with the whole list.
DatabaseResult<> MessageRepository::upsert(const Message& message) const {
    return upsert_one(*db_, message, upsert_message_row, [this] { return notify_observers(); });
}

DatabaseResult<> MessageRepository::upsert_many(const std::vector<Message>& messages) const {
    return upsert_all(*db_, messages, upsert_message_row, [this] { return notify_observers(); });
}

DatabaseResult<Message> MessageRepository::update_attachments(std::string_view id,
                                                              std::string_view attachments) const {
    // The complete row is needed, body included, because the fingerprint below covers fields that
    // this method does not change.
    auto record = get(id);
    if (!record) {
        return record;
    }
    record->attachments_json = std::string(attachments);
    record->updated_at = corvanta_base::clock::now_seconds();
    // Taken after the new attachments are in the record. With the old fingerprint left in place,
    // the next provider message carrying the same body and attachments would count as changed and
    // be written again.
    const std::string fingerprint = compute_provider_fingerprint(*record);
    std::int64_t changed = 0;
    {
        // The block ends the hold on the connection before the observers are notified, so their
        // reads do not run under it. The same shape is used in both delete methods.
        auto held = db_->lock_conn();
        // IS NOT also compares correctly with a NULL column, which <> would not. Equal attachments
        // touch no row, and `changed` stays 0, so nobody is notified.
        auto r = held->execute(
            "UPDATE message SET attachments = ?2, updated_at = ?3, provider_fingerprint = ?4 "
            "WHERE id = ?1 AND attachments IS NOT ?2",
            id, attachments, record->updated_at, fingerprint);
        if (!r) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(r.error())));
        }
        changed = *r;
    }
    if (changed > 0) {
        if (auto notified = notify_observers(); !notified) {
            return std::unexpected(std::move(notified.error()));
        }
    }
    return record;
}

DatabaseResult<> MessageRepository::soft_delete(std::string_view id) const {
    std::int64_t changed = 0;
    {
        auto held = db_->lock_conn();
        // The row stays behind as a marker that keeps provider messages with its key from being
        // stored again. The status condition makes a second delete change nothing: the time of the
        // first stays, and no notice goes out.
        auto r = held->execute(
            "UPDATE message SET status = 'deleted', updated_at = ?2 WHERE id = ?1 AND status <> "
            "'deleted'",
            id, corvanta_base::clock::now_seconds());
        if (!r) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(r.error())));
        }
        changed = *r;
    }
    return changed > 0 ? notify_observers() : DatabaseResult<>{};
}

// Removes the row itself, and with it the memory that the message was deleted: a later provider
// page holding it finds no row and inserts it again.
DatabaseResult<> MessageRepository::delete_message(std::string_view id) const {
    std::int64_t changed = 0;
    {
        auto held = db_->lock_conn();
        auto r = held->execute("DELETE FROM message WHERE id = ?1", id);
        if (!r) {
            return std::unexpected(DatabaseError::from_sqlite(std::move(r.error())));
        }
        changed = *r;
    }
    return changed > 0 ? notify_observers() : DatabaseResult<>{};
}

DatabaseResult<std::set<std::string>> MessageRepository::settled_keys(
    const std::vector<std::string>& keys) const {
    // A key is settled when its row is deleted or already has a body that is not empty. Unknown
    // keys and rows still without a body are missing from the result.
    std::set<std::string> out;
    if (keys.empty()) {
        return out;
    }
    auto json = json_text_array(keys);
    if (!json) {
        return std::unexpected(std::move(json.error()));
    }
    auto rows = db_->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_list(conn,
                              "SELECT m.key FROM message m JOIN json_each(?1) needle ON "
                              "needle.value = m.key WHERE m.status = 'deleted' OR (m.data IS "
                              "NOT NULL AND m.data != '')",
                              db::ColumnMapper<std::string>{}, *json);
    });
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    // Repeated input keys make the join repeat rows; the set folds them into one.
    out.insert(std::make_move_iterator(rows->begin()), std::make_move_iterator(rows->end()));
    return out;
}

// ---- aggregates ----

DatabaseResult<std::vector<SenderStatRow>> MessageRepository::sender_stats(
    double since, const std::vector<std::string>& own_addresses) const {
    std::string sql;
    std::vector<sqlite::Value> values;
    values.reserve(own_addresses.size() + 1);
    // Must be first: the time bound is ?1 in both queries, and the addresses follow from ?2.
    values.emplace_back(since);
    // With no own addresses there is no thread to compare with, so the last column is a constant
    // 0.
    if (own_addresses.empty()) {
        sql =
            "SELECT m.sender, COUNT(*), SUM(CASE WHEN m.is_read = 0 THEN 1 ELSE 0 END), "
            "MAX(m.timestamp), 0 FROM message m INDEXED BY idx_message_sender_stats WHERE "
            "m.timestamp >= ?1 AND m.sender IS NOT NULL AND m.status <> 'deleted' GROUP BY "
            "m.sender";
    } else {
        for (const auto& address : own_addresses) {
            // The SQL lowers the sender column before comparing, so the addresses have to be
            // lowered too.
            values.emplace_back(corvanta_base::text::to_lower(address));
        }
        // my_threads holds the threads in which an own address wrote within the time window. MAX
        // over the CASE gives a sender 1 as soon as one of its messages lies in such a thread:
        // three messages with one in a shared thread give 1.
        sql =
            "WITH my_threads AS ( SELECT DISTINCT thread_id FROM message INDEXED BY "
            "idx_message_sender_stats WHERE thread_id IS NOT NULL AND status <> 'deleted' AND "
            "timestamp >= ?1 AND (";
        // The terms appear twice over the same parameters: first to find the own messages, then
        // under NOT to keep the own addresses out of the list of senders.
        sql.append(own_address_terms("sender", own_addresses.size()))
            .append(
                ") ) SELECT m.sender, COUNT(*), SUM(CASE WHEN m.is_read = 0 THEN 1 ELSE 0 END), "
                "MAX(m.timestamp), MAX(CASE WHEN m.thread_id IN (SELECT thread_id FROM "
                "my_threads) THEN 1 ELSE 0 END) FROM message m INDEXED BY "
                "idx_message_sender_stats WHERE m.timestamp >= ?1 AND m.sender IS NOT NULL AND "
                "m.status <> 'deleted' AND NOT (")
            .append(own_address_terms("m.sender", own_addresses.size()))
            .append(") GROUP BY m.sender");
    }
    return db_->with_read_conn([&](sqlite::Connection& conn) {
        return list_values(conn, sql, values, sender_stat_from_row, Prepare::Fresh);
    });
}

// Unlike sender_stats, this compares the extracted address as a whole, and it keeps the own
// addresses among the senders. The callers of the two cannot be swapped without noticing the extra
// rows.
DatabaseResult<std::vector<SenderStatRow>> MessageRepository::sender_stat_rows(
    double since, const std::vector<std::string>& own_addresses) const {
    std::vector<std::string> lowered;
    lowered.reserve(own_addresses.size());
    for (const auto& address : own_addresses) {
        lowered.push_back(corvanta_base::text::to_lower(address));
    }
    auto own = json_text_array(lowered);
    if (!own) {
        return std::unexpected(std::move(own.error()));
    }
    // Own addresses come as a JSON array, so one text serves any number of them; empty ones are
    // dropped in `own`. corvanta_sender_address is not an SQLite built-in: it must be registered
    // on the connection, or the statement does not prepare.
    static const std::string sql =
        "WITH own AS ( SELECT value FROM json_each(?2) WHERE value <> '' ), my_threads AS ( "
        "SELECT DISTINCT mine.thread_id FROM message mine INDEXED BY idx_message_sender_stats "
        "WHERE mine.thread_id IS NOT NULL AND mine.status <> 'deleted' AND mine.timestamp >= ?1 "
        "AND mine.sender IS NOT NULL AND EXISTS (SELECT 1 FROM own WHERE own.value = "
        "corvanta_sender_address(mine.sender)) ) SELECT m.sender, COUNT(*), SUM(CASE WHEN "
        "m.is_read = 0 THEN 1 ELSE 0 END), MAX(m.timestamp), MAX(CASE WHEN m.thread_id IN "
        "(SELECT thread_id FROM my_threads) THEN 1 ELSE 0 END) FROM message m INDEXED BY "
        "idx_message_sender_stats WHERE m.timestamp >= ?1 AND m.sender IS NOT NULL AND m.status "
        "<> 'deleted' GROUP BY m.sender";
    return db_->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_list(conn, sql, sender_stat_from_row, since, *own);
    });
}

// DISTINCT works on the stored sender text, so one address written with two display names is
// listed twice.
DatabaseResult<std::vector<std::string>> MessageRepository::unsubscribe_senders(
    double since) const {
    static const std::string sql =
        "SELECT DISTINCT sender FROM message INDEXED BY idx_message_unsubscribe WHERE " +
        std::string(kUnsubscribePredicate) + " AND timestamp >= ?1";
    return db_->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_list(conn, sql, db::ColumnMapper<std::string>{}, since);
    });
}

DatabaseResult<std::optional<Message>> MessageRepository::newest_unsubscribe_message(
    std::string_view sender) const {
    // A sender from which no address can be taken has no match. An empty needle must not reach the
    // query, as instr finds the empty string in every sender.
    const std::string needle = message_text::extract_email(sender);
    if (needle.empty()) {
        return std::optional<Message>{};
    }
    // instr only narrows the field: it also accepts longer addresses that contain the needle.
    // Newest first, with the id settling ties, makes the first exact match below the newest one.
    static const std::string sql = "SELECT " + std::string(kMessageColumns) +
                                   " FROM message INDEXED BY idx_message_unsubscribe WHERE " +
                                   std::string(kUnsubscribePredicate) +
                                   " AND instr(lower(sender), ?1) > 0 ORDER BY timestamp DESC, "
                                   "id ASC LIMIT " +
                                   std::to_string(kUnsubscribeCandidates);
    auto candidates = db_->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_list(conn, sql, message_from_row, needle);
    });
    if (!candidates) {
        return std::unexpected(std::move(candidates.error()));
    }
    // The exact comparison on extracted addresses. As the candidates are ordered, the first hit
    // can be returned at once.
    for (auto& candidate : *candidates) {
        if (candidate.sender && message_text::extract_email(*candidate.sender) == needle) {
            return std::optional<Message>(std::move(candidate));
        }
    }
    return std::optional<Message>{};
}

DatabaseResult<std::vector<Message>> MessageRepository::contact_cross_links(
    const std::vector<std::string>& addresses, std::uint32_t limit) const {
    std::vector<std::string> canonical;
    for (const auto& address : addresses) {
        // Input that has no canonical form is skipped, not reported.
        if (auto key = message_text::canonical_email(std::string_view(address))) {
            canonical.push_back(std::move(*key));
        }
    }
    // std::unique removes only neighbouring duplicates, hence the sort. Two spellings of one
    // address become a single needle.
    std::sort(canonical.begin(), canonical.end());
    canonical.erase(std::unique(canonical.begin(), canonical.end()), canonical.end());
    // A limit of 200 is cut to 50. With a limit of 0 or no usable address the answer is known to
    // be empty and the database is not asked.
    const std::uint32_t effective = std::min(limit, kCrossLinkMaxLimit);
    if (effective == 0 || canonical.empty()) {
        return std::vector<Message>{};
    }
    auto json = json_text_array(canonical);
    if (!json) {
        return std::unexpected(std::move(json.error()));
    }
    // `matched` picks the message ids first, one per message with its latest link time, so a
    // message linked to two of the addresses comes once. Deleted messages are dropped before the
    // LIMIT and take no place in it. The outer ORDER BY is needed again, because a join does not
    // promise to keep the order of its input.
    static const std::string sql =
        "WITH matched AS MATERIALIZED ( SELECT link.entity_id, MAX(link.occurred_at) AS "
        "occurred_at FROM json_each(?1) needle JOIN contact_cross_link AS link INDEXED BY "
        "idx_contact_cross_link_message_email_time ON link.canonical_email = needle.value AND "
        "link.entity_type = 'message' JOIN message eligible ON eligible.id = link.entity_id "
        "WHERE eligible.status <> 'deleted' GROUP BY link.entity_id ORDER BY occurred_at DESC, "
        "link.entity_id ASC LIMIT ?2 ) SELECT " +
        std::string(kPrefixedColumnsWithoutBody) +
        " FROM matched JOIN message m ON m.id = matched.entity_id ORDER BY matched.occurred_at "
        "DESC, matched.entity_id ASC";
    static constexpr std::string_view kIndex = "idx_contact_cross_link_message_email_time";
    // Derived once from the same text, so the two forms of the query cannot drift apart.
    static const std::string without = without_index_clause(sql, kIndex);
    return db_->with_read_conn([&](sqlite::Connection& conn) {
        // The lambda binds `json` by reference and leaves it intact, as it may be called for both
        // texts.
        return read_naming_deferred_index(sql, without, kIndex, [&](const std::string& text) {
            return db::query_list(conn, text, message_from_row, *json,
                                  static_cast<std::int64_t>(effective));
        });
    });
}

DatabaseResult<std::vector<Message>> MessageRepository::list_by_universal_reference(
    std::string_view reference) const {
    // Lowered and trimmed to meet LOWER(TRIM(...)) in the query, so references differing in letter
    // case or outer blanks are found together.
    const std::string normalized =
        corvanta_base::text::to_lower(corvanta_base::text::trim_unicode_whitespace(reference));
    // A blank reference would otherwise match the rows whose own reference is blank and tie
    // unrelated messages to each other.
    if (normalized.empty()) {
        return std::vector<Message>{};
    }
    static const std::string sql =
        "SELECT " + std::string(kMessageColumns) +
        " FROM message WHERE universal_reference IS NOT NULL AND "
        "LOWER(TRIM(universal_reference)) = ?1 AND status != 'deleted' ORDER BY timestamp DESC, "
        "id";
    return db_->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_list(conn, sql, message_from_row, normalized);
    });
}

DatabaseResult<std::optional<double>> MessageRepository::latest_automation_watermark() const {
    return db_->with_read_conn([&](sqlite::Connection& conn) {
        // MAX over no rows still returns one row, holding NULL, so an empty table gives an empty
        // optional and not a missing-row error.
        return db::query_row(conn,
                             "SELECT MAX(timestamp) FROM message INDEXED BY "
                             "idx_message_sender_stats WHERE status <> 'deleted'",
                             db::ColumnMapper<std::optional<double>>{});
    });
}

// ---- scan pages ----

const std::string& commitment_scan_sql() {
    // The cursor is the pair of timestamp and id: after (100, "b") a row at 100 with id "c"
    // qualifies and one with "a" does not. A conversation is the channel plus the thread_id, else
    // the part of the key after its first colon ("x:42" gives "42"), else the message itself. Only
    // its newest qualifying message is kept, and the LIMIT applies to those, oldest first.
    static const std::string sql =
        "WITH ranked AS ( SELECT candidate.id, candidate.timestamp, ROW_NUMBER() OVER ( "
        "PARTITION BY COALESCE(candidate.channel_id, ''), COALESCE( NULLIF(candidate.thread_id, "
        "''), CASE WHEN INSTR(candidate.key, ':') > 0 THEN NULLIF(SUBSTR(candidate.key, "
        "INSTR(candidate.key, ':') + 1), '') END, candidate.id ) ORDER BY candidate.timestamp "
        "DESC, candidate.id DESC ) AS conversation_rank FROM message AS candidate INDEXED BY "
        "idx_message_timestamp_id WHERE candidate.status <> 'deleted' AND candidate.type = 'email' "
        "AND candidate.sender IS NOT NULL AND (candidate.timestamp > ? OR (candidate.timestamp "
        "= ? AND candidate.id > ?)) AND " +
        std::string(kSenderAddressSql) +
        " IN (SELECT value FROM json_each(?)) ), selected AS ( SELECT id, timestamp FROM ranked "
        "WHERE conversation_rank = 1 ORDER BY timestamp ASC, id ASC LIMIT ? ) SELECT " +
        std::string(kPrefixedColumns) +
        " FROM selected JOIN message AS m ON m.id = selected.id ORDER BY selected.timestamp ASC, "
        "selected.id ASC";
    return sql;
}

DatabaseResult<std::vector<Message>> commitment_scan_page(
    const Database& db, double cursor_timestamp, std::string_view cursor_id,
    const std::vector<std::string>& own_addresses, std::uint32_t limit) {
    // Unlike in sender_stats the addresses are passed as given, so they must already have the form
    // that kSenderAddressSql produces.
    auto json = json_text_array(own_addresses);
    if (!json) {
        return std::unexpected(std::move(json.error()));
    }
    return db.with_read_conn([&](sqlite::Connection& conn) {
        // The parameters are unnumbered and bound in order of appearance, which is why the
        // timestamp is given twice. To go on, a caller passes the timestamp and id of the last
        // message returned.
        return db::query_list(conn, commitment_scan_sql(), message_from_row, cursor_timestamp,
                              cursor_timestamp, cursor_id, *json, static_cast<std::int64_t>(limit));
    });
}

DatabaseResult<std::vector<Message>> connect_scan_page(const Database& db,
                                                       std::string_view ruleset_fingerprint,
                                                       std::int64_t limit) {
    // The pair of < and > means "not equal" in a form that SQLite can serve with index ranges,
    // which it does not do for <>. There is no cursor: a message keeps coming back until its scan
    // state carries the given fingerprint.
    static const std::string sql =
        "SELECT " + std::string(kPrefixedColumns) +
        " FROM connect_scan_state AS scan INDEXED BY idx_connect_scan_ruleset JOIN message AS m "
        "ON m.id = scan.message_id WHERE scan.ruleset_fingerprint < ?1 OR "
        "scan.ruleset_fingerprint > ?1 ORDER BY m.timestamp DESC, m.id ASC LIMIT ?2";
    static constexpr std::string_view kIndex = "idx_connect_scan_ruleset";
    static const std::string without = without_index_clause(sql, kIndex);
    return db.with_read_conn([&](sqlite::Connection& conn) {
        return read_naming_deferred_index(sql, without, kIndex, [&](const std::string& text) {
            return db::query_list(conn, text, message_from_row, ruleset_fingerprint,
                                  std::max<std::int64_t>(limit, 1));
        });
    });
}

DatabaseResult<std::vector<RecentEmailRow>> recent_email_rows(const Database& db, double since) {
    return db.with_read_conn([&](sqlite::Connection& conn) {
        // `recent` takes the time range through the named index, and the other columns are then
        // fetched by rowid. The inner join drops messages without a channel or on one that is not
        // for email. A message at exactly `since` is included, and the oldest comes first.
        return db::query_list(
            conn,
            "WITH recent AS (SELECT rowid, timestamp, sender, thread_id FROM message INDEXED BY "
            "idx_message_sender_stats WHERE status <> 'deleted' AND timestamp >= ?1) SELECT "
            "m.id, m.channel_id, m.key, m.title, m.preview, recent.timestamp, recent.thread_id, "
            "recent.sender FROM recent JOIN message m ON m.rowid = recent.rowid JOIN channel ch "
            "ON ch.id = m.channel_id AND ch.capability = 'email' ORDER BY recent.timestamp ASC, "
            "m.id ASC",
            recent_email_from_row, since);
    });
}

}  // namespace corvanta_core::store
