#include "ai/search/search_queue.hpp"

#include <QTimer>

namespace corvanta::desktop {

SearchQueue::SearchQueue(const QString& name) : context_(new QObject) {
    thread_.setObjectName(name);
    context_->moveToThread(&thread_);
    thread_.start(QThread::LowPriority);
}

SearchQueue::~SearchQueue() {
    stop();
    // The thread has ended: the context and the jobs still posted to it go here.
    delete context_;
}

void SearchQueue::post(std::function<void()> job) {
    QMetaObject::invokeMethod(context_, std::move(job), Qt::QueuedConnection);
}

void SearchQueue::postAfter(std::chrono::milliseconds delay, std::function<void()> job) {
    if (delay <= std::chrono::milliseconds::zero()) {
        post(std::move(job));
        return;
    }
    QObject* context = context_;
    post([context, delay, job = std::move(job)]() mutable {
        // A child of the context, so that `stop` ends it on this thread.
        auto* timer = new QTimer(context);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, context, [timer, job = std::move(job)] {
            timer->deleteLater();
            job();
        });
        timer->start(delay);
    });
}

void SearchQueue::stop() {
    if (!thread_.isRunning()) {
        return;
    }
    // Timers must stop on their own thread: the context's children (the queue's timers) go
    // there before the thread ends.
    QObject* context = context_;
    QMetaObject::invokeMethod(
        context,
        [context] {
            const auto children = context->children();
            qDeleteAll(children);
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

}  // namespace corvanta::desktop
