#pragma once

#include <QHash>
#include <QObject>
#include <chrono>
#include <functional>
#include <map>

namespace corvanta::desktop {

// Runs callbacks on the owner's thread after a delay; a delay of zero runs on a later turn
// of the event loop, never inside the call. Injected so that tests drive time by hand.
class Scheduler {
  public:
    using Handle = quint64;
    virtual ~Scheduler() = default;
    virtual Handle after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    // Cancelling a handle that already ran or was cancelled does nothing.
    virtual void cancel(Handle handle) = 0;
};

// Timers of the thread's event loop.
class EventLoopScheduler final : public Scheduler {
  public:
    Handle after(std::chrono::milliseconds delay, std::function<void()> fn) override;
    void cancel(Handle handle) override;

  private:
    QObject context_;
    QHash<Handle, QObject*> timers_;
    Handle next_ = 1;
};

// A clock that moves only when told: `advanceTo` runs every callback due by then, in order
// of due time and then of scheduling, including those scheduled while it runs.
class ManualScheduler final : public Scheduler {
  public:
    Handle after(std::chrono::milliseconds delay, std::function<void()> fn) override;
    void cancel(Handle handle) override;

    void advanceTo(std::chrono::milliseconds t);
    [[nodiscard]] std::chrono::milliseconds now() const { return now_; }

  private:
    std::chrono::milliseconds now_{0};
    std::map<std::pair<std::chrono::milliseconds, Handle>, std::function<void()>> due_;
    Handle next_ = 1;
};

}  // namespace corvanta::desktop
