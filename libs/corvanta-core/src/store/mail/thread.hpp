#pragma once

// The thread table: one denormalized row per inbox conversation of a channel, derived from the
// conversation's messages. The `Thread` and `ThreadFilter` records, the effective conversation
// identifier of a message (one rule for C++ and SQL), the row identifiers shared by every
// device, the derivation of a row from its messages, and the repository with its observers.
//
// The repository never derives rows itself: the thread refresh (thread_refresh.hpp) calls
// `derive_thread` and writes the result with `upsert` or `remove`.

#include "corvanta/message_records.hpp"
#include "db/database.hpp"
#include "db/observable.hpp"
#include "db/row.hpp"
#include "sqlite/sqlite.hpp"
#include "store/common/query.hpp"
#include "store/mail/message.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

// The records are public (the storage handle hands them out).
using corvanta_core::Thread;
using corvanta_core::ThreadFilter;
using corvanta_core::ThreadObserver;

// The column list of every read, in record order.
inline constexpr std::string_view kThreadColumns =
    "id, channel_id, source_id, external_id, key, subject, preview, participants, message_count, "
    "is_all_read, has_favorited, latest_message_at, first_message_at, created_at, updated_at, "
    "status, obligation_status, priority";

// The columns `ThreadRepository::list_summaries` reads, in this order.
inline constexpr std::string_view kThreadSummaryColumns =
    "id, channel_id, external_id, subject, preview, is_all_read, latest_message_at, status";

// The SQL form of `effective_thread_id` over a message aliased `m`.
inline constexpr std::string_view kEffectiveThreadIdSql =
    "COALESCE(NULLIF(m.thread_id, ''), CASE WHEN INSTR(m.key, ':') > 0 THEN "
    "NULLIF(SUBSTR(m.key, INSTR(m.key, ':') + 1), '') ELSE NULL END, m.id)";

// The conversation a message belongs to: its `thread_id` when present and not empty, else the
// part of `key` after the first colon when that is not empty, else the message id.
[[nodiscard]] std::string effective_thread_id(std::string_view message_id,
                                              std::optional<std::string_view> thread_id,
                                              std::optional<std::string_view> key);

// "<lower-cased channel id>:<effective thread id>" (empty channel part without a channel).
[[nodiscard]] std::string thread_key(std::optional<std::string_view> channel_id,
                                     std::string_view effective_id);

// The row id of a conversation: UUID version 5 of its key in the OID namespace, the same on
// every device.
[[nodiscard]] std::string thread_row_id(std::string_view key);

// Reads the columns of `kThreadColumns` by position, strictly.
[[nodiscard]] DatabaseResult<Thread> thread_from_row(const db::Row& row);

// Reads the columns of `kThreadSummaryColumns` by position, strictly; every other field keeps
// its default.
[[nodiscard]] DatabaseResult<Thread> thread_summary_from_row(const db::Row& row);

// The statement text of `ThreadRepository::list` and its values in order. Id lists are bound
// as one JSON array each. Fails only when an id list cannot be written as JSON.
[[nodiscard]] DatabaseResult<BoundSql> thread_list_sql(const ThreadFilter& filter);

// Level of a message priority: "urgent" 3, "high" 2, "normal" 1, anything else 0.
[[nodiscard]] int priority_level(std::string_view priority) noexcept;

// The row a conversation should have. `messages` are the conversation's messages (one channel,
// one effective thread id; deleted messages and drafts among them are skipped). `owner_name` is
// the mailbox owner's address (`email_channel_name`), `existing_created_at` the created time of
// the stored row. Absent when no remaining message is in the inbox: the row is to be removed.
// Timestamps are ordered with a NaN-safe total order.
[[nodiscard]] DatabaseResult<std::optional<Thread>> derive_thread(
    std::span<const Message> messages, const std::optional<std::string>& owner_name,
    std::optional<double> existing_created_at, double now);

// The row a label listing shows for a conversation that has no stored row (none of its
// messages is in the inbox): summarised as `derive_thread` does from the messages neither
// deleted nor drafts, or, when the conversation holds nothing else, from its drafts, whatever
// their status. Never stored; `created_at` and `updated_at` are `now`. Absent when every message
// is deleted.
[[nodiscard]] DatabaseResult<std::optional<Thread>> derive_label_thread(
    std::span<const Message> messages, const std::optional<std::string>& owner_name, double now);

// The statements of the repository on a connection the caller holds, for a caller inside a
// transaction of its own on the write connection: reads that must see its uncommitted writes,
// writes that must commit with them. None of them notifies the observers.

// As `ThreadRepository::find_by_conversations`, on `conn`.
[[nodiscard]] DatabaseResult<std::map<std::string, Thread>> find_threads_by_conversations(
    sqlite::Connection& conn, const std::optional<std::string>& channel_id,
    const std::vector<std::string>& external_ids);

