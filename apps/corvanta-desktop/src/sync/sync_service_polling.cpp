// The provider side of the sync service: the lifecycle reconciliation that gates lending the
// provider engine to the action queue, polling, webhook renewal and the readiness line.
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include <qcoro/qcorofuture.h>

#include "corvanta/storage_handle.hpp"
#include "sync/sync_queue_control.hpp"
#include "sync/sync_service.hpp"

namespace corvanta::desktop {
namespace {

// The shortest plain decimal that reads back as the same double, with ".0" on whole numbers
// (seconds since 1970 never need an exponent; a value too long for that gets one).
QString readinessDecimal(double value) {
    // Fixed notation of 1e300 needs 301 digits and does not fit in 64 characters, so the second
    // call writes it as 1e+300. A time such as 1700000000 fits and comes out without a point.
    std::array<char, 64> buffer{};
    std::to_chars_result written = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                                 value, std::chars_format::fixed);
    if (written.ec != std::errc()) {
        written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    }
    QString text = QString::fromLatin1(buffer.data(),
                                       written.ec == std::errc() ? written.ptr - buffer.data() : 0);
    // Turns 1700000000 into 1700000000.0 and leaves 1700000000.25 alone. Text with an exponent,
    // infinities and NaN get no suffix, which would make them unreadable as numbers.
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e')) {
        text += QStringLiteral(".0");
    }
    return text;
}

}  // namespace

// Suspends a loop for a delay on the service's timers; a cancelled loop resumes at once with
// false.
class SyncService::LoopSleep {
  public:
    LoopSleep(Scheduler& timers, std::shared_ptr<Loop> loop, std::chrono::milliseconds delay)
        : timers_(timers), loop_(std::move(loop)), delay_(delay) {}

    // A loop cancelled before it sleeps goes straight on without arming a timer, which nothing
    // would cancel afterwards.
    [[nodiscard]] bool await_ready() const noexcept { return loop_->cancelled; }
    void await_suspend(std::coroutine_handle<> waiting) {
        loop_->sleeper = waiting;
        loop_->timer = timers_.after(delay_, [loop = loop_] {
            // The timer id and the handle are cleared before the resume, because the resumed loop
            // may reach its next sleep inside that call and store new ones; clearing afterwards
            // would wipe those. The captured shared_ptr keeps the Loop alive until the timer fires
            // or is cancelled.
            loop->timer = 0;
            std::exchange(loop->sleeper, {}).resume();
        });
    }
    [[nodiscard]] bool await_resume() const noexcept { return !loop_->cancelled; }

  private:
    Scheduler& timers_;
    std::shared_ptr<Loop> loop_;
    std::chrono::milliseconds delay_;
};

SyncService::LoopSleep SyncService::sleep(const std::shared_ptr<Loop>& loop,
                                          std::chrono::milliseconds delay) {
    return LoopSleep(*timers_, loop, delay);
}

// Empties the caller's pointer first, so the service already counts as having no such loop while
// the old one winds down; the local copy keeps the state alive. The flag must be set before the
// resume, since await_resume reads it to return false. A loop waiting on something other than a
// sleep has no sleeper here and finds the flag after its own await.
void SyncService::cancelLoop(std::shared_ptr<Loop>& loop) {
    const std::shared_ptr<Loop> ending = std::exchange(loop, nullptr);
    if (!ending || ending->cancelled) {
        return;
    }
    ending->cancelled = true;
    if (ending->timer != 0) {
        timers_->cancel(std::exchange(ending->timer, 0));
    }
    // A sleeping loop wakes to find itself cancelled and ends.
    if (auto sleeper = std::exchange(ending->sleeper, {})) {
        sleeper.resume();
    }
}

// Empty while no polling loop exists; otherwise the uptime, not the wall-clock time, from which
// the next reconciliation is due.
std::optional<double> SyncService::lifecycleDeadline() const {
    if (!pollLoop_) {
        return std::nullopt;
    }
    return pollLoop_->deadline;
}

// Without a connections dependency there is nothing to reconcile, and that counts as success, so
// callers go on to lend the engine and poll.
QCoro::Task<std::expected<void, QString>> SyncService::reconcile() {
    if (deps_.connections == nullptr) {
        co_return std::expected<void, QString>{};
    }
    QFuture<std::expected<void, QString>> reconciling = deps_.connections->reconcileConnections();
    const std::expected<void, QString> result = co_await reconciling;
    co_return std::expected<void, QString>(result);
}

// A null engine takes back what was lent. Without a queue the default-constructed future already
// counts as finished, so awaiting it continues at once.
QFuture<void> SyncService::lendProviderEngine(const std::shared_ptr<ProviderEngine>& engine) {
    if (!deps_.queue) {
        return {};
    }
    return deps_.queue->setProviderEngine(engine ? engine->handle() : nullptr);
}

