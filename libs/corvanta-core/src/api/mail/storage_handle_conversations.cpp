// Conversation lookups over the message and thread tables, each one read statement: the thread
// rows of a set of message hits, and the count of snoozed inbox conversations with their
// earliest wake. A message's conversation is (its channel, absent read as ''; its thread id,
// else the part of its key after the first ':', else its own id); a thread row stands for
// (its channel; its external id).

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "corvanta/storage_handle.hpp"
#include "db/row.hpp"
#include "store/common/query.hpp"

#include <algorithm>
#include <limits>
#include <optional>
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

// Per inbox conversation its newest message (ties by the greater id); counted when that one is
// snoozed past ?1.
constexpr std::string_view kSnoozedSummarySql =
    "WITH ranked AS ( SELECT snoozed_until, ROW_NUMBER() OVER ( PARTITION BY "
    "COALESCE(channel_id, ''), COALESCE(NULLIF(thread_id, ''), CASE WHEN INSTR(key, ':') > 0 "
    "THEN NULLIF(SUBSTR(key, INSTR(key, ':') + 1), '') END, id) ORDER BY timestamp DESC, id DESC "
    ") AS row_number FROM message WHERE status = 'pending' ) SELECT COUNT(*), MIN(snoozed_until) "
    "FROM ranked WHERE row_number = 1 AND snoozed_until > ?1";

// The metadata's conversation headers are read in SQL, so no row's JSON travels whole.
constexpr std::string_view kInboxCountRowsSql =
    "SELECT id, channel_id, key, thread_id, timestamp, snoozed_until, is_read, "
    "CASE WHEN valid AND json_type(metadata, '$.references') = 'text' THEN "
    "json_extract(metadata, '$.references') END, "
    "CASE WHEN valid AND json_type(metadata, '$.in_reply_to') = 'text' THEN "
    "json_extract(metadata, '$.in_reply_to') END, "
    "CASE WHEN valid AND json_type(metadata, '$.message_id') = 'text' THEN "
    "json_extract(metadata, '$.message_id') END, "
    "CASE WHEN valid AND json_type(metadata, '$.internet_message_id') = 'text' THEN "
    "json_extract(metadata, '$.internet_message_id') END "
    "FROM (SELECT id, channel_id, key, thread_id, timestamp, snoozed_until, is_read, metadata, "
    "json_valid(metadata) AS valid FROM message WHERE status = 'pending') "
    "ORDER BY timestamp DESC, id DESC";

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

StorageResult<std::vector<InboxCountRow>> StorageHandle::inbox_count_rows() const {
    return api::lift(impl_->database->with_read_conn([&](sqlite::Connection& conn) {
        return db::query_list(conn, kInboxCountRowsSql,
                              [](const db::Row& row) -> db::DatabaseResult<InboxCountRow> {
                                  std::optional<db::DatabaseError> failure;
                                  InboxCountRow out{
                                      row.cell<std::string>(0, failure),
                                      row.cell<std::optional<std::string>>(1, failure),
                                      row.cell<std::optional<std::string>>(2, failure),
                                      row.cell<std::optional<std::string>>(3, failure),
                                      row.cell<double>(4, failure),
                                      row.cell<std::optional<double>>(5, failure),
                                      row.cell<bool>(6, failure),
                                      row.cell<std::optional<std::string>>(7, failure),
                                      row.cell<std::optional<std::string>>(8, failure),
                                      row.cell<std::optional<std::string>>(9, failure),
                                      row.cell<std::optional<std::string>>(10, failure),
                                  };
                                  if (failure) {
                                      return std::unexpected(std::move(*failure));
                                  }
                                  return out;
                              });
    }));
}

}  // namespace corvanta_core
