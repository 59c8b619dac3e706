#pragma once

// Test support of the sync engine and session: an observer that records from the engine's
// threads, a clock the test moves by hand, and a bounded wait for a condition.

#include "corvanta/sync_observer.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvanta_core::api::testutil {

// Generous, so that a broken test fails instead of hanging.
inline constexpr auto kGuard = std::chrono::seconds(20);

// Polls `pred` until it holds or the guard time passed.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds guard = kGuard) {
    const auto until = std::chrono::steady_clock::now() + guard;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class SharedObserver final : public SyncObserver {
  public:
    void on_status(SyncStatus status) override {
        std::lock_guard lock(mu_);
        statuses_.push_back(std::move(status));
    }
    void on_ready() override {
        std::lock_guard lock(mu_);
        ++ready_;
    }
    void on_webhook(std::string, std::string) override {}
    void on_data_changed(std::vector<EntityChange> changes) override {
        std::lock_guard lock(mu_);
        for (auto& change : changes) {
            changed_types_.push_back(std::move(change.entity_type));
        }
    }

    [[nodiscard]] std::vector<SyncStatus> statuses() const {
        std::lock_guard lock(mu_);
        return statuses_;
    }
    [[nodiscard]] bool saw(const SyncStatus& status) const {
        std::lock_guard lock(mu_);
        return std::find(statuses_.begin(), statuses_.end(), status) != statuses_.end();
    }
    [[nodiscard]] int ready_calls() const {
        std::lock_guard lock(mu_);
        return ready_;
    }
    [[nodiscard]] bool data_changed(const std::string& type) const {
        std::lock_guard lock(mu_);
        return std::find(changed_types_.begin(), changed_types_.end(), type) !=
               changed_types_.end();
    }

  private:
    mutable std::mutex mu_;
    std::vector<SyncStatus> statuses_;
    int ready_ = 0;
    std::vector<std::string> changed_types_;
};

// A steady clock that stands still until the test advances it.
class ManualClock {
  public:
    [[nodiscard]] std::chrono::steady_clock::time_point now() const {
        return start_ + std::chrono::nanoseconds(offset_.load());
    }
    void advance_to(std::chrono::nanoseconds since_start) { offset_.store(since_start.count()); }

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<std::int64_t> offset_{0};
};

}  // namespace corvanta_core::api::testutil
