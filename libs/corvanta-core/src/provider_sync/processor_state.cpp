/*
 * Holds the state that a processor's handle and its lane threads share, and the signalling between
 * them. LaneCount tracks living threads under one mutex and condition variable, which also serve
 * the pause before a restart. wake_processor sets pending flags under each lane's mutex, while
 * request_stop raises the stop flag first and then wakes every place a lane may sleep.
 * CredentialSource bundles what is needed to obtain a connection's credentials into one callable
 * object.
 */
#include "provider_sync/processor_state.hpp"

#include <utility>

namespace corvanta_core::provider_sync {
namespace {

std::size_t lane_index(bool background) {
    return background ? 1 : 0;
}

// Moves a supplied queue out of parts, or else builds one on the same storage. parts.storage must
// still be intact when this runs, which is why the constructor below copies it.
store::ActionQueueRepository queue_of(ProcessorParts& parts) {
    if (parts.queue.has_value()) {
        return std::move(*parts.queue);
    }
    return store::ActionQueueRepository(parts.storage);
}

}  // namespace

// Each call needs one matching ended, also when the thread could not be started.
void LaneCount::started(bool background) {
    std::lock_guard lock(mu_);
    ++alive_[lane_index(background)];
}

// A waiter may return as soon as the lock is released, so the caller must hold its own reference
// to this object until the notification is done.
void LaneCount::ended(bool background) {
    {
        std::lock_guard lock(mu_);
        --alive_[lane_index(background)];
    }
    changed_.notify_all();
}

int LaneCount::alive(bool background) const {
    std::lock_guard lock(mu_);
    return alive_[lane_index(background)];
}

// Returns at once when no lane is counted. It has no time limit, so a lane must not call it for
// its own processor.
void LaneCount::wait_all_ended() const {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return alive_[0] == 0 && alive_[1] == 0; });
}

// Returns false if the lane is still alive when the limit runs out.
bool LaneCount::wait_ended(bool background, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, limit, [&] { return alive_[lane_index(background)] == 0; });
}

// Shares the condition variable with ended, so the end of another lane may wake it; the predicate
// then sends it back to wait for the rest of the delay.
void LaneCount::pause(std::chrono::milliseconds delay, const std::atomic<bool>& stopped) const {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, delay, [&] { return stopped.load(std::memory_order_acquire); });
}

void LaneCount::notify_stop() {
    {
        // Taken so that a pause between its check of the flag and its wait cannot miss this.
        std::lock_guard lock(mu_);
    }
    changed_.notify_all();
}

ProcessorShared::ProcessorShared(ProcessorParts parts, ProcessorOptions opts)
    : storage(parts.storage),
      queue(queue_of(parts)),
      oauth_key(std::move(parts.oauth_key)),
      work(std::move(parts.work)),
      refresher(std::move(parts.refresher)),
      observer(std::move(parts.observer)),
      background_handler(std::move(parts.background_handler)),
      coalescing_enabled(parts.coalescing_enabled),
      options(std::move(opts)) {}

CredentialSource::CredentialSource(std::vector<std::uint8_t> oauth_key,
                                   std::shared_ptr<db::Database> storage,
                                   std::shared_ptr<TokenRefresher> refresher,
                                   provider_http::TokenEndpoint token_endpoint,
                                   std::shared_ptr<const Clock> clock)
    : oauth_key_(std::move(oauth_key)),
      storage_(std::move(storage)),
      refresher_(std::move(refresher)),
      token_endpoint_(std::move(token_endpoint)),
      clock_(std::move(clock)) {}

std::optional<ProviderCredentials> CredentialSource::operator()(
    const Connection& connection) const {
    // Put together on each call from the members, so the object itself keeps no state between
    // calls.
    const provider_http::CredentialContext context{oauth_key_, storage_, refresher_,
                                                   token_endpoint_, clock_};
    return provider_http::valid_provider_credentials(context, connection);
}

// Wakes both lanes, one mutex after the other and not nested. A plain drain leaves an earlier tick
// request standing, and after a stop the call does nothing.
void wake_processor(ProcessorShared& shared, bool tick) {
    if (shared.stopped.load(std::memory_order_acquire)) {
        return;
    }
    {
        std::lock_guard lock(shared.provider.mu);
        shared.provider.drain_pending = true;
        if (tick) {
            shared.provider.tick_pending = true;
        }
        shared.provider.wake.notify_one();
    }
    {
        std::lock_guard lock(shared.background.mu);
        shared.background.pending = true;
        shared.background.wake.notify_one();
    }
}

void request_stop(ProcessorShared& shared) noexcept {
    // The flag is raised before any wake-up, since a lane woken earlier would find nothing changed
    // and go back to sleep. Repeating the call is harmless.
    shared.stopped.store(true, std::memory_order_seq_cst);
    shared.stop_requests.request_stop();
    // Each wait loop checks the flag under its slot's mutex: taking it here means a lane is
    // either past its check (and sees the flag) or already waiting (and is woken).
    {
        std::lock_guard lock(shared.provider.mu);
        shared.provider.wake.notify_all();
    }
    {
        std::lock_guard lock(shared.background.mu);
        shared.background.wake.notify_all();
    }
    // Reaches a lane that is in its restart pause and therefore waits on neither of the slots
    // above.
    shared.lanes->notify_stop();
}

}  // namespace corvanta_core::provider_sync
