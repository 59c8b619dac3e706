#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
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

template <class R>
void cancel(QPromise<R>& promise) {
    promise.future().cancel();
    promise.finish();
}

// Runs `fn` for the finished `done` into `promise`, as then() would: a cancelled future calls
// nothing; a failed one calls only a `fn` that takes the future, and else passes the failure on.
template <class T, class Fn, class R>
void run(const QFuture<T>& done, Fn& fn, QPromise<R>& promise) {
    std::exception_ptr failure;
    try {
        QFuture<T>(done).waitForFinished();  // rethrows what the work threw
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && done.isCanceled()) {
        cancel(promise);
        return;
    }
    if constexpr (takesFuture<T, Fn>) {
        fulfil(promise, [&] { return fn(done); });
    } else if (failure) {
        promise.setException(failure);
    } else if constexpr (std::is_void_v<T>) {
        fulfil(promise, [&] { return fn(); });
    } else if (done.resultCount() == 0) {
        cancel(promise);
        return;
    } else {
        fulfil(promise, [&] { return fn(done.result()); });
    }
    promise.finish();
}

// What a thenOn call leaves to run on the context's thread: `fn` for the finished future, or
// the cancellation passed on. Only this part depends on the future's and `fn`'s types; the
// watching below is the same for every call, so a call instantiates this small class alone.
class Pending {
  public:
    Pending() = default;
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    virtual ~Pending() = default;
    virtual void finished() = 0;
    virtual void cancelled() = 0;
};

template <class T, class Fn, class R>
class PendingCall final : public Pending {
  public:
    PendingCall(QFuture<T> future, Fn fn) : future_(std::move(future)), fn_(std::move(fn)) {
        promise_.start();
    }
    QFuture<R> result() { return promise_.future(); }
    void finished() override { run(future_, fn_, promise_); }
    void cancelled() override { cancel(promise_); }

  private:
    QFuture<T> future_;
    Fn fn_;
    QPromise<R> promise_;
};

// The watching of one call: a watcher owned by the context for an end on another thread, and
// a continuation for an end on the context's own thread. Both report on the context's thread;
// the first report counts. Gone with the watcher (so with the context), and with it the
// pending call, whose promise then ends cancelled.
struct Watch {
    std::shared_ptr<Pending> pending;
    QPointer<QObject> watcher;
    bool settled = false;

    void settle(bool cancelled) {
        if (!settled) {
            settled = true;
            if (cancelled) {
                pending->cancelled();
            } else {
                pending->finished();
            }
            if (watcher) {
                watcher->deleteLater();
            }
        }
    }

    // Called on the context's thread.
    static void start(QObject* context, QFuture<void> future, std::shared_ptr<Pending> pending) {
        auto state = std::make_shared<Watch>(Watch{std::move(pending), nullptr});
        if (future.isFinished()) {
            state->settle(false);
            return;
        }
        auto* watcher = new QFutureWatcher<void>(context);
        state->watcher = watcher;
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                         [state] { state->settle(false); });
        // Runs where the future finishes, and acts only when that is the context's thread;
        // elsewhere it touches nothing of the context's (the watcher reports instead). then()
        // skips a cancelled future, which onCanceled() then hears of.
        auto here = [weak = std::weak_ptr<Watch>(state), home = context->thread()] {
            return QThread::currentThread() == home ? weak.lock() : std::shared_ptr<Watch>();
        };
        future
            .then(QtFuture::Launch::Sync,
                  [here](const QFuture<void>&) {
                      if (const std::shared_ptr<Watch> s = here()) {
                          s->settle(false);
                      }
                  })
            .onCanceled([here] {
                if (const std::shared_ptr<Watch> s = here()) {
                    s->settle(true);
                }
            });
        watcher->setFuture(std::move(future));
    }
};

template <class R>
QFuture<R> cancelledFuture() {
    QPromise<R> none;
    none.start();
    cancel(none);
    return none.future();
}

}  // namespace then_on_detail

// `future.then(context, fn)` for a context that can be destroyed while another thread finishes
// the future. Qt's own form looks at the context and posts to it from the finishing thread, so
// a context destroyed on its own thread at that moment can be sent an event after it is gone.
// Here a watcher owned by the context hears of an end on another thread; the future's lock
// orders that report against the watcher's removal. An end on the context's own thread is
// handled at once, as Qt's form does.
//
// As with then(): `fn` takes the future itself, its value, or nothing (a QFuture<void>); a
// cancelled future calls nothing, and a failed one only a `fn` that takes the future (the
// returned future carries the cancellation or the failure on); a future already finished is
// handled before this returns; the future's one continuation is taken. `fn` runs on the
// context's thread, and never once the context is gone or for a null context (the returned
// future is then cancelled). Called off the context's thread, this is Qt's form.
template <class T, class Fn>
auto thenOn(QObject* context, QFuture<T> future, Fn fn)
    -> QFuture<then_on_detail::ResultOf<T, std::decay_t<Fn>>> {
    using R = then_on_detail::ResultOf<T, std::decay_t<Fn>>;
    if (context == nullptr) {
        return then_on_detail::cancelledFuture<R>();
    }
    if (context->thread() != QThread::currentThread()) {
        return future.then(context, std::move(fn));
    }
    auto call = std::make_shared<then_on_detail::PendingCall<T, std::decay_t<Fn>, R>>(
        future, std::move(fn));
    QFuture<R> result = call->result();
    then_on_detail::Watch::start(context, QFuture<void>(future), std::move(call));
    return result;
}

}  // namespace corvanta::desktop
