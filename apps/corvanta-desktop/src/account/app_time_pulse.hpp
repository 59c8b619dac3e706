#pragma once

// The application's one clock for views that show times relative to the present: `now` moves
// on each minute of the clock (10:01:00, 10:02:00, ...) while the application is active, and at
// once when it becomes active again.

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "live/scheduler.hpp"

namespace corvanta::desktop {

class AppTimePulse : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged)

  public:
    static constexpr int kIntervalMs = 60'000;

    // `clock` gives the present (the system clock when empty); `isActive` says whether the
    // application is in front (true when empty); the minute ticks run on `scheduler` (the
    // thread's event loop when null). The first tick comes on the next minute of `clock`.
    explicit AppTimePulse(std::function<QDateTime()> clock = {},
                          std::function<bool()> isActive = {}, Scheduler* scheduler = nullptr,
                          QObject* parent = nullptr);
    ~AppTimePulse() override;

    [[nodiscard]] QDateTime now() const { return now_; }

  public slots:
    // The minute timer: a background application does not advance `now`.
    void tick();
    // The application became active: `now` moves at once.
    void activated();

  signals:
    void nowChanged();

  private:
    void advance();
    void schedule();

    std::function<QDateTime()> clock_;
    std::function<bool()> isActive_;
    QDateTime now_;
    std::unique_ptr<EventLoopScheduler> ownScheduler_;
    Scheduler* scheduler_ = nullptr;
    std::optional<Scheduler::Handle> pending_;
};

// Runs the account's checks each time the application becomes active, coalesced: an activation
// while a pass runs, or within 2 s of the last pass's start, is skipped (focus moving between
// the application's own windows would otherwise send a storm of checks).
class AccountActivation {
  public:
    static constexpr qint64 kCoalesceMs = 2000;

    // `pass` is the push-token registration followed by the heartbeat; `clockMs` a monotonic
    // clock in milliseconds.
    AccountActivation(std::function<QCoro::Task<>()> pass, std::function<qint64()> clockMs);

    // Whether a pass was started.
    bool applicationBecameActive();
    [[nodiscard]] bool running() const { return *running_; }

  private:
    std::function<QCoro::Task<>()> pass_;
    std::function<qint64()> clockMs_;
    std::shared_ptr<bool> running_ = std::make_shared<bool>(false);
    std::optional<qint64> lastStart_;
};

}  // namespace corvanta::desktop
