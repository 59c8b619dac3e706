#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <functional>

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

}  // namespace corvanta::desktop
