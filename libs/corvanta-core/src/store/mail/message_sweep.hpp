#pragma once

// Sweeps: one bulk triage operation (archive, trash, mark read, mark unread) over every message
// that matches a `MessageFilter` and is still in the operation's source state, in one
// transaction that also queues the provider actions (due 30 s later), logs one triage event per
// swept message and writes the `sweep_journal` row that makes the sweep undoable for 30 s and
// lets the derived thread rows be repaired later.
//
// What lies outside the message store is reached through small interfaces: the action builder
// (turns swept rows into provider actions, holding the caller's provider context), the thread
// refresher (re-derives the thread rows of swept messages), the action-queue notifier and the
// clock. The builder runs inside the transaction, under the writer, and must not touch the
// database; every other one is called without any lock held.
//
// Undo restores only rows that are still in the swept-into state, and only the column the sweep
// changed: a read flag or status the user changed later stays as it is, because no provider
// action would carry a second local change back to the provider.

#include "corvanta/sweep_records.hpp"
#include "db/database.hpp"
#include "store/mail/message.hpp"
#include "store/queue/action_queue.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

// The sweeps run for the storage handle and log under its target.
inline constexpr std::string_view kLogTarget = "corvanta_core::bridge::storage";

// Seconds during which a sweep can be undone; its provider actions are due after as long.
inline constexpr double kUndoWindowSeconds = 30;
// Journal rows older than this are pruned by every non-empty sweep.
inline constexpr double kJournalRetentionSeconds = 86400;

// The records are public (the storage handle hands them out).
using corvanta_core::ChannelSweepSummary;
using corvanta_core::SweepOp;
using corvanta_core::SweepReceipt;
using corvanta_core::SweptRow;
using corvanta_core::UndoReceipt;

// The fixed texts of one operation.
struct SweepOpTexts {
    // Journal `op` and provider action name.
    std::string_view journal_op;
    std::string_view triage_verb;
    // SET clause of the sweep; also the state an undo requires.
    std::string_view swept_into;
    // The source-state guard, always the last conjunct of the selection.
    std::string_view guard;
    // Provider action name of the undo.
    std::string_view inverse_action;
    // True for Archive and Trash (the sweep changes `status`), false for the read flags.
    bool changes_status;
};

[[nodiscard]] const SweepOpTexts& sweep_op_texts(SweepOp op) noexcept;
// The operation of a journal `op` text; absent for any other text.
[[nodiscard]] std::optional<SweepOp> sweep_op_from_journal(std::string_view journal_op) noexcept;

// One element of the journal's `prior_states`.
struct SweepPriorState {
    std::string id;
    std::string status;
    bool is_read = false;

    friend bool operator==(const SweepPriorState&, const SweepPriorState&) = default;
};

// The filter fields recorded in the journal's `scope_json`, unchanged.
struct SweepScope {
    std::optional<std::string> channel_id;
    std::optional<std::string> label_external_id;
    std::optional<std::string> sender_contains;
    std::optional<std::string> sender_domain;
    std::optional<std::string> sender_exact;

    [[nodiscard]] static SweepScope of(const MessageFilter& filter);
};

enum class SweepErrorKind {
    // A scope guard refused the sweep before anything was read.
    Refused,
    // The confirmed count differs from the rows found; nothing was changed.
    ScopeChanged,
    // A provider action of the sweep is running or in an unknown state; retry the undo.
    ActionBusy,
    // A storage operation failed: the cause is its display text and `storage_kind` its kind.
    Storage,
};

// The message itself, or the storage error's display text.
[[nodiscard]] corvanta_base::error::Format error_format(SweepErrorKind kind) noexcept;

struct SweepError : corvanta_base::error::Error<SweepErrorKind, SweepErrorKind::Storage> {
    // The kind of the storage failure, for Storage.
    DatabaseError::Kind storage_kind = DatabaseError::Kind::Sqlite;

    [[nodiscard]] static SweepError refused(std::string text);
    [[nodiscard]] static SweepError scope_changed(std::uint32_t expected, std::uint64_t found);
    [[nodiscard]] static SweepError action_busy(std::string text);
    [[nodiscard]] static SweepError from_storage(const DatabaseError& error);
    // Lets `Database::scoped_transaction` report BEGIN and COMMIT failures as this type.
    explicit SweepError(const DatabaseError& error);
    SweepError() = default;
};

template <class T = void>
using SweepResult = std::expected<T, SweepError>;

// ---- what the sweep calls outside the message store ----

struct BuiltSweepActions {
    std::vector<ActionQueueEntry> entries;
    // One per distinct non-null channel of the rows, ascending byte order of the id.
    std::vector<ChannelSweepSummary> per_channel;
};

