#pragma once

// The account-bound caches that a local removal empties, as an ordered registry: each service
// fills its own step when it exists, and the removal runs the steps in their fixed order, each
// awaited. An empty step is skipped.

#include <qcoro/qcorotask.h>
#include <QFuture>
#include <array>
#include <functional>

namespace corvanta::desktop {

class AccountCacheRegistry {
  public:
    enum class Step {
        dailyDigest,
        search,
        keyExchange,
        emailContent,
        renderMetrics,
        scheduledEdit,
        meetingReminders,
        reminderNotifications,
        snoozeNotifications,
        allNotifications,
        webContent,
    };
    static constexpr std::size_t kStepCount = 11;
    using Action = std::function<QFuture<void>()>;

    // The scheduled-edit step is filled: it removes the "CorvantaScheduledEdit" folder of the
    // temporary directory, ignoring errors.
    AccountCacheRegistry();

    void set(Step step, Action action);
    [[nodiscard]] bool isSet(Step step) const;
    // The step's name as written above ("dailyDigest").
    [[nodiscard]] static const char* name(Step step);
    // Every filled step in order, on the calling thread; a step's future is awaited before the
    // next starts.
    QCoro::Task<> runAll();

  private:
    std::array<Action, kStepCount> steps_;
};

}  // namespace corvanta::desktop