// Reconciliation comes first because the queue may have the provider engine, and polling may
// start, only once the connections are known to be in order. On failure it returns before all of
// that, with the catch-up flag untouched. Later calls repeat the reconciliation and the lending,
// but an existing poll loop is kept and initialCatchupChanged is not emitted again.
QCoro::Task<> SyncService::completeInitialCatchup() {
    const QPointer<SyncService> self(this);
    QCoro::Task<std::expected<void, QString>> reconciling = reconcile();
    const std::expected<void, QString> reconciled = co_await reconciling;
    if (!self) {
        co_return;
    }
    if (!reconciled) {
        log(QStringLiteral("[SyncService] lifecycle reconciliation failed; provider polling "
                           "remains frozen: ") +
            reconciled.error());
        co_return;
    }
    // A missing provider engine does not hold up the catch-up: lending is skipped,
    // startProviderPolling returns at once, and the flag is still set.
    if (providerEngine_) {
        QFuture<void> lent = lendProviderEngine(providerEngine_);
        co_await lent;
        if (!self) {
            co_return;
        }
    }
    startProviderPolling();
    if (!hasCompletedInitialCatchup_) {
        hasCompletedInitialCatchup_ = true;
        emit initialCatchupChanged();
    }
    if (deps_.followers != nullptr) {
        deps_.followers->armMessageNotifier();
    }
}

// Does nothing when a loop is already there or no engine exists, so repeated calls do not stack up
// loops.
void SyncService::startProviderPolling() {
    if (pollLoop_ || !providerEngine_) {
        return;
    }
    log(
        QStringLiteral("[SyncService] provider polling started (immediate tick + 30s fallback; "
                       "lifecycle backstop 5m)"));
    logReadinessDiagnostics();
    // The first tick happens here because pollProvider sleeps before it does anything.
    providerEngine_->tick();
    // The loop and its deadline must be in place before pollProvider is called: the coroutine runs
    // at once up to its first sleep. The deadline starts a full interval ahead, as the caller has
    // just reconciled.
    pollLoop_ = std::make_shared<Loop>();
    pollLoop_->deadline = uptime() + kProviderLifecyclePollInterval;
    (void)pollProvider(pollLoop_);
    startWebhookRenewal();
}

// Wakes once per tick interval and ticks the engine, reconciling first when the deadline has
// passed. With the 30 seconds and 5 minutes named in the log line, about every tenth wake
// reconciles. The loop is held by shared_ptr, so its flag can still be read after the service has
// dropped it or gone.
QCoro::Task<> SyncService::pollProvider(std::shared_ptr<Loop> loop) {
    const QPointer<SyncService> self(this);
    while (!loop->cancelled) {
        const bool slept = co_await sleep(loop, kProviderTickInterval);
        if (!slept || !self) {
            co_return;
        }
        // Without an engine the loop keeps sleeping rather than ending, and picks up an engine
        // that appears later.
        if (!providerEngine_) {
            continue;
        }
        const double at = uptime();
        if (loop->deadline <= at) {
            QCoro::Task<std::expected<void, QString>> reconciling = reconcile();
            const std::expected<void, QString> reconciled = co_await reconciling;
            if (!self || loop->cancelled) {
                co_return;
            }
            // A failure withdraws the engine from the queue and skips the tick, so neither path
            // uses it on unreconciled connections.
            if (!reconciled) {
                QFuture<void> taken = lendProviderEngine(nullptr);
                log(QStringLiteral("[SyncService] skipped provider tick; lifecycle reconciliation "
                                   "failed: ") +
                    reconciled.error());
                // Zero has already passed at the next wake, so the reconciliation is retried after
                // one tick interval instead of a whole lifecycle interval.
                loop->deadline = 0.0;
                co_await taken;
                if (!self || loop->cancelled) {
                    co_return;
                }
                continue;
            }
            // The engine may have gone while the reconciliation ran.
            if (!providerEngine_) {
                continue;
            }
            QFuture<void> lent = lendProviderEngine(providerEngine_);
            // Counted from before the reconciliation, so its length does not push the next one
            // back: with a 300-second interval, one begun at 300 that takes 20 is next due at 600,
            // not 620.
            loop->deadline = at + kProviderLifecyclePollInterval;
            co_await lent;
            // Tested again because the engine may have been dropped while the lending was awaited,
            // and the tick below dereferences it.
            if (!self || loop->cancelled || !providerEngine_) {
                co_return;
            }
        }
        providerEngine_->tick();
        QCoro::Task<> refreshing = refreshQueue();
        co_await refreshing;
        if (!self) {
            co_return;
        }
    }
}

// The engine is back from the queue before the loops are cancelled. Cancelling resumes a sleeping
// loop inside this call, so both coroutines may run to their end before it returns.
QCoro::Task<> SyncService::stopProviderPolling() {
    const QPointer<SyncService> self(this);
    QFuture<void> taken = lendProviderEngine(nullptr);
    co_await taken;
    if (!self) {
        co_return;
    }
    cancelLoop(pollLoop_);
    cancelLoop(renewalLoop_);
}

