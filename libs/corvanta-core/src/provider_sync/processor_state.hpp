#pragma once

// The shared state of one provider-sync processor and the only way work reaches it.
//
// A processor has two lanes (processor.hpp): the provider lane and, when the engine was given a
// background handler, the background lane. Each lane waits on a slot of its own (one mutex, one
// condition variable, plain request flags), so any number of wake-ups between two passes
// collapse into one pass. `drain` and `tick` only set a request flag and wake the lanes; stop only
// sets the stop flag and wakes every waiter.
//
// Lock order: the provider slot's mutex, the background slot's mutex and the lane count's mutex
// are never held together; nothing else is locked while one is held.

#include "base/clock.hpp"
#include "corvanta/connection_records.hpp"
#include "corvanta/sync_observer.hpp"
#include "db/database.hpp"
#include "provider_config/capability_config.hpp"
#include "provider_sync/http/clients.hpp"
#include "provider_sync/http/credentials.hpp"
#include "provider_sync/http/http_client.hpp"
#include "store/queue/action_queue.hpp"
#include "store/queue/background_worker.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::provider_sync {

using Clock = corvanta_base::clock::Clock;
using provider_http::ProviderCredentials;
using provider_http::ProviderRequests;
using provider_http::TokenRefresher;

// The origin every drain pass of the provider lane is run with.
inline constexpr std::string_view kDrainOrigin = "tick";

// What one drain pass of the provider lane reports; the lane reads the errors, the change
// records and `more_work`, the counters are for logs and tests.
struct DrainReport {
    // One line per problem, in order of occurrence.
    std::vector<std::string> errors;
    // Non-zero in either: the pass changed stored data.
    std::uint64_t channels_synced = 0;
    std::uint64_t entities_written = 0;
    // Channels whose sync was given up on, with the error recorded in their sync state: stored
    // data changed too (the channel rows).
    std::uint64_t channels_failed = 0;
    // User actions (not channel syncs) settled: done, put back with a delay or dead-lettered.
    // Their entities are among the changed ones: the queue that waits on them changed, whether
    // or not a row of theirs was written.
    std::uint64_t actions_settled = 0;
    std::set<std::string> changed_channels;
    std::set<std::string> changed_entity_types;
    std::map<std::string, std::set<std::string>> changed_ids;
    // The pass stopped with work possibly left: another pass follows at once.
    bool more_work = false;
    // Entries claimed; ended done, dropped or receipted; put back with a delay; dead-lettered.
    std::uint64_t claimed = 0;
    std::uint64_t completed = 0;
    std::uint64_t retried = 0;
    std::uint64_t dead_lettered = 0;
    // Channel syncs put straight back for another batch.
    std::uint64_t sync_reruns = 0;
    // Rows removed by the age-out steps.
    std::uint64_t pruned = 0;
    // Channel syncs that failed because the account database could not grow (the disk is
    // full), with the failure's text. Nothing of such a pass is kept: it is repeated later.
    std::map<std::string, std::string> storage_full_channels;
};

// Credentials for a request on a connection: `valid_provider_credentials` over its own copy of
// the key that opens and seals stored provider tokens, the storage and the application's
// refresher. None only when the connection has no stored tokens or they cannot be opened. May
// refresh the token and change the connection's status.
class CredentialSource {
  public:
    CredentialSource() = default;
    CredentialSource(std::vector<std::uint8_t> oauth_key, std::shared_ptr<db::Database> storage,
                     std::shared_ptr<TokenRefresher> refresher,
                     provider_http::TokenEndpoint token_endpoint,
                     std::shared_ptr<const Clock> clock);

    [[nodiscard]] std::optional<ProviderCredentials> operator()(const Connection& connection) const;

  private:
    std::vector<std::uint8_t> oauth_key_;
    std::shared_ptr<db::Database> storage_;
    std::shared_ptr<TokenRefresher> refresher_;
    provider_http::TokenEndpoint token_endpoint_;
    std::shared_ptr<const Clock> clock_;
};

// Builds the provider client of a connection (`build_http_client`): base URL, default headers,
// credentials. Never fails: a client that cannot be built fails each request instead.
using HttpClientFactory = std::function<std::shared_ptr<ProviderRequests>(
    std::string base_url, std::map<std::string, std::string> headers,
    ProviderCredentials credentials)>;

// Sends one one-click unsubscribe request (`build_unsubscribe_client`).
using UnsubscribeSend =
    std::function<provider_http::UnsubscribeOutcome(const provider_http::UnsubscribeRequest&)>;

// What one drain pass is handed; built afresh for every pass.
struct DrainInputs {
    std::shared_ptr<db::Database> storage;
    std::string_view origin = kDrainOrigin;
    std::shared_ptr<const Clock> clock;
    CredentialSource credentials;
    HttpClientFactory http_clients;
    UnsubscribeSend unsubscribe;
    // The engine's stop flag: the pass takes no new item once it is set.
    const std::atomic<bool>* stopped = nullptr;
    bool coalescing_enabled = true;
    // When set, the pass hands what it changed to this after each item it ran (its rows are
    // stored by then), so that a channel's rows are announced at once and not when a long pass
    // over other channels ends; the pass's report then keeps only what was not handed over.
    std::function<void(const DrainReport&)> changed;
};

// SQLite's text for SQLITE_FULL, which a failure's text carries from the store.
[[nodiscard]] inline bool names_full_storage(std::string_view message) {
    return message.find("database or disk is full") != std::string_view::npos;
}

// Why the scheduling of due channel syncs failed, and the channel whose request failed (empty
// when the failure was not one channel's).
struct ScheduleFailure {
    std::string message;
    std::string channel_id;
};

