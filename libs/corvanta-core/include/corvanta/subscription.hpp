#pragma once

// The registration of one observer, handed out by the storage handle's observe methods.
// Move-only; cancelling it, or destroying it, ends the registration exactly once (a second
// cancel does nothing). A refresh that had already started when `cancel` ran may still call the
// observer once; none starts after. A subscription may outlive the handle's other users: it
// keeps its table's registry alive, not the handle.

#include <memory>

namespace corvanta_core {

class Subscription {
  public:
    class State;

    Subscription() noexcept;
    explicit Subscription(std::unique_ptr<State> state) noexcept;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();

    // Safe to call from any thread, also from inside the observer's `on_change`.
    void cancel() noexcept;
    // True until the first cancel.
    [[nodiscard]] bool active() const noexcept;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace corvanta_core