// Turns swept rows into provider actions; holds the provider context of the caller. Called
// inside the sweep's transaction, so it must not write to the database.
class SweepActionBuilder {
  public:
    virtual ~SweepActionBuilder() = default;
    // `scheduled_for` absent: the actions are due at once.
    [[nodiscard]] virtual DatabaseResult<BuiltSweepActions> build(
        const std::vector<SweptRow>& rows, std::string_view action_name, double created_at,
        std::optional<double> scheduled_for) = 0;
};

// Re-derives the thread rows of the conversations the rows touch.
class SweepThreadRefresher {
  public:
    virtual ~SweepThreadRefresher() = default;
    [[nodiscard]] virtual DatabaseResult<> refresh(const std::vector<SweptRow>& rows,
                                                   double now) = 0;
};

// Tells the action-queue observers that the queue changed.
class SweepActionNotifier {
  public:
    virtual ~SweepActionNotifier() = default;
    [[nodiscard]] virtual DatabaseResult<> action_queue_changed() = 0;
};

class SweepClock {
  public:
    virtual ~SweepClock() = default;
    // Epoch seconds with a fraction.
    [[nodiscard]] virtual double now() const = 0;
};

// The system wall clock.
class SystemSweepClock final : public SweepClock {
  public:
    [[nodiscard]] double now() const override;
};

// ---- the sweep transaction ----

struct SweepRequest {
    MessageFilter filter;
    SweepOp op = SweepOp::Archive;
    std::optional<std::uint32_t> expected_count;
    std::string sweep_id;
    // Journal, triage event and provider action time.
    double sweep_time = 0;
    SweepScope scope;
};

struct SweepOutcome {
    // In selection order; empty when nothing matched.
    std::vector<SweptRow> rows;
    std::vector<ChannelSweepSummary> per_channel;
};

// Runs the whole sweep in one transaction on the write connection: selection, update (rows get
// `updated_at` = `now`), confirmed-count check, provider actions, triage events, journal prune
// and journal row. After the commit, when rows were swept, the message observers are notified;
// a failure there is logged, not returned: the sweep is committed and its undo stays possible.
[[nodiscard]] SweepResult<SweepOutcome> sweep_journaled(const MessageRepository& messages,
                                                        Database& db, const SweepRequest& request,
                                                        SweepActionBuilder& builder, double now);

// The JSON texts of the journal (compact, keys in ascending order).
[[nodiscard]] DatabaseResult<std::string> scope_json(const SweepScope& scope);
[[nodiscard]] DatabaseResult<std::string> prior_states_json(const std::vector<SweptRow>& rows);
// Reads `prior_states`: an array of objects with "id", "status" and "is_read", all required.
[[nodiscard]] DatabaseResult<std::vector<SweepPriorState>> parse_prior_states(
    std::string_view json);

// ---- sweeps, undo and repair around the transaction ----

class MessageSweeper {
  public:
    MessageSweeper(std::shared_ptr<Database> db, std::shared_ptr<const MessageRepository> messages,
                   std::shared_ptr<SweepThreadRefresher> threads,
                   std::shared_ptr<SweepActionNotifier> notifier,
                   std::shared_ptr<SweepClock> clock);

    // Refuses an unconfirmed sweep without a sender, label or thread predicate, and a
    // confirmed-wide one outside the visible pending inbox; then sweeps under a new random id,
    // refreshes the swept rows' threads (a failure leaves the journal row pending and is
    // logged) and notifies the action-queue observers. Once the sweep is committed the receipt
    // is returned whatever fails afterwards (logged), so the caller keeps the undo.
    [[nodiscard]] SweepResult<SweepReceipt> sweep(const MessageFilter& filter, SweepOp op,
                                                  std::optional<std::uint32_t> confirmed_count,
                                                  bool confirmed_wide,
                                                  SweepActionBuilder& builder) const;

    // Reverses a sweep of the last 30 s: cancels its provider actions that have not run,
    // restores the rows still in the swept-into state (only the column the sweep changed) and,
    // when an action may already have reached the provider, queues the inverse actions.
    [[nodiscard]] SweepResult<UndoReceipt> undo(std::string_view sweep_id,
                                                SweepActionBuilder& builder) const;

    // Finishes the thread refresh of every journal row still pending, oldest first; a row whose
    // message list does not decode is quarantined, messages that are gone are skipped. A failed
    // read or refresh of one row is logged and the row stays pending; a failure to read the
    // pending list or to mark a row ends the call with that error (rows done before stay done).
    [[nodiscard]] DatabaseResult<> repair_pending_threads() const;

  private:
    [[nodiscard]] DatabaseResult<> mark_threads_refreshed(std::string_view sweep_id) const;

    std::shared_ptr<Database> db_;
    std::shared_ptr<const MessageRepository> messages_;
    std::shared_ptr<SweepThreadRefresher> threads_;
    std::shared_ptr<SweepActionNotifier> notifier_;
    std::shared_ptr<SweepClock> clock_;
};

}  // namespace corvanta_core::store