// The provider lane's work: the scheduling of due channel syncs and the drain pass over the
// provider entries of the action queue. Called on the provider lane only, never concurrently.
// An exception escaping either call ends the lane's thread, which is then re-spawned by the
// restart rule of processor.hpp.
class ProviderWork {
  public:
    virtual ~ProviderWork() = default;
    // Queues the channel syncs that are due at `now` (seconds since the epoch); why, when that
    // fails.
    [[nodiscard]] virtual std::expected<void, ScheduleFailure> schedule_due_channels(
        const std::shared_ptr<db::Database>& storage, double now) = 0;
    // Never fails as a whole: every failure is a line of the report.
    virtual DrainReport drain(const DrainInputs& inputs) = 0;
};

// How many lane threads of a processor are alive. Shared by the processor and its threads
// outside ProcessorShared, so that a thread reports its end only after it has let go of the
// shared state.
class LaneCount {
  public:
    // Before a lane's thread is started; `ended` undoes it when the start fails.
    void started(bool background);
    void ended(bool background);
    [[nodiscard]] int alive(bool background) const;
    // Waits until no lane thread is alive.
    void wait_all_ended() const;
    // Waits until no thread of the lane is alive; false when `limit` passed first.
    [[nodiscard]] bool wait_ended(bool background, std::chrono::milliseconds limit) const;
    // Waits up to `delay`, less when `stopped` is set or becomes set (notify_stop).
    void pause(std::chrono::milliseconds delay, const std::atomic<bool>& stopped) const;
    void notify_stop();

  private:
    mutable std::mutex mu_;
    mutable std::condition_variable changed_;
    int alive_[2] = {0, 0};  // guarded by mu_; [0] provider, [1] background
};

// The timing a processor runs with; tests shorten them and hand a fake clock.
struct ProcessorOptions {
    // Wall time for the scheduling step, the drain passes and the background queue; monotonic
    // time for the restart rule and the handler's time limit.
    std::shared_ptr<const Clock> clock = corvanta_base::clock::system();
    // How long a lane that panicked waits before its new thread starts.
    std::chrono::milliseconds restart_delay{1000};
    std::chrono::milliseconds handler_time_limit = store::kHandlerTimeLimit;
    std::chrono::milliseconds stop_poll = store::kStopPollInterval;
    // How credentials are refreshed directly at a provider's token endpoint; empty: the real
    // request. Tests send it to a local server.
    provider_http::TokenEndpoint token_endpoint;
    // The options of every provider client the processor builds, and how capability
    // configurations are read (tests allow a loopback http base URL in both).
    provider_http::HttpClientOptions http;
    provider_config::ReadOptions config_read;
};

// What a processor is built from.
struct ProcessorParts {
    // The account database.
    std::shared_ptr<db::Database> storage;
    // The action-queue repository whose observers the background settlements notify (the storage
    // handle's, so that its subscribers see them); a new one over `storage` when absent.
    std::optional<store::ActionQueueRepository> queue;
    std::vector<std::uint8_t> oauth_key;
    std::shared_ptr<ProviderWork> work;
    // The application's refresh of confidential clients; none: no platform fallback.
    std::shared_ptr<TokenRefresher> refresher;
    // Told what each provider pass changed (on_data_changed, on the provider lane with no lock
    // held; it may call back into the processor, and a stop from there does not wait for the
    // lane it runs on).
    std::shared_ptr<SyncObserver> observer;
    // Its presence decides whether the background lane exists.
    std::shared_ptr<store::BackgroundActionHandler> background_handler;
    // Passed unchanged to every drain pass.
    bool coalescing_enabled = true;
};

// One per processor, shared by the processor's handle and its lane threads. The key is never
// printed or logged.
struct ProcessorShared {
    ProcessorShared(ProcessorParts parts, ProcessorOptions options);

    const std::shared_ptr<db::Database> storage;
    const store::ActionQueueRepository queue;
    const std::vector<std::uint8_t> oauth_key;
    const std::shared_ptr<ProviderWork> work;
    const std::shared_ptr<TokenRefresher> refresher;
    const std::shared_ptr<SyncObserver> observer;
    const std::shared_ptr<store::BackgroundActionHandler> background_handler;
    const bool coalescing_enabled;
    const ProcessorOptions options;

    // Set once, by request_stop; read with acquire ordering by every wait loop and every pass.
    std::atomic<bool> stopped{false};
    // Requested with `stopped`: cuts the provider clients' rate-limit waits short.
    std::stop_source stop_requests;

    struct ProviderSlot {
        std::mutex mu;
        std::condition_variable wake;
        bool drain_pending = false;  // guarded by mu
        bool tick_pending = false;   // guarded by mu
    } provider;

    struct BackgroundSlot {
        std::mutex mu;
        std::condition_variable wake;
        bool pending = false;  // guarded by mu
    } background;

    const std::shared_ptr<LaneCount> lanes = std::make_shared<LaneCount>();
};

// Requests a pass: sets the provider lane's drain request (and its tick request when `tick`; a
// false `tick` never clears one), then the background lane's request, waking each lane with its
// flag set under the slot's mutex. Does nothing once stopped. Never blocks for longer than the
// two short critical sections.
void wake_processor(ProcessorShared& shared, bool tick);

// Sets the stop flag and wakes every waiter of both lanes and of a restart delay. Does not wait
// for the threads: each finishes the item it is working on and ends.
void request_stop(ProcessorShared& shared) noexcept;

}  // namespace corvanta_core::provider_sync