void SyncService::startWebhookRenewal() {
    if (renewalLoop_) {
        return;
    }
    renewalLoop_ = std::make_shared<Loop>();
    (void)renewWebhooks(renewalLoop_);
}

// Registers webhooks for the active connections, sleeps, reconciles, and repeats. When the
// reconciliation fails, pass turns false: the next round registers nothing and goes directly to
// the sleep, after which it tries again.
QCoro::Task<> SyncService::renewWebhooks(std::shared_ptr<Loop> loop) {
    const QPointer<SyncService> self(this);
    // The first pass follows the reconciliation that started polling.
    bool pass = true;
    while (true) {
        if (pass) {
            if (loop->cancelled || !self) {
                co_return;
            }
            // The matching connections are gathered into a list of their own first, so that
            // changes to the service's connections during the awaited registrations do not disturb
            // the loop. A connection with no status counts as active.
            QList<Connection> active;
            for (const Connection& c : deps_.connections != nullptr
                                           ? deps_.connections->connections()
                                           : QList<Connection>{}) {
                if (!c.status || *c.status == QStringLiteral("active")) {
                    active << c;
                }
            }
            for (const Connection& c : active) {
                // Tested before each registration, so a cancel during the previous one stops the
                // remaining ones.
                if (loop->cancelled || !self) {
                    co_return;
                }
                if (deps_.connections != nullptr) {
                    QFuture<void> registering = deps_.connections->registerWebhooks(c);
                    co_await registering;
                }
            }
        }
        // The service may have gone while the last registration or the engine's return was
        // awaited.
        if (loop->cancelled || !self) {
            co_return;
        }
        const bool slept = co_await sleep(loop, kWebhookRenewalInterval);
        if (!slept || !self) {
            co_return;
        }
        QCoro::Task<std::expected<void, QString>> reconciling = reconcile();
        const std::expected<void, QString> reconciled = co_await reconciling;
        if (!self || loop->cancelled) {
            co_return;
        }
        pass = reconciled.has_value();
        // Only withdraws the engine; a later success here does not lend it again. That is done by
        // pollProvider at its next due reconciliation or by completeInitialCatchup.
        if (!pass) {
            QFuture<void> taken = lendProviderEngine(nullptr);
            log(QStringLiteral("[SyncService] skipped webhook renewal; lifecycle reconciliation "
                               "failed: ") +
                reconciled.error());
            co_await taken;
        }
    }
}

void SyncService::logReadinessDiagnostics() {
    std::shared_ptr<corvanta_core::StorageHandle> storage = accountStorage();
    if (!storage) {
        log(QStringLiteral("[SyncService] readiness: no storage handle"));
        return;
    }
    const std::function<void(const QString&)> write = [self = QPointer<SyncService>(this),
                                                       custom = deps_.log](const QString& line) {
        if (custom) {
            custom(line);
        } else if (self) {
            self->log(line);
        }
    };
    // The storage calls run on a pool thread so they do not hold up the service's thread. The
    // captured shared_ptr keeps the storage handle open until the work is done.
    readiness_ = QtConcurrent::run([storage = std::move(storage), write] {
        auto listed = storage->list_channels({});
        // A failed listing is treated as an empty one and so reads as channels=0, while the
        // capability counts below show a failure as -1.
        const std::vector<corvanta_core::Channel> channels =
            listed ? std::move(*listed) : std::vector<corvanta_core::Channel>{};
        // Points into channels, which is const and outlives this vector, so the pointers stay
        // valid.
        std::vector<const corvanta_core::Channel*> enabled;
        qsizetype neverSynced = 0;
        for (const corvanta_core::Channel& channel : channels) {
            if (channel.enabled) {
                enabled.push_back(&channel);
                if (!channel.last_sync_at) {
                    ++neverSynced;
                }
            }
        }
        auto capabilities = storage->list_capabilities({});
        auto sourceCapabilities = storage->list_source_capabilities({});
        const qsizetype capabilityCount = capabilities ? qsizetype(capabilities->size()) : -1;
        const qsizetype sourceCapabilityCount =
            sourceCapabilities ? qsizetype(sourceCapabilities->size()) : -1;
        write(QStringLiteral("[SyncService] readiness: channels=%1 enabled=%2 neverSynced=%3 "
                             "capabilities=%4 sourceCapabilities=%5")
                  .arg(channels.size())
                  .arg(enabled.size())
                  .arg(neverSynced)
                  .arg(capabilityCount)
                  .arg(sourceCapabilityCount));
        // At most eight enabled channels get a line of their own, to keep the log short; the
        // totals above cover them all.
        for (std::size_t i = 0; i < enabled.size() && i < 8; ++i) {
            const corvanta_core::Channel& channel = *enabled[i];
            write(QStringLiteral("[SyncService] readiness channel: cap=%1 lastSync=%2")
                      .arg(QString::fromStdString(channel.capability),
                           channel.last_sync_at ? readinessDecimal(*channel.last_sync_at)
                                                : QStringLiteral("nil")));
        }
    });
}

}  // namespace corvanta::desktop
