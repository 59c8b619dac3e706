#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvanta::desktop {

// The automation service's storage queue: one worker thread that runs blocks one at a time in
// the order they were queued. Each block's future finishes exactly once, with the block's value,
// or with nothing when `cancelPending` dropped the block before it started. A block that is
// running when the queue is cancelled runs to its end. The destructor drops what is still
// queued and joins the worker.
class AutomationStorageQueue {
  public:
    explicit AutomationStorageQueue(const QString& name);
    ~AutomationStorageQueue();
    AutomationStorageQueue(const AutomationStorageQueue&) = delete;
    AutomationStorageQueue& operator=(const AutomationStorageQueue&) = delete;

    template <class F>
    using Result = std::conditional_t<std::is_void_v<std::invoke_result_t<F&>>, std::monostate,
                                      std::invoke_result_t<F&>>;

    // `work` must not throw.
    template <class F>
    QFuture<std::optional<Result<F>>> run(F work) {
        using R = Result<F>;
        auto promise = std::make_shared<QPromise<std::optional<R>>>();
        promise->start();
        QFuture<std::optional<R>> future = promise->future();
        Entry entry;
        entry.run = [promise, work = std::move(work)]() mutable {
            if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
                work();
                promise->addResult(std::optional<R>(std::monostate{}));
            } else {
                promise->addResult(std::optional<R>(work()));
            }
            promise->finish();
        };
        entry.drop = [promise] {
            promise->addResult(std::optional<R>());
            promise->finish();
        };
        enqueue(std::move(entry));
        return future;
    }

    // Finishes every block that has not started yet with nothing; they never run.
    void cancelPending();

    // Blocks still waiting (not the running one).
    [[nodiscard]] std::size_t pending() const;

  private:
    struct Entry {
        std::move_only_function<void()> run;
        std::move_only_function<void()> drop;
    };
    void enqueue(Entry entry);
    void loop();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Entry> entries_;
    bool stopping_ = false;
    std::unique_ptr<QThread> thread_;
};

}  // namespace corvanta::desktop
