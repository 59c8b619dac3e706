/*
 * Wraps the internal database subscription in a movable public handle that ends its registration
 * when it is destroyed. cancel() and active() go through State to the internal subscription, and
 * to_public builds a handle around one. A handle without a State cancels as a no-op and reports
 * inactive.
 */
#include "corvanta/subscription.hpp"

#include "api/record_access.hpp"
#include "db/observable.hpp"

#include <utility>

namespace corvanta_core {

// The registration itself: the internal subscription, which locks and runs its unregister
// action once.
class Subscription::State {
  public:
    explicit State(db::Subscription inner) noexcept : inner_(std::move(inner)) {}
    void cancel() noexcept { inner_.cancel(); }
    [[nodiscard]] bool active() const noexcept { return inner_.active(); }

  private:
    db::Subscription inner_;
};

Subscription::Subscription() noexcept = default;
Subscription::Subscription(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
Subscription::Subscription(Subscription&& other) noexcept = default;

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // The registration held so far is ended before the new one takes its place; the
        // self-assignment check keeps a handle from cancelling its own.
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

Subscription::~Subscription() {
    cancel();
}

void Subscription::cancel() noexcept {
    if (state_) {
        state_->cancel();
    }
}

bool Subscription::active() const noexcept {
    return state_ && state_->active();
}

namespace api {

Subscription to_public(db::Subscription subscription) {
    return Subscription(std::make_unique<Subscription::State>(std::move(subscription)));
}

}  // namespace api

}  // namespace corvanta_core
