#pragma once

#include <QFuture>
#include <QObject>
#include <functional>

#include "data/deliver_when_done.hpp"

namespace corvanta::desktop {

// Hands the future's value to `done` on the context's thread; nothing once the context is gone.
template <class T>
void deliverOn(QObject* context, QFuture<T> future, std::function<void(T)> done) {
    thenOn(context, future, [done = std::move(done)](T value) { done(std::move(value)); });
}

}  // namespace corvanta::desktop
