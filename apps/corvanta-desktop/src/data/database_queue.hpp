#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QThread>
#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace corvanta::desktop {

// One worker thread that runs blocks of database work one at a time, in the order they were
// queued, except for the reads queued to give way (runGivingWay), which every other block queued
// after them overtakes. Every queued block runs, also those queued while the queue is being
// destroyed: the destructor waits for the queue to drain. A block must not wait for another
// block of the same queue (the later block cannot start before the waiting one ends).
class DatabaseQueue {
  public:
    explicit DatabaseQueue(const QString& name);
    ~DatabaseQueue();
    DatabaseQueue(const DatabaseQueue&) = delete;
    DatabaseQueue& operator=(const DatabaseQueue&) = delete;

    // Queues `work` and returns its future, finished exactly once by the worker: with the
    // value, or with the exception the work threw (the queue itself goes on).
    template <class F>
    auto run(F work) -> QFuture<std::invoke_result_t<F&>> {
        using R = std::invoke_result_t<F&>;
        auto promise = std::make_shared<QPromise<R>>();
        // Started here, not in the block: a future that is not yet started counts as done
        // for waiters, which would then find no result.
        promise->start();
        QFuture<R> future = promise->future();
        enqueue([promise, work = std::move(work)]() mutable { settle(*promise, work); });
        return future;
    }

    // As run(work), for a read that no block depends on being ordered against (it writes
    // nothing and reads only committed rows): the blocks queued after it run first, until it
    // has waited kGiveWayAtMost, so a long read of counts queued first does not hold up the
    // blocks a screen waits for. Blocks of this kind run among themselves in the order they
    // were queued.
    template <class F>
    auto runGivingWay(F work) -> QFuture<std::invoke_result_t<F&>> {
        using R = std::invoke_result_t<F&>;
        auto promise = std::make_shared<QPromise<R>>();
        promise->start();
        QFuture<R> future = promise->future();
        enqueue([promise, work = std::move(work)]() mutable { settle(*promise, work); },
                Turn::givingWay);
        return future;
    }

    // Queues `work`; when it has ended, `done` is called once on `receiver`'s thread with the
    // finished future (whose result() rethrows what the work threw). Results for one receiver
    // arrive in the order their blocks were queued; nothing is called once `receiver` is gone.
    // Call on `receiver`'s thread. The worker never touches `receiver`: a watcher owned by it
    // is told through the future, whose lock also guards the watcher's removal, so a receiver
    // destroyed meanwhile is never reached.
    template <class F, class Done>
    void run(QObject* receiver, F work, Done done) {
        using R = std::invoke_result_t<F&>;
        Q_ASSERT(receiver != nullptr && receiver->thread() == QThread::currentThread());
        auto promise = std::make_shared<QPromise<R>>();
        promise->start();
        // Watching before the block is queued, so that its end is always reported by an
        // event queued after those of earlier blocks.
        auto* watcher = new QFutureWatcher<R>(receiver);
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                         [watcher, done = std::move(done)]() mutable {
                             watcher->deleteLater();
                             done(watcher->future());
                         });
        watcher->setFuture(promise->future());
        enqueue([promise, work = std::move(work)]() mutable { settle(*promise, work); });
    }

    // Queues `work` and waits for its block: its value, or what it threw, rethrown here.
    // Never from inside a block of this queue (the block would wait for itself): such a call
    // stops the program.
    template <class F>
    auto runSync(F work) -> std::invoke_result_t<F&> {
        if (isCurrent()) {
            qFatal("DatabaseQueue::runSync called from a block of the same queue");
        }
        QFuture<std::invoke_result_t<F&>> future = run(std::move(work));
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
            future.waitForFinished();
        } else {
            return future.result();
        }
    }

    // True on the worker thread, that is inside a block.
    [[nodiscard]] bool isCurrent() const;
    // Whether no block is queued or running; any thread.
    [[nodiscard]] bool isIdle();
    // How many blocks have been queued since the queue was made; any thread.
    [[nodiscard]] std::uint64_t queuedSoFar();

    // The longest a block giving way waits while other blocks keep coming.
    static constexpr std::chrono::milliseconds kGiveWayAtMost{500};

  private:
    enum class Turn { inOrder, givingWay };

    template <class R, class F>
    static void settle(QPromise<R>& promise, F& work) {
        try {
            if constexpr (std::is_void_v<R>) {
                work();
            } else {
                promise.addResult(work());
            }
        } catch (...) {
            promise.setException(std::current_exception());
        }
        promise.finish();
    }

    void enqueue(std::move_only_function<void()> block, Turn turn = Turn::inOrder);
    void drain();

    std::mutex mutex_;
    std::condition_variable wake_;
    struct Queued {
        std::move_only_function<void()> block;
        std::uint64_t turn = 0;  // the order of queueing
        std::chrono::steady_clock::time_point queued;
    };
    std::deque<Queued> blocks_;
    // Overtaken only by blocks queued after them.
    std::deque<Queued> givingWay_;
    std::uint64_t queuedSoFar_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    std::unique_ptr<QThread> thread_;
};

}  // namespace corvanta::desktop
