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
        QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(job));
    });
}

void SearchQueue::stop() {
    if (!thread_.isRunning()) {
        return;
    }
    thread_.quit();
    thread_.wait();
}

}  // namespace corvanta::desktop
