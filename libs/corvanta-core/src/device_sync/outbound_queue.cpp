#include "device_sync/outbound_queue.hpp"

#include "runtime/doorbell.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace corvanta_core::device_sync {

namespace detail {

// Lock order: `mu`, then the attached doorbell's own lock (ring()); nothing else is called with
// `mu` held.
struct OutboundState {
    std::mutex mu;
    std::condition_variable available;
    std::deque<SyncMessage> frames;           // guarded by mu
    std::size_t senders = 0;                  // guarded by mu
    bool receiver_alive = true;               // guarded by mu
    std::shared_ptr<runtime::Doorbell> bell;  // guarded by mu

    // With `mu` held: wakes the consumer.
    void wake() {
        available.notify_all();
        if (bell) {
            bell->ring();
        }
    }
};

}  // namespace detail

OutboundSender::OutboundSender(std::shared_ptr<detail::OutboundState> state)
    : state_(std::move(state)) {
    std::lock_guard lock(state_->mu);
    ++state_->senders;
}

OutboundSender::OutboundSender(const OutboundSender& other) : state_(other.state_) {
    if (state_) {
        std::lock_guard lock(state_->mu);
        ++state_->senders;
    }
}

OutboundSender& OutboundSender::operator=(const OutboundSender& other) {
    if (this != &other) {
        OutboundSender copy(other);
        *this = std::move(copy);
    }
    return *this;
}

OutboundSender::OutboundSender(OutboundSender&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)) {}

OutboundSender& OutboundSender::operator=(OutboundSender&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
}

OutboundSender::~OutboundSender() {
    release();
}

void OutboundSender::release() noexcept {
    if (!state_) {
        return;
    }
    {
        std::lock_guard lock(state_->mu);
        if (--state_->senders == 0) {
            state_->wake();
        }
    }
    state_.reset();
}

void OutboundSender::append(SyncMessage message) const {
    if (!state_) {
        return;
    }
    std::lock_guard lock(state_->mu);
    if (!state_->receiver_alive) {
        return;
    }
    state_->frames.push_back(std::move(message));
    state_->wake();
}

OutboundReceiver::OutboundReceiver(std::shared_ptr<detail::OutboundState> state)
    : state_(std::move(state)) {}

OutboundReceiver::OutboundReceiver(OutboundReceiver&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)) {}

OutboundReceiver& OutboundReceiver::operator=(OutboundReceiver&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
}

OutboundReceiver::~OutboundReceiver() {
    release();
}

void OutboundReceiver::release() noexcept {
    if (!state_) {
        return;
    }
    std::deque<SyncMessage> dropped;
    {
        std::lock_guard lock(state_->mu);
        state_->receiver_alive = false;
        state_->bell.reset();
        dropped.swap(state_->frames);
    }
    state_.reset();
}

std::optional<SyncMessage> OutboundReceiver::try_take() {
    if (!state_) {
        return std::nullopt;
    }
    std::lock_guard lock(state_->mu);
    if (state_->frames.empty()) {
        return std::nullopt;
    }
    SyncMessage head = std::move(state_->frames.front());
    state_->frames.pop_front();
    return head;
}

std::optional<SyncMessage> OutboundReceiver::take() {
    if (!state_) {
        return std::nullopt;
    }
    std::unique_lock lock(state_->mu);
    state_->available.wait(lock, [&] { return !state_->frames.empty() || state_->senders == 0; });
    if (state_->frames.empty()) {
        return std::nullopt;
    }
    SyncMessage head = std::move(state_->frames.front());
    state_->frames.pop_front();
    return head;
}

bool OutboundReceiver::closed() const {
    if (!state_) {
        return true;
    }
    std::lock_guard lock(state_->mu);
    return state_->senders == 0 && state_->frames.empty();
}

void OutboundReceiver::attach(std::shared_ptr<runtime::Doorbell> bell) {
    if (!state_) {
        return;
    }
    std::lock_guard lock(state_->mu);
    state_->bell = std::move(bell);
    if (state_->bell && (!state_->frames.empty() || state_->senders == 0)) {
        state_->bell->ring();
    }
}

OutboundQueue OutboundQueue::make() {
    auto state = std::make_shared<detail::OutboundState>();
    return OutboundQueue{OutboundSender(state), OutboundReceiver(state)};
}

}  // namespace corvanta_core::device_sync
