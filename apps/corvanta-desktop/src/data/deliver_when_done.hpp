#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThread>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace corvanta::desktop {

// The future's value handed to `deliver` on the calling (GUI) thread once it finishes;
// `neutral` when it gives none (cancelled or failed).
template <class T>
void deliverWhenDone(QFuture<T> future, std::function<void(T)> deliver, T neutral) {
    auto* watcher = new QFutureWatcher<T>();
    QObject::connect(
        watcher, &QFutureWatcher<T>::finished, watcher,
        [watcher, deliver = std::move(deliver), neutral = std::move(neutral)] {
            const QFuture<T> done = watcher->future();
            deliver(done.isValid() && done.resultCount() > 0 ? done.result() : neutral);
            watcher->deleteLater();
        });
    watcher->setFuture(std::move(future));
}

namespace then_on_detail {

template <class T, class Fn>
constexpr bool takesFuture = std::is_invocable_v<Fn&, QFuture<T>>;

template <class T, class Fn>
struct Result {
    using type = std::invoke_result_t<Fn&, T>;
};
template <class Fn>
struct Result<void, Fn> {
    using type = std::invoke_result_t<Fn&>;
};

template <class T, class Fn>
using ResultOf =
    typename std::conditional_t<takesFuture<T, Fn>, std::invoke_result<Fn&, QFuture<T>>,
                                Result<T, Fn>>::type;

template <class R, class Call>
void fulfil(QPromise<R>& promise, Call&& call) {
    try {
        if constexpr (std::is_void_v<R>) {
            call();
        } else {
            promise.addResult(call());
        }
    } catch (...) {
        promise.setException(std::current_exception());
    }
}

// Runs `fn` for the finished `done` into `promise`, as then() would.
template <class T, class Fn, class R>
void run(const QFuture<T>& done, Fn& fn, QPromise<R>& promise) {
    if constexpr (takesFuture<T, Fn>) {
        fulfil(promise, [&] { return fn(done); });
    } else {
        bool failed = false;
        try {
            QFuture<T>(done).waitForFinished();  // rethrows what the work threw
        } catch (...) {
            promise.setException(std::current_exception());
            failed = true;
        }
        if (failed) {
        } else if constexpr (std::is_void_v<T>) {
            if (done.isCanceled()) {
                promise.future().cancel();
            } else {
                fulfil(promise, [&] { return fn(); });
            }
        } else {
            if (done.isCanceled() || done.resultCount() == 0) {
                promise.future().cancel();
            } else {
                fulfil(promise, [&] { return fn(done.result()); });
            }
        }
    }
    promise.finish();
}

}  // namespace then_on_detail

// `future.then(context, fn)` for a context that can be destroyed while another thread finishes
// the future. Qt's own form looks at the context and posts to it from the finishing thread, so
// a context destroyed on its own thread at that moment can be sent an event after it is gone.
// Here a watcher owned by the context hears of the end on the context's thread; the future's
// lock orders that report against the watcher's removal.
//
// As with then(): `fn` takes the future itself, its value, or nothing (a QFuture<void>); a
// failed or cancelled future passes its exception or cancellation on to the returned future
// without calling a value-taking `fn`, and a future already finished is handled before this
// returns. `fn` runs on the context's thread, and never once the context is gone (the returned
// future is then cancelled). The returned future is finished on the context's thread, so what
// is chained to it there is safe too. Call on the context's thread.
template <class T, class Fn>
auto thenOn(QObject* context, QFuture<T> future, Fn fn)
    -> QFuture<then_on_detail::ResultOf<T, std::decay_t<Fn>>> {
    using R = then_on_detail::ResultOf<T, std::decay_t<Fn>>;
    Q_ASSERT(context != nullptr && context->thread() == QThread::currentThread());
    struct State {
        QPromise<R> promise;
        std::decay_t<Fn> fn;
    };
    auto state = std::make_shared<State>(State{QPromise<R>(), std::move(fn)});
    state->promise.start();
    QFuture<R> result = state->promise.future();
    if (future.isFinished()) {
        then_on_detail::run(future, state->fn, state->promise);
        return result;
    }
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, state] {
        watcher->deleteLater();
        then_on_detail::run(watcher->future(), state->fn, state->promise);
    });
    watcher->setFuture(std::move(future));
    return result;
}

}  // namespace corvanta::desktop
