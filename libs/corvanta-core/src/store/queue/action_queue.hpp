#pragma once

// The outbound action queue: table `action_queue` and the background leases of
// `background_action_lease`.
//
// Two lanes share the table: "background" (exactly that text) is drained by the background
// worker, every other value (an empty one included) is the provider lane. Who owns an attempt is
// decided in SQL: a guarded update moves an entry from "queued" to "processing", and background
// attempts also hold a lease row whose owner token every settle checks. Conditional operations
// report absent or false when another attempt owns the entry.
//
// Every write takes the database's write connection for its whole run and notifies the
// repository's observers after releasing it.

#include "corvanta/action_queue_records.hpp"
#include "db/database.hpp"
#include "db/observable.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

// The records are public (the storage handle hands them out).
using corvanta_core::ActionQueueEntry;
using corvanta_core::ActionQueueFilter;
using corvanta_core::ActionQueueObserver;

// Life-cycle constants, seconds.
inline constexpr double kStaleProcessingSeconds = 300;
inline constexpr double kStaleLeaseSeconds = 900;
inline constexpr double kFailedSyncRetentionSeconds = 604800;
inline constexpr double kFailedRetentionSeconds = 2592000;
inline constexpr double kCompletedSendRetentionSeconds = 2592000;
inline constexpr std::string_view kThreadingMismatchMessage =
    "Message sent, but provider threading did not match";
inline constexpr std::size_t kLastErrorMaxBytes = 500;

// Writes one entry (insert, or replace every column but `id` and `rerun_requested`) on a
// connection the caller already holds; no lock, no notification.
[[nodiscard]] DatabaseResult<> upsert_action_queue_row(sqlite::Connection& conn,
                                                       const ActionQueueEntry& entry);

class ActionQueueRepository {
  public:
    using Table = db::ObservableTable<ActionQueueEntry, ActionQueueFilter, ActionQueueObserver>;

    // Pairs the database with a fresh observer registry; copies share both.
    explicit ActionQueueRepository(std::shared_ptr<Database> database);

    [[nodiscard]] DatabaseResult<std::vector<ActionQueueEntry>> list(
        const ActionQueueFilter& filter) const;
    // Not found: "action_queue " + id.
    [[nodiscard]] DatabaseResult<ActionQueueEntry> get(std::string_view id) const;
    [[nodiscard]] DatabaseResult<std::optional<ActionQueueEntry>> find(std::string_view id) const;
    [[nodiscard]] DatabaseResult<> upsert(const ActionQueueEntry& entry) const;
    [[nodiscard]] DatabaseResult<> upsert_many(const std::vector<ActionQueueEntry>& entries) const;
    // `delete`: an unknown id is no error and notifies nobody.
    [[nodiscard]] DatabaseResult<> remove(std::string_view id) const;
    // Level-triggered background enqueue; true when durable state changed. Never restarts the
    // retry budget of an entry whose payload is unchanged. A new payload for an entry that is
    // processing is stored with a rerun mark: the running attempt keeps the payload it was
    // handed, and when it ends (complete, retry, dead-letter, release or stale recovery) the
    // entry is queued again with the newer payload, retries 0, no schedule and no error.
    [[nodiscard]] DatabaseResult<bool> ensure_background(const ActionQueueEntry& entry) const;
    [[nodiscard]] DatabaseResult<std::optional<ActionQueueEntry>> cancel_if_pending(
        std::string_view id) const;
    [[nodiscard]] DatabaseResult<std::optional<ActionQueueEntry>> cancel_if_unattempted(
        std::string_view id) const;
    [[nodiscard]] DatabaseResult<bool> release_scheduled_send_if_unattempted(std::string_view id,
                                                                             double now) const;
    // Gives a scheduled send that was never attempted a new channel, connection, payload and
    // time, only while its stored time is still later than `stored_due_after` (a send about to
    // go out is left alone); false, with nothing written, for any other entry (cancelled, sent
    // now, claimed, retried).
    [[nodiscard]] DatabaseResult<bool> update_scheduled_send_if_unattempted(
        std::string_view id, std::string_view channel_id, std::string_view connection_id,
        std::string_view payload, double scheduled_for, double stored_due_after, double now) const;
    // A failed user action (provider lane, not "sync_channel") queued again with a fresh retry
    // budget and no schedule; false, with nothing written, for any other entry.
    [[nodiscard]] DatabaseResult<bool> requeue_failed_user_action(std::string_view id,
                                                                  double now) const;
    // Deletes the entry only while it is a failed user action; false for any other entry.
    [[nodiscard]] DatabaseResult<bool> discard_failed_user_action(std::string_view id) const;

