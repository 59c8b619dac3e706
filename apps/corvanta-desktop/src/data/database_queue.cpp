#include "data/database_queue.hpp"

namespace corvanta::desktop {

DatabaseQueue::DatabaseQueue(const QString& name) {
    thread_.reset(QThread::create([this] { drain(); }));
    thread_->setObjectName(name);
    thread_->start();
}

DatabaseQueue::~DatabaseQueue() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_->wait();
}

bool DatabaseQueue::isCurrent() const {
    return QThread::currentThread() == thread_.get();
}

bool DatabaseQueue::isIdle() {
    const std::lock_guard lock(mutex_);
    return blocks_.empty() && !running_;
}

void DatabaseQueue::enqueue(std::move_only_function<void()> block) {
    {
        const std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
    }
    wake_.notify_one();
}

void DatabaseQueue::drain() {
    for (;;) {
        std::move_only_function<void()> block;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !blocks_.empty(); });
            if (blocks_.empty()) {
                return;  // stopping, and nothing left to run
            }
            block = std::move(blocks_.front());
            blocks_.pop_front();
            running_ = true;
        }
        // Outside the lock, so a block may queue further blocks.
        block();
        block = nullptr;
        const std::lock_guard lock(mutex_);
        running_ = false;
    }
}

}  // namespace corvanta::desktop