// What a rebuild keeps of a stored thread row: its id, key and created time.
struct StoredThreadKey {
    std::string id;
    std::optional<std::string> key;
    double created_at = 0;
};

// As `find_threads_by_conversations`, reading only what a rebuild keeps of each row.
[[nodiscard]] DatabaseResult<std::map<std::string, StoredThreadKey>>
find_thread_keys_by_conversations(sqlite::Connection& conn,
                                  const std::optional<std::string>& channel_id,
                                  const std::vector<std::string>& external_ids);

// As `ThreadRepository::email_channel_name`, on `conn`.
[[nodiscard]] DatabaseResult<std::optional<std::string>> email_channel_name(
    sqlite::Connection& conn, std::string_view channel_id);

// Every row of `upserts` written as `ThreadRepository::upsert` writes one and every id of
// `removals` deleted, on `conn` in the caller's transaction; the first failure ends the pass
// and is returned (the caller rolls back what was written).
[[nodiscard]] DatabaseResult<> write_thread_rows(sqlite::Connection& conn,
                                                 const std::vector<Thread>& upserts,
                                                 const std::vector<std::string>& removals);

// A part of a thread listing: the rows not all read whose `latest_message_at` is after
// `unread_after` and at or before `unread_until`, and the rows whose `external_id` is one of
// `external_ids` (UTF-8 text; other text fails as `Serialization`). Without external ids the
// part is a range of the latest-message index; with them the listing is scanned once, and only
// the rows of the part are tested against the rest of the filter.
struct ThreadSelection {
    double unread_after = 0;
    double unread_until = 0;
    std::vector<std::string> external_ids;
};

class ThreadRepository {
  public:
    using Table = db::ObservableTable<Thread, ThreadFilter, ThreadObserver>;

    // A fresh observer registry: no subscribers, no open batch.
    explicit ThreadRepository(std::shared_ptr<Database> db);

    [[nodiscard]] DatabaseResult<std::vector<Thread>> list(const ThreadFilter& filter) const;
    // The rows `list` returns for `filter`, in the same order, with only the columns of
    // `kThreadSummaryColumns` read: for callers that go over every row and need no more.
    [[nodiscard]] DatabaseResult<std::vector<Thread>> list_summaries(
        const ThreadFilter& filter) const;
    // The rows of `list_summaries(filter)` that `selection` takes, in the same order.
    [[nodiscard]] DatabaseResult<std::vector<Thread>> list_summaries_of(
        const ThreadFilter& filter, const ThreadSelection& selection) const;
    // No row: `NotFound` "thread <id>".
    [[nodiscard]] DatabaseResult<Thread> get(std::string_view id) const;
    // The row of a conversation: same channel (both absent, or equal) and `external_id`; the
    // lowest id when several match. On a read connection.
    [[nodiscard]] DatabaseResult<std::optional<Thread>> find_by_conversation(
        const std::optional<std::string>& channel_id, std::string_view external_id) const;
    // `find_by_conversation` for several conversations of one channel: the row of each
    // `external_ids` entry that has one, keyed by it.
    [[nodiscard]] DatabaseResult<std::map<std::string, Thread>> find_by_conversations(
        const std::optional<std::string>& channel_id,
        const std::vector<std::string>& external_ids) const;
    // Insert or full update (every column but `id`, `created_at` included); an empty
    // `source_id` takes the channel's. Then notifies.
    [[nodiscard]] DatabaseResult<> upsert(const Thread& thread) const;
    // `delete`: a hard delete; notifies only when a row went.
    [[nodiscard]] DatabaseResult<> remove(std::string_view id) const;
    // Every row of `upserts` written as `upsert` writes one and every id of `removals` deleted,
    // all in one transaction (nothing written when one fails); then notifies once when
    // anything was asked.
    [[nodiscard]] DatabaseResult<> write_all(const std::vector<Thread>& upserts,
                                             const std::vector<std::string>& removals) const;
    // Tombstone with a fresh `updated_at`; notifies only when a row changed.
    [[nodiscard]] DatabaseResult<> soft_delete(std::string_view id) const;

    // Registers, then delivers the first snapshot; when that list fails the registration is
    // withdrawn and the error returned.
    [[nodiscard]] DatabaseResult<db::Subscription> observe(
        ThreadFilter filter, std::shared_ptr<ThreadObserver> observer) const;
    [[nodiscard]] db::BatchGuard begin_batch() const;
    // Re-lists every subscriber (or marks the open batch); the first failing list ends the pass
    // and is returned.
    [[nodiscard]] DatabaseResult<> notify_observers() const;
    [[nodiscard]] DatabaseResult<> refresh() const { return notify_observers(); }

    // The `name` of the channel when it is a non-deleted e-mail channel, else absent.
    [[nodiscard]] DatabaseResult<std::optional<std::string>> email_channel_name(
        std::string_view channel_id) const;

  private:
    std::shared_ptr<Database> db_;
    Table table_;
};

}  // namespace corvanta_core::store
