#include "account/app_time_pulse.hpp"

namespace corvanta::desktop {

AppTimePulse::AppTimePulse(std::function<QDateTime()> clock, std::function<bool()> isActive,
                           Scheduler* scheduler, QObject* parent)
    : QObject(parent), clock_(std::move(clock)), isActive_(std::move(isActive)) {
    if (!clock_) {
        clock_ = [] { return QDateTime::currentDateTimeUtc(); };
    }
    if (!isActive_) {
        isActive_ = [] { return true; };
    }
    if (scheduler == nullptr) {
        ownScheduler_ = std::make_unique<EventLoopScheduler>();
        scheduler = ownScheduler_.get();
    }
    scheduler_ = scheduler;
    now_ = clock_();
    schedule();
}

AppTimePulse::~AppTimePulse() {
    if (pending_) {
        scheduler_->cancel(*pending_);
    }
}

void AppTimePulse::schedule() {
    // To the next minute of the clock (a whole minute when it reads one now), counted afresh
    // each time, so that a tick run late does not put the next one late too.
    const qint64 intoMinute = clock_().toMSecsSinceEpoch() % kIntervalMs;
    const qint64 delay = kIntervalMs - (intoMinute < 0 ? intoMinute + kIntervalMs : intoMinute);
    pending_ = scheduler_->after(std::chrono::milliseconds(delay), [this] {
        pending_.reset();
        schedule();
        tick();
    });
}

void AppTimePulse::tick() {
    if (isActive_()) {
        advance();
    }
}

void AppTimePulse::activated() {
    advance();
}

void AppTimePulse::advance() {
    now_ = clock_();
    emit nowChanged();
}

AccountActivation::AccountActivation(std::function<QCoro::Task<>()> pass,
                                     std::function<qint64()> clockMs)
    : pass_(std::move(pass)), clockMs_(std::move(clockMs)) {}

bool AccountActivation::applicationBecameActive() {
    const qint64 now = clockMs_();
    if (*running_ || (lastStart_ && now - *lastStart_ < kCoalesceMs)) {
        return false;
    }
    lastStart_ = now;
    *running_ = true;
    auto running = running_;
    auto run = [](std::function<QCoro::Task<>()> pass,
                  std::shared_ptr<bool> flag) -> QCoro::Task<> {
        QCoro::Task<> passing = pass();
        co_await std::move(passing);
        *flag = false;
    };
    // Runs on its own; the flag outlives this object if the pass does.
    (void)run(pass_, running);
    return true;
}

}  // namespace corvanta::desktop

#include "moc_app_time_pulse.cpp"
