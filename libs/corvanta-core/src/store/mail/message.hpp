#pragma once

// The message table: the `Message` record, its row mapping, the repository's reads (filtered by
// a `MessageFilter`, whose SQL is in message_filter.hpp), its writes (plain and provider
// upserts, attachment repair, soft and hard delete) and its change notification.
//
// Lists never carry the body: they select "NULL AS data". Long id lists are bound as one JSON
// array parameter (`IN (SELECT value FROM json_each(?))`), so no list of any length can run
// into SQLite's parameter limit.

#include "corvanta/message_records.hpp"
#include "db/database.hpp"
#include "db/observable.hpp"
#include "db/row.hpp"
#include "sqlite/sqlite.hpp"
#include "store/mail/message_filter.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

// The records are public (the storage handle hands them out).
using corvanta_core::Message;
using corvanta_core::MessageObserver;

// The column lists pasted into statements.
inline constexpr std::string_view kMessageColumns =
    "id, channel_id, key, title, preview, data, metadata, attachments, type, priority, timestamp, "
    "status, created_at, updated_at, is_read, is_favorited, source_id, thread_id, sender, "
    "snoozed_until, universal_reference, list_unsubscribe, list_unsubscribe_post";
inline constexpr std::string_view kMessageColumnsWithoutBody =
    "id, channel_id, key, title, preview, NULL AS data, metadata, attachments, type, priority, "
    "timestamp, status, created_at, updated_at, is_read, is_favorited, source_id, thread_id, "
    "sender, snoozed_until, universal_reference, list_unsubscribe, list_unsubscribe_post";
inline constexpr std::string_view kPrefixedColumns =
    "m.id, m.channel_id, m.key, m.title, m.preview, m.data, m.metadata, m.attachments, m.type, "
    "m.priority, m.timestamp, m.status, m.created_at, m.updated_at, m.is_read, m.is_favorited, "
    "m.source_id, m.thread_id, m.sender, m.snoozed_until, m.universal_reference, "
    "m.list_unsubscribe, m.list_unsubscribe_post";
inline constexpr std::string_view kPrefixedColumnsWithoutBody =
    "m.id, m.channel_id, m.key, m.title, m.preview, NULL AS data, m.metadata, m.attachments, "
    "m.type, m.priority, m.timestamp, m.status, m.created_at, m.updated_at, m.is_read, "
    "m.is_favorited, m.source_id, m.thread_id, m.sender, m.snoozed_until, "
    "m.universal_reference, m.list_unsubscribe, m.list_unsubscribe_post";

// Reads the 23 columns of one of the lists above by position, strictly.
[[nodiscard]] DatabaseResult<Message> message_from_row(const db::Row& row);

// The full record by id on a connection the caller holds; no row is `NotFound` "message <id>".
[[nodiscard]] DatabaseResult<Message> get_message_row(sqlite::Connection& conn,
                                                      std::string_view id);

// Body-less list by filter on `conn` (used by the repository and by callers inside their own
// transaction).
[[nodiscard]] DatabaseResult<std::vector<Message>> list_messages(sqlite::Connection& conn,
                                                                 const MessageFilter& filter);

// Key match, then a full upsert; an absent body or attachment list keeps the stored one; the
// provider fingerprint is left as it is. No lock, no notification.
[[nodiscard]] DatabaseResult<> upsert_message_row(sqlite::Connection& conn, const Message& message);

struct ProviderUpsertOutcome {
    // The incoming message with the row id it was matched to ("deleted" for a tombstone).
    Message message;
    // For an existing row: the incoming message placed where the row was before the write.
    std::optional<Message> previous;
    bool written = false;
};

// The change-detecting upsert of provider data: unchanged rows are not written (no trigger
// fires), tombstones are never written, local bookkeeping (`created_at`, `source_id`,
// `snoozed_until`) is kept. No lock, no notification.
[[nodiscard]] DatabaseResult<ProviderUpsertOutcome> upsert_provider_message_row(
    sqlite::Connection& conn, const Message& message);

// The provider upsert of a page: the outcomes and stored rows of calling
// `upsert_provider_message_row` on each message in turn, with the rows to write written
// together by one statement (a message whose lookup could meet a row not yet written is looked
// up after it is). Inside the caller's transaction: a failure may leave part of the page
// written. No lock, no notification.
[[nodiscard]] DatabaseResult<std::vector<ProviderUpsertOutcome>> upsert_provider_message_page(
    sqlite::Connection& conn, std::span<const Message> messages);

// SHA-256 (lower-case hex) over the provider-visible fields in a fixed byte layout.
[[nodiscard]] std::string compute_provider_fingerprint(const Message& message);

// Status "draft" (ASCII case ignored), metadata `is_draft` true, or a `label_ids` entry
// "draft" (ASCII case ignored). Invalid metadata is not a draft.
[[nodiscard]] bool is_draft(const Message& message);

// One row per distinct stored sender text of `MessageRepository::sender_stats`.
struct SenderStatRow {
    std::string sender;
    std::int64_t total = 0;
    std::int64_t unread = 0;
    double last_at = 0;
    // 1 when the user also wrote in one of the sender's conversations within the window.
    std::int64_t replied = 0;

    friend bool operator==(const SenderStatRow&, const SenderStatRow&) = default;
};

// The window of recent e-mail rows read by the assist subsystem.
struct RecentEmailRow {
    std::string id;
    std::optional<std::string> channel_id;
    std::optional<std::string> key;
    std::string title;
    std::string preview;
    double timestamp = 0;
    std::optional<std::string> thread_id;
    std::optional<std::string> sender;

    friend bool operator==(const RecentEmailRow&, const RecentEmailRow&) = default;
};

class MessageRepository {
  public:
    explicit MessageRepository(std::shared_ptr<Database> db);

