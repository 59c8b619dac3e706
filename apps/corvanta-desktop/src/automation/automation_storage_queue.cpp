/*
 * Runs storage blocks on one worker thread that sleeps on `wake_` until there is an entry or a
 * stop. `enqueue`, `cancelPending` and `loop` share `entries_` and `stopping_` under `mutex_`, yet
 * `run` and `drop` are called with the mutex released, so a long block doesn't hold up callers.
 */
#include "automation/automation_storage_queue.hpp"

namespace corvanta::desktop {

AutomationStorageQueue::AutomationStorageQueue(const QString& name) {
    thread_.reset(QThread::create([this] { loop(); }));
    // Linux keeps at most 15 bytes of a thread name.
    thread_->setObjectName(name.left(15));
    thread_->start();
}

AutomationStorageQueue::~AutomationStorageQueue() {
    cancelPending();
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_->wait();
}

void AutomationStorageQueue::enqueue(Entry entry) {
    {
        const std::lock_guard lock(mutex_);
        // Once `stopping_` is set the entry is dropped instead, so its future still finishes.
        if (!stopping_) {
            entries_.push_back(std::move(entry));
            wake_.notify_one();
            return;
        }
    }
    entry.drop();
}

void AutomationStorageQueue::cancelPending() {
    std::deque<Entry> dropped;
    {
        const std::lock_guard lock(mutex_);
        dropped.swap(entries_);
    }
    for (Entry& entry : dropped) {
        entry.drop();
    }
}

std::size_t AutomationStorageQueue::pending() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

void AutomationStorageQueue::loop() {
    for (;;) {
        Entry entry;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !entries_.empty(); });
            // Waking with an empty deque means `stopping_` is set; entries still present at a stop
            // run first.
            if (entries_.empty()) {
                return;
            }
            entry = std::move(entries_.front());
            entries_.pop_front();
        }
        entry.run();
    }
}

}  // namespace corvanta::desktop
