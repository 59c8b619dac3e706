// Conversation lookups over the message and thread tables, each one read statement: the thread
// rows of a set of message hits, and the count of snoozed inbox conversations with their
// earliest wake. A message's conversation is (its channel, absent read as ''; its thread id,
// else the part of its key after the first ':', else its own id); a thread row stands for
// (its channel; its external id).

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "corvanta/storage_handle.hpp"
#include "db/row.hpp"
#include "schema/ddl.hpp"
#include "store/common/query.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace corvanta_core {

namespace {

// The ids travel as one JSON array, so the text and its parameter count do not depend on how
// many there are. Thread row ids, not external ids: two accounts may share an external id.
constexpr std::string_view kThreadIdsSql =
    "SELECT DISTINCT thread.id FROM message JOIN json_each(?1) ids ON ids.value = message.id "
    "JOIN thread ON COALESCE(thread.channel_id, '') = COALESCE(message.channel_id, '') AND "
    "thread.external_id = COALESCE(NULLIF(message.thread_id, ''), CASE WHEN INSTR(message.key, "
    "':') > 0 THEN NULLIF(SUBSTR(message.key, INSTR(message.key, ':') + 1), '') END, message.id) "
    "WHERE message.status != 'deleted'";

// A message's conversation within its channel, over the row named `m`, as
// idx_message_effective_thread_latest writes it.
// clang-format off
#define CORVANTA_EFFECTIVE_THREAD(m)                                                   \
    "COALESCE(NULLIF(" m ".thread_id, ''), CASE WHEN INSTR(" m ".key, ':') > 0 THEN " \
    "NULLIF(SUBSTR(" m ".key, INSTR(" m ".key, ':') + 1), '') END, " m ".id)"
// clang-format on

// The inbox messages snoozed past ?1 that are the newest inbox message of their conversation
// (ties by the greater id): one per conversation. Only the snoozed messages are read, each with
// one probe of its conversation for a newer inbox message.
constexpr std::string_view kSnoozedSummarySql =
    "SELECT COUNT(*), MIN(m.snoozed_until) FROM message m INDEXED BY idx_message_snoozed_until "
    "WHERE m.snoozed_until > ?1 AND m.status = 'pending' AND NOT EXISTS (SELECT 1 FROM message n "
    "INDEXED BY idx_message_effective_thread_latest WHERE COALESCE(n.channel_id, '') = "
    "COALESCE(m.channel_id, '') AND " CORVANTA_EFFECTIVE_THREAD("n") " = " CORVANTA_EFFECTIVE_THREAD(
        "m") " AND n.status = 'pending' AND (n.timestamp > m.timestamp OR (n.timestamp = "
             "m.timestamp AND n.id > m.id)))";

#undef CORVANTA_EFFECTIVE_THREAD

// Every inbox message's conversation, newest first within it, read from
// idx_message_inbox_conversation alone: the conversation is written exactly as the index writes
// it, so no message row is read. The index is named: the planner otherwise prefers the equality
// on status of idx_message_status_timestamp, which reads every inbox row and sorts them. The
// index holds no message whose id is no UUID's text.
const std::string& inbox_conversation_rows_sql() {
    static const std::string sql =
        std::string("SELECT ") + std::string(schema::ddl::kInboxConversationSql) +
        ", is_read, snoozed_until FROM message INDEXED BY idx_message_inbox_conversation WHERE " +
        std::string(schema::ddl::kInboxConversationRowsSql) +
        " ORDER BY 1, timestamp DESC, id DESC";
    return sql;
}

}  // namespace

StorageResult<std::vector<std::string>> StorageHandle::message_thread_ids(
    const std::vector<std::string>& message_ids) const {
    if (message_ids.empty()) {
        return std::vector<std::string>{};
    }
    auto ids = store::json_text_array(message_ids);
    if (!ids) {
        return std::unexpected(api::to_core_error(ids.error()));
    }
    return api::lift(impl_->database->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_list(conn, kThreadIdsSql, db::ColumnMapper<std::string>{}, *ids);
    }));
}

StorageResult<std::vector<std::string>> StorageHandle::message_conversation_ids(
    const std::vector<std::string>& message_ids) const {
    return message_thread_ids(message_ids);
}

StorageResult<SnoozedThreadSummary> StorageHandle::snoozed_thread_summary(double now) const {
    auto row = impl_->database->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_row(conn, kSnoozedSummarySql,
                             db::TupleMapper<std::int64_t, std::optional<double>>{}, now);
    });
    if (!row) {
        return std::unexpected(api::to_core_error(row.error()));
    }
    const auto& [count, next_wake] = *row;
    SnoozedThreadSummary summary;
    summary.count = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(count, 0, std::numeric_limits<std::uint32_t>::max()));
    // NULL when nothing qualifies.
    summary.next_wake = next_wake;
    return summary;
}

namespace {

// The counts over rows of (conversation, is_read, snoozed_until) grouped by conversation, the
// newest first in each: a conversation is left out when its first row is snoozed past `now`, and
// is unread when any row is.
std::expected<InboxConversationCounts, sqlite::SqliteError> tally_conversations(
    sqlite::Statement& statement, double now) {
    InboxConversationCounts out;
    std::string conversation;
    bool open = false;
    bool counted = false;
    bool unread = false;
    const auto close = [&] {
        if (open && counted) {
            ++out.total;
            out.unread += unread ? 1 : 0;
        }
    };
    for (;;) {
        auto step = statement.step();
        if (!step) {
            return std::unexpected(std::move(step.error()));
        }
        if (*step == sqlite::Step::Done) {
            break;
        }
        auto key = statement.column<std::string_view>(0);
        auto is_read = statement.column<bool>(1);
        auto snoozed_until = statement.column<std::optional<double>>(2);
        if (!key || !is_read || !snoozed_until) {
            return std::unexpected(!key       ? std::move(key.error())
                                   : !is_read ? std::move(is_read.error())
                                              : std::move(snoozed_until.error()));
        }
        if (!open || *key != conversation) {
            close();
            conversation.assign(*key);
            open = true;
            counted = !(*snoozed_until && **snoozed_until > now);
            unread = false;
        }
        unread = unread || !*is_read;
    }
    close();
    return out;
}

}  // namespace

StorageResult<InboxConversationCounts> StorageHandle::inbox_conversation_counts(double now) const {
    auto counts = impl_->database->with_read_conn(
        [&](sqlite::Connection& conn)
            -> std::expected<InboxConversationCounts, sqlite::SqliteError> {
            auto statement = conn.query(inbox_conversation_rows_sql());
            if (!statement) {
                return std::unexpected(std::move(statement.error()));
            }
            return tally_conversations(*statement, now);
        });
    if (!counts) {
        return std::unexpected(
            api::to_core_error(db::DatabaseError::from_sqlite(std::move(counts.error()))));
    }
    return *counts;
}

}  // namespace corvanta_core
