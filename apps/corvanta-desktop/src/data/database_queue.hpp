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
#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvanta::desktop {

// A wait of the GUI thread longer than a frame, on the database queue or on a pool: what it
// waited on, and for how long. The sanitizer (test) build keeps every such wait, so that its
// runs fail on one; other builds keep none and measure nothing.
struct LongGuiThreadWait {
    QString what;
    std::chrono::milliseconds took{};
};
inline constexpr std::chrono::milliseconds kLongGuiThreadWait{16};
// Whether this build keeps the GUI thread's long waits.
[[nodiscard]] bool keepsLongGuiThreadWaits();
// Whether the caller runs on the application's (GUI) thread.
[[nodiscard]] bool onGuiThread();
// Keeps a wait of the GUI thread that began at `began` when it took longer than
// kLongGuiThreadWait, and logs it; nothing in builds that keep none.
void noteGuiThreadWait(const QString& what, std::chrono::steady_clock::time_point began);
// The long waits kept so far; the record starts empty again.
[[nodiscard]] std::vector<LongGuiThreadWait> takeLongGuiThreadWaits();

// The value a finished queued block handed back; none when it was cancelled or threw (the
// queue's future then holds the exception, which the caller has nothing more to do with).
template <class R>
[[nodiscard]] std::optional<R> queuedResult(const QFuture<R>& future) {
    if (future.isCanceled() || future.resultCount() == 0) {
        return std::nullopt;
    }
    try {
        return future.result();
    } catch (...) {
        return std::nullopt;
    }
}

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
    auto runSync(F work, std::source_location caller = std::source_location::current())
        -> std::invoke_result_t<F&> {
        if (isCurrent()) {
            qFatal("DatabaseQueue::runSync called from a block of the same queue");
        }
        QFuture<std::invoke_result_t<F&>> future = run(std::move(work));
        const bool timed = keepsLongGuiThreadWaits() && onGuiThread();
        const auto began = std::chrono::steady_clock::now();
        future.waitForFinished();
        if (timed) {
            noteGuiThreadWait(QStringLiteral("the database queue, in %1 (%2:%3)")
                                  .arg(QString::fromUtf8(caller.function_name()),
                                       QString::fromUtf8(caller.file_name()).section(u'/', -1),
                                       QString::number(caller.line())),
                              began);
        }
        if constexpr (!std::is_void_v<std::invoke_result_t<F&>>) {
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
