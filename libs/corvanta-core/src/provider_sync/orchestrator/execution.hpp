#pragma once

// The executions of one claimed queue entry and what they hand back to the drain's settle step.
// Internal to the orchestrator.

#include "provider_sync/orchestrator/orchestrator.hpp"

#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace corvanta_core::provider_sync::orchestrator {

// The result of executing one claimed entry.
struct Outcome {
    enum class Kind {
        Done,
        // "sync_channel" only: the batch said more pages remain.
        DoneWithMore,
        // The connection is gone or no longer active: the row is removed without effect.
        Dropped,
        // A send the provider accepted; `receipt` replaces the payload.
        Receipt,
        Failed,
    };
    Kind kind = Kind::Done;
    // DoneWithMore: the next request can go out at once (the provider listed items and gave a
    // next page, or another backfill window follows), so the rerun needs no pause.
    bool next_ready = false;
    std::string receipt;
    bool unconfirmed = false;
    std::string message;
    store::FailureClass failure = store::FailureClass::Transient;
    // A "delete_calendar" whose provider part succeeded: destroy the channel locally.
    bool destroy_channel = false;
    // The lifecycle gate, held shared from the final liveness check until the outcome has been
    // applied (released earlier only for a local channel destroy, which takes it exclusively).
    std::shared_lock<db::WriterPreferringMutex> gate;

    [[nodiscard]] static Outcome done() { return {}; }
    [[nodiscard]] static Outcome dropped() { return Outcome{Kind::Dropped}; }
    [[nodiscard]] static Outcome failed(std::string message, store::FailureClass failure) {
        Outcome out{Kind::Failed};
        out.message = std::move(message);
        out.failure = failure;
        return out;
    }
};

// What one drain works with; `report` collects its lines and counters.
struct DrainContext {
    const Repositories& repos;
    const DrainInputs& inputs;
    const DrainServices& services;
    DrainReport& report;
    // Syncs put straight back with nothing in hand to fetch (see kSyncRerunPause).
    std::uint64_t paced_reruns = 0;

    // Wall time in whole seconds since the epoch, read afresh.
    [[nodiscard]] double now() const;
    [[nodiscard]] corvanta_base::rfc3339::UnixTime unix_now() const;
};

// Whether work for the connection (and the channel, when given) may still reach the provider or
// the database: the connection row exists with no status or "active", carries no tombstone and
// no disconnect intent, and the channel carries no tombstone. Not found: false. A storage failure
// is the error. Reads only; the caller holds the lifecycle gate when the answer must stand.
enum class Liveness { Live, Gone };
[[nodiscard]] db::DatabaseResult<Liveness> connection_liveness(
    const Repositories& repos, std::string_view connection_id,
    std::optional<std::string_view> channel_id);

// A connection's status allows provider work: absent or "active".
[[nodiscard]] bool usable_status(const std::optional<std::string>& status);

[[nodiscard]] Outcome execute_sync_channel(DrainContext& ctx, const ActionQueueEntry& entry);
[[nodiscard]] Outcome execute_unsubscribe(DrainContext& ctx, const ActionQueueEntry& entry);
// A send is given its Message-ID in the stored payload (and in `entry`) before its first attempt.
[[nodiscard]] Outcome execute_provider_action(DrainContext& ctx, ActionQueueEntry& entry);

// The outcome of a write-back's answer: a receipt for a send, done (with the local destroy for
// a calendar) for any other success or a deletion the provider reports already gone, else failed
// with its class.
[[nodiscard]] Outcome outcome_of(
    const ActionQueueEntry& entry, const provider_config::CapabilityConfig& config,
    const std::expected<corvanta_base::json::Value, provider_action::ActionError>& response);

// The class of a failed write-back.
[[nodiscard]] store::FailureClass classify(const provider_action::ActionError& error);

}  // namespace corvanta_core::provider_sync::orchestrator
