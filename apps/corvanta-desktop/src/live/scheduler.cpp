#include "live/scheduler.hpp"

#include <QTimer>

namespace corvanta::desktop {

Scheduler::Handle EventLoopScheduler::after(std::chrono::milliseconds delay,
                                            std::function<void()> fn) {
    const Handle handle = next_++;
    auto* timer = new QTimer(&context_);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, &context_, [this, handle, timer, fn = std::move(fn)] {
        timers_.remove(handle);
        timer->deleteLater();
        fn();
    });
    timers_.insert(handle, timer);
    timer->start(delay);
    return handle;
}

void EventLoopScheduler::cancel(Handle handle) {
    if (QObject* timer = timers_.take(handle)) {
        delete timer;
    }
}

Scheduler::Handle ManualScheduler::after(std::chrono::milliseconds delay,
                                         std::function<void()> fn) {
    const Handle handle = next_++;
    due_.emplace(std::pair{now_ + delay, handle}, std::move(fn));
    return handle;
}

void ManualScheduler::cancel(Handle handle) {
    std::erase_if(due_, [handle](const auto& entry) { return entry.first.second == handle; });
}

void ManualScheduler::advanceTo(std::chrono::milliseconds t) {
    while (!due_.empty() && due_.begin()->first.first <= t) {
        auto node = due_.extract(due_.begin());
        now_ = node.key().first;
        node.mapped()();
    }
    if (t > now_) {
        now_ = t;
    }
}

}  // namespace corvanta::desktop