    [[nodiscard]] DatabaseResult<std::vector<Message>> list(const MessageFilter& filter) const;
    // `limit` and `offset` are ignored.
    [[nodiscard]] DatabaseResult<std::int64_t> count(const MessageFilter& filter) const;
    [[nodiscard]] DatabaseResult<Message> get(std::string_view id) const;
    // Body-less records of the ids that have a row, in chunks of 500 ids.
    [[nodiscard]] DatabaseResult<std::vector<Message>> get_many_lightweight(
        const std::vector<std::string>& ids) const;
    // As `get_many_lightweight`, with only the id, the metadata and the unsubscribe headers
    // read; every other field keeps its default.
    [[nodiscard]] DatabaseResult<std::vector<Message>> get_many_overwrite_kept(
        const std::vector<std::string>& ids) const;
    [[nodiscard]] DatabaseResult<std::optional<double>> updated_at_of(std::string_view id) const;

    // Registers, then delivers the first snapshot; when that list fails the registration is
    // withdrawn and the error returned.
    [[nodiscard]] DatabaseResult<db::Subscription> observe(
        MessageFilter filter, std::shared_ptr<MessageObserver> observer) const;
    [[nodiscard]] db::BatchGuard begin_batch() const;
    // Re-lists every subscriber (or marks the open batch); the first failing list ends the pass.
    [[nodiscard]] DatabaseResult<> notify_observers() const;
    // The same pass under the name the storage handle's record access calls.
    [[nodiscard]] DatabaseResult<> refresh() const { return notify_observers(); }

    [[nodiscard]] DatabaseResult<> upsert(const Message& message) const;
    [[nodiscard]] DatabaseResult<> upsert_many(const std::vector<Message>& messages) const;
    [[nodiscard]] DatabaseResult<Message> update_attachments(std::string_view id,
                                                             std::string_view attachments) const;
    [[nodiscard]] DatabaseResult<> soft_delete(std::string_view id) const;
    [[nodiscard]] DatabaseResult<> delete_message(std::string_view id) const;
    // Keys whose rows are tombstones or already hold a body.
    [[nodiscard]] DatabaseResult<std::set<std::string>> settled_keys(
        const std::vector<std::string>& keys) const;

    // ---- aggregates (read path, each one fixed statement) ----

    // Per stored sender text since `since`, leaving out mail whose sender contains one of
    // `own_addresses` (lower-cased, not trimmed); rows in SQLite's grouping order.
    [[nodiscard]] DatabaseResult<std::vector<SenderStatRow>> sender_stats(
        double since, const std::vector<std::string>& own_addresses) const;
    // Per stored sender text since `since`, the user's own mail included: the replied flag is 1
    // when one of the sender's conversations holds mail of the window whose sender address
    // (kSenderAddressSql) is one of `own_addresses` (lower-cased, bound as one JSON array; a
    // display name naming the address does not count). Callers leave out their own senders by
    // exact address. One fixed statement.
    [[nodiscard]] DatabaseResult<std::vector<SenderStatRow>> sender_stat_rows(
        double since, const std::vector<std::string>& own_addresses) const;
    // Distinct stored senders of non-deleted mail with a non-blank unsubscribe header.
    [[nodiscard]] DatabaseResult<std::vector<std::string>> unsubscribe_senders(double since) const;
    // The newest non-deleted message with an unsubscribe header whose bare sender address is
    // exactly that of `sender` (among at most 256 substring candidates); with body.
    [[nodiscard]] DatabaseResult<std::optional<Message>> newest_unsubscribe_message(
        std::string_view sender) const;
    // Body-less messages linked to the canonical forms of `addresses`, newest link first, at
    // most min(limit, 50).
    [[nodiscard]] DatabaseResult<std::vector<Message>> contact_cross_links(
        const std::vector<std::string>& addresses, std::uint32_t limit) const;
    // Non-deleted messages whose trimmed, lower-cased invitation UID equals the reference's.
    [[nodiscard]] DatabaseResult<std::vector<Message>> list_by_universal_reference(
        std::string_view reference) const;
    // The newest timestamp of a non-deleted message; absent for an empty store.
    [[nodiscard]] DatabaseResult<std::optional<double>> latest_automation_watermark() const;

  private:
    DatabaseResult<std::vector<Message>> get_many_columns(const std::vector<std::string>& ids,
                                                          std::string_view columns) const;

    std::shared_ptr<Database> db_;
    db::ObservableTable<Message, MessageFilter, MessageObserver> table_;
};

// ---- scan pages (read path) ----

// The commitment-scan statement; parameters in order: cursor timestamp, cursor timestamp,
// cursor id, JSON array of the own addresses, limit.
[[nodiscard]] const std::string& commitment_scan_sql();

// Among the user's own e-mail after the cursor (timestamp, then id, strictly greater), the
// newest message of each conversation, oldest first, with body. `own_addresses` must already be
// bare and lower-cased; the caller clamps `limit`.
[[nodiscard]] DatabaseResult<std::vector<Message>> commitment_scan_page(
    const Database& db, double cursor_timestamp, std::string_view cursor_id,
    const std::vector<std::string>& own_addresses, std::uint32_t limit);

// Messages whose scan state was recorded under another ruleset than `ruleset_fingerprint`,
// newest first, with body; `limit` is raised to at least 1.
[[nodiscard]] DatabaseResult<std::vector<Message>> connect_scan_page(
    const Database& db, std::string_view ruleset_fingerprint, std::int64_t limit);

// Non-deleted messages of e-mail channels since `since`, oldest first.
[[nodiscard]] DatabaseResult<std::vector<RecentEmailRow>> recent_email_rows(const Database& db,
                                                                            double since);

}  // namespace corvanta_core::store
