#pragma once

// Test support: a request timer whose clock moves only when the client sleeps, recording every
// wait, with a fixed jitter.

#include <chrono>
#include <mutex>
#include <stop_token>
#include <vector>

#include "provider_sync/http/http_client.hpp"

namespace corvanta_core::provider_http::testing {

class FakeRequestTimer final : public RequestTimer {
  public:
    explicit FakeRequestTimer(std::chrono::milliseconds jitter = std::chrono::milliseconds(0))
        : jitter_(jitter) {}

    [[nodiscard]] TimePoint now() const override {
        const std::lock_guard lock(mutex_);
        return now_;
    }
    bool sleep_until(TimePoint when, const std::stop_token& stop) const override {
        if (stop.stop_requested()) {
            return false;
        }
        const std::lock_guard lock(mutex_);
        if (when > now_) {
            waits_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(when - now_));
            now_ = when;
        }
        return true;
    }
    [[nodiscard]] std::chrono::milliseconds jitter() const override { return jitter_; }

    // The waits that were not already over, in order.
    [[nodiscard]] std::vector<std::chrono::milliseconds> waits() const {
        const std::lock_guard lock(mutex_);
        return waits_;
    }

  private:
    std::chrono::milliseconds jitter_;
    mutable std::mutex mutex_;
    mutable TimePoint now_{};
    mutable std::vector<std::chrono::milliseconds> waits_;
};

}  // namespace corvanta_core::provider_http::testing
