#include "live/sweep_undo_window.hpp"

#include <time.h>

namespace corvanta::desktop {

std::chrono::nanoseconds bootClockNow() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

SweepUndoWindow::SweepUndoWindow(Scheduler& scheduler, Clock clock, std::function<void()> onExpired)
    : scheduler_(scheduler), clock_(std::move(clock)), onExpired_(std::move(onExpired)) {}

SweepUndoWindow::~SweepUndoWindow() {
    scheduler_.cancel(timer_);
}

std::chrono::nanoseconds SweepUndoWindow::now() const {
    return clock_ ? clock_() : bootClockNow();
}

void SweepUndoWindow::start(std::optional<QString> sweepId) {
    scheduler_.cancel(timer_);
    timer_ = 0;
    sweepId_ = std::move(sweepId);
    deadline_ = now() + kLength;
    arm();
}

bool SweepUndoWindow::closeIfCurrent(const std::optional<QString>& sweepId) {
    if (!deadline_ || sweepId_ != sweepId) {
        return false;
    }
    scheduler_.cancel(timer_);
    timer_ = 0;
    deadline_.reset();
    sweepId_.reset();
    return true;
}

void SweepUndoWindow::recheck() {
    if (!deadline_) {
        return;
    }
    if (*deadline_ - now() > std::chrono::nanoseconds::zero()) {
        arm();
        return;
    }
    scheduler_.cancel(timer_);
    timer_ = 0;
    deadline_.reset();
    sweepId_.reset();
    if (onExpired_) {
        onExpired_();
    }
}

void SweepUndoWindow::arm() {
    if (timer_ != 0 || !deadline_) {
        return;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - now());
    timer_ = scheduler_.after(std::max(left, std::chrono::milliseconds(0)), [this] {
        timer_ = 0;
        recheck();
    });
}

}  // namespace corvanta::desktop