    // ---- claiming, leases and retries ----
    [[nodiscard]] DatabaseResult<std::optional<ActionQueueEntry>> claim(std::string_view id,
                                                                        double now) const;
    [[nodiscard]] DatabaseResult<bool> complete_send_with_receipt(std::string_view id,
                                                                  std::string_view payload,
                                                                  bool threading_mismatch,
                                                                  double now) const;
    // Writes the outcome of a provider attempt (payload, status, retries, schedule, error and
    // `updated_at` of `entry`) only while the stored entry is still "processing"; false, with
    // nothing written, when it was removed meanwhile (a connection or channel destroy) or taken
    // back by a recovery. So a finishing worker never brings a removed entry back, as an upsert
    // would.
    [[nodiscard]] DatabaseResult<bool> settle_processing(const ActionQueueEntry& entry) const;
    [[nodiscard]] DatabaseResult<std::optional<ActionQueueEntry>> claim_background(
        std::string_view id, std::string_view owner, double now) const;
    // Deletes the entry, or queues its pending rerun (see ensure_background); false when owner
    // no longer holds the claim.
    [[nodiscard]] DatabaseResult<bool> complete_background(std::string_view id,
                                                           std::string_view owner) const;
    [[nodiscard]] DatabaseResult<bool> retry_background(const ActionQueueEntry& entry,
                                                        std::string_view owner) const;
    [[nodiscard]] DatabaseResult<bool> release_background_claim(std::string_view id,
                                                                std::string_view owner,
                                                                double now) const;
    [[nodiscard]] DatabaseResult<std::int64_t> recover_stale_background(double now) const;
    [[nodiscard]] DatabaseResult<std::int64_t> recover_stale_processing(double now) const;
    // Both recoveries in one transaction, counting the interrupted attempt (retries + 1) of
    // every entry put back: provider-lane entries claimed at least kStaleProcessingSeconds ago or
    // not claimed by this process (whose claimer has ended: one process at a time works on an
    // account's database), background entries whose lease is kStaleLeaseSeconds old or missing
    // (one with a newer payload waiting starts over with it, as in recover_stale_background). An
    // entry whose claim is still live is never touched. The number requeued.
    [[nodiscard]] DatabaseResult<std::int64_t> requeue_expired_processing(double now) const;
    [[nodiscard]] DatabaseResult<std::int64_t> prune_failed(double now) const;
    [[nodiscard]] DatabaseResult<std::int64_t> prune_completed_sends(double now) const;

    // ---- channel sync slots (defined in storage/sync_channel.cpp) ----
    // At most one live "sync_channel" entry per channel. True when a slot was created or a
    // processing slot gained its rerun mark; false when a live slot already covered the request.
    [[nodiscard]] DatabaseResult<bool> request_sync_channel(
        std::string_view channel_id, std::optional<std::string_view> connection_id,
        std::string_view payload, double now) const;
    // The channel's slot id: UUIDv5 (OID namespace) of "corvanta:sync_channel:" + channel id.
    [[nodiscard]] static std::string sync_channel_action_id(std::string_view channel_id);
    // Distinct channels with a live slot, in no particular order.
    [[nodiscard]] DatabaseResult<std::vector<std::string>> pending_sync_channel_ids() const;
    // The channels whose slot was given up ("failed"), each with the time it was given up
    // (the slot's `updated_at`), in no particular order.
    [[nodiscard]] DatabaseResult<std::vector<std::pair<std::string, double>>>
    given_up_sync_channels() const;
    // Settles a successful pass: true when requeued, false when deleted; the "no rows" error when
    // the slot is no longer a processing sync slot. Does not notify: the caller does.
    [[nodiscard]] DatabaseResult<bool> finish_sync_channel(std::string_view id, double now,
                                                           bool run_again) const;

    // ---- observers ----
    [[nodiscard]] DatabaseResult<db::Subscription> observe(
        ActionQueueFilter filter, std::shared_ptr<ActionQueueObserver> observer) const;
    [[nodiscard]] DatabaseResult<> refresh() const;
    [[nodiscard]] db::BatchGuard begin_batch() const;

    [[nodiscard]] const std::shared_ptr<Table::Registry>& registry() const noexcept {
        return table_->registry();
    }

  private:
    [[nodiscard]] DatabaseResult<std::optional<ActionQueueEntry>> cancel_where(
        std::string_view id, std::string_view select_sql, std::string_view delete_sql) const;
    // Refreshes when `changed`, then hands back `value` (or the refresh's error).
    template <class T>
    [[nodiscard]] DatabaseResult<T> notify_if(bool changed, T value) const;

    std::shared_ptr<Database> database_;
    std::shared_ptr<Table> table_;
};

// ---- how the drains settle a failed attempt ----

// Failure classes written by the provider processor.
enum class FailureClass { Transient, Permanent, Corrupt };

// `last_error` as stored: at most 500 bytes cut at a character boundary, with "…" appended
// when cut.
[[nodiscard]] std::string truncate_last_error(std::string_view message);

// Provider lane: min(30 × 2^min(retries, 12), 3600) seconds.
[[nodiscard]] double provider_retry_backoff(std::int64_t retries);
// Background lane: min(30 × 2^min(n, 16), 3600) seconds.
[[nodiscard]] double background_action_backoff(std::int64_t n);

// The entry a provider-lane failure writes with `settle_processing`: retries + 1, the class, the
// cut message; failed when the budget is spent or (not a sync slot) the class is permanent or
// corrupt, else queued with the backoff.
[[nodiscard]] ActionQueueEntry settle_provider_failure(ActionQueueEntry entry,
                                                       std::string_view message,
                                                       FailureClass failure, double now);

enum class BackgroundFailure { TimedOut, RetryRequested };

// The entry a background failure writes with `retry_background`. `stored_max_retries` is the
// budget read back from the table (a raise during the attempt counts).
[[nodiscard]] ActionQueueEntry settle_background_failure(ActionQueueEntry entry,
                                                         std::int64_t stored_max_retries,
                                                         BackgroundFailure failure, double now);

}  // namespace corvanta_core::store
