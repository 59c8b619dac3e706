/*
 * Ends batch levels and registrations at most once each: a handle swaps out its control pointer or
 * unregister action before using it, so a repeated call finds nothing. Move assignment first ends
 * what the target held. Exceptions from callbacks stop in call_observer, which logs them.
 */
#include "db/observable.hpp"

#include <exception>
#include <string>

namespace corvanta_core::db {

BatchGuard& BatchGuard::operator=(BatchGuard&& other) noexcept {
    if (this != &other) {
        // Closing the old level may run its deferred pass here, before the new level is taken
        // over.
        release();
        control_ = std::move(other.control_);
    }
    return *this;
}

void BatchGuard::release() noexcept {
    // control_ is already null while close_batch runs a flush, so a nested release does nothing.
    if (auto control = std::exchange(control_, nullptr)) {
        control->close_batch();
    }
}

Subscription::Subscription(std::function<void()> unregister) : state_(std::make_unique<State>()) {
    state_->unregister.emplace(std::move(unregister));
}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

void Subscription::cancel() noexcept {
    if (!state_) {
        return;
    }
    std::lock_guard lock(state_->mu);
    if (auto unregister = std::exchange(state_->unregister, std::nullopt)) {
        // Runs under this subscription's mutex; it takes the registry's subscriber lock inside.
        detail::call_observer(*unregister);
    }
}

bool Subscription::active() const {
    if (!state_) {
        return false;
    }
    std::lock_guard lock(state_->mu);
    return state_->unregister.has_value();
}

namespace detail {

void call_observer(const std::function<void()>& deliver) noexcept {
    // An exception leaving this noexcept function would terminate the process.
    try {
        deliver();
    } catch (const std::exception& e) {
        corvanta_base::log::warn(kLogTarget, "observer failed", {{"error", std::string(e.what())}});
    } catch (...) {
        corvanta_base::log::warn(kLogTarget, "observer failed",
                                 {{"error", std::string("unknown exception")}});
    }
}

}  // namespace detail

}  // namespace corvanta_core::db
