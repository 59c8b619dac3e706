#pragma once

// The provider lane's work over the action queue of one account database:
//
// - `load_capability_config`: the capability configuration of a capability slug for a source,
//   read from its `source_capability` row and parsed afresh on every call.
// - `enqueue_due_channel_syncs`: on a tick, one coalesced "sync_channel" request per enabled
//   channel whose refresh interval has run out.
// - the drain (`drain_queue_with_unsubscribe_mode` and its two shorter forms): ages out old dead
//   letters and send receipts, requeues stale claims, then claims, executes and settles the due
//   provider-lane entries pass after pass (channel syncs after every other entry), within a time
//   budget of 60 seconds.
// - `tick`: the scheduling, then a drain.
//
// An execution dispatches by action type: "sync_channel" runs one batch of the channel's sync
// strategy and persists it, "unsubscribe_post" sends a one-click unsubscribe request through the
// vetted unsubscribe transport only, every other type is one provider write-back request (through
// the injectable `ActionExecutor`). Claimed rows are settled only by statements that require the
// row to be still "processing", so a row that a connection or channel teardown removed meanwhile
// is never written back. Before any provider request, under the database's lifecycle gate (held
// shared until the outcome is applied), the connection is checked again: a destroyed connection,
// a disconnect intent or a tombstoned channel drops the entry without a request.

#include "base/json.hpp"
#include "base/rfc3339.hpp"
#include "corvanta/action_queue_records.hpp"
#include "db/database.hpp"
#include "provider_config/capability_config.hpp"
#include "provider_sync/action/action.hpp"
#include "provider_sync/orchestrator/repositories.hpp"
#include "provider_sync/processor_state.hpp"
#include "store/queue/action_queue.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace corvanta_core::provider_sync::orchestrator {

// Seconds a channel waits between syncs when its source capability sets no interval.
inline constexpr std::int64_t kDefaultRefreshIntervalSeconds = 300;
// A drain stops after this many seconds (monotonic) and asks for another at once.
inline constexpr double kDrainTimeBudgetSeconds = 60;
inline constexpr std::uint64_t kDrainPassCap = 10000;
// The pause after a pass that put a channel sync straight back with nothing in hand to fetch: a
// request arrived while it ran, or the provider answered an empty page that points at another.
// A sync whose provider returned a next page (or that has another backfill window) runs again at
// once.
inline constexpr std::chrono::milliseconds kSyncRerunPause{250};
// The delay before a "delete_calendar" whose local cleanup failed is tried again.
inline constexpr double kCleanupRetrySeconds = 60;

// One provider write-back request for an entry (provider_action::execute_action).
using ActionExecutor =
    std::function<std::expected<corvanta_base::json::Value, provider_action::ActionError>(
        const ActionQueueEntry& entry, const provider_config::CapabilityConfig& config,
        std::string_view sender, corvanta_base::rfc3339::UnixTime now,
        const provider_http::ProviderRequests& client)>;

// Waits `delay` on the drain's thread.
using DrainPause = std::function<void(std::chrono::milliseconds delay)>;

// What a drain brings besides its inputs: the write-back, how configuration text is read and how
// it pauses between passes (tests record the pauses instead).
struct DrainServices {
    ActionExecutor execute_action = provider_action::execute_action;
    provider_config::ReadOptions config_read;
    DrainPause pause = [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
};

// The capability `slug` configured for `source_id`, parsed. Errors (texts): "lookup capability: ",
// "no capability '<slug>'", "lookup source_capability: ", "no source_capability config",
// "source_capability has no configuration", "parse config: " and the reader's error.
[[nodiscard]] std::expected<provider_config::CapabilityConfig, std::string> load_capability_config(
    const Repositories& repos, std::string_view slug, std::string_view source_id,
    const provider_config::ReadOptions& options = {});

// Requests a sync of every enabled channel that is due at `now` (seconds since the epoch) and has
// no live request yet; the number of requests made. Errors: "list action queue: ",
// "list channels: ", "enqueue sync_channel: " (the remaining channels wait for the next tick);
// for the last, `failed_channel` (when given) is set to the channel whose request failed.
[[nodiscard]] std::expected<std::uint64_t, std::string> enqueue_due_channel_syncs(
    const Repositories& repos, double now, std::string* failed_channel = nullptr);

// The full drain: every input as given. Never fails as a whole.
[[nodiscard]] DrainReport drain_queue_with_unsubscribe_mode(const Repositories& repos,
                                                            const DrainInputs& inputs,
                                                            const DrainServices& services = {});
// Coalescing on.
[[nodiscard]] DrainReport drain_queue_with_unsubscribe(const Repositories& repos,
                                                       DrainInputs inputs,
                                                       const DrainServices& services = {});
// Coalescing on, and every unsubscribe request refused ("unsubscribe HTTP transport is not
// configured", retried by a later drain that has a transport).
[[nodiscard]] DrainReport drain_queue(const Repositories& repos, DrainInputs inputs,
                                      const DrainServices& services = {});

// The transport that refuses every unsubscribe request.
[[nodiscard]] provider_http::UnsubscribeOutcome refuse_unsubscribe(
    const provider_http::UnsubscribeRequest& request);

// Schedules due syncs at `now`, then drains with the refusing unsubscribe transport, no stop flag
// and coalescing on; a scheduling failure is the report line "scheduler: " + error.
[[nodiscard]] DrainReport tick(const Repositories& repos, DrainInputs inputs, double now,
                               const DrainServices& services = {});

// The provider lane's work for a processor: the scheduling and the full drain over `repos`.
class QueueWork final : public ProviderWork {
  public:
    explicit QueueWork(Repositories repos, DrainServices services = {})
        : repos_(std::move(repos)), services_(std::move(services)) {}

    [[nodiscard]] std::expected<void, ScheduleFailure> schedule_due_channels(
        const std::shared_ptr<db::Database>& storage, double now) override;
    DrainReport drain(const DrainInputs& inputs) override;

  private:
    Repositories repos_;
    DrainServices services_;
};

}  // namespace corvanta_core::provider_sync::orchestrator
