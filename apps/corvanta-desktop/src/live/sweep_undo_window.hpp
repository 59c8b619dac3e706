#pragma once

// The undo offer of a sweep: open for 30 seconds after the sweep, measured on the boot clock
// (which keeps counting while the machine sleeps, where the event loop's timers stop). One
// offer at a time: a newer sweep replaces the older one, and a window ends only its own
// sweep's offer. Owner's thread only.

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "live/scheduler.hpp"

namespace corvanta::desktop {

// Time since boot, suspension included (CLOCK_BOOTTIME).
std::chrono::nanoseconds bootClockNow();

class SweepUndoWindow {
  public:
    using Clock = std::function<std::chrono::nanoseconds()>;
    static constexpr std::chrono::seconds kLength{30};

    // `onExpired` runs when the current offer's time is up (never for a replaced one). An
    // empty `clock` reads the boot clock.
    SweepUndoWindow(Scheduler& scheduler, Clock clock, std::function<void()> onExpired);
    ~SweepUndoWindow();
    SweepUndoWindow(const SweepUndoWindow&) = delete;
    SweepUndoWindow& operator=(const SweepUndoWindow&) = delete;

    // Opens the offer for `sweepId` (an absent id is an offer too), replacing any other.
    void start(std::optional<QString> sweepId);
    // Closes the offer when it is `sweepId`'s (two absent ids are the same); true then. Does
    // not call `onExpired`.
    bool closeIfCurrent(const std::optional<QString>& sweepId);
    // Checks the deadline again now (on wake or activation): an offer whose time is up ends.
    void recheck();

    [[nodiscard]] bool isOpen() const { return deadline_.has_value(); }
    [[nodiscard]] const std::optional<QString>& sweepId() const { return sweepId_; }

  private:
    [[nodiscard]] std::chrono::nanoseconds now() const;
    void arm();

    Scheduler& scheduler_;
    Clock clock_;
    std::function<void()> onExpired_;
    std::optional<QString> sweepId_;
    std::optional<std::chrono::nanoseconds> deadline_;
    Scheduler::Handle timer_ = 0;
};

}  // namespace corvanta::desktop
