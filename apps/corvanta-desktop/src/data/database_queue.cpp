/*
 * Runs queued blocks one at a time on a single thread of the queue's own, and keeps a process-wide
 * record of long GUI-thread waits. Callers put blocks into one of two deques under the mutex; the
 * drain loop takes from their fronts and runs each block unlocked. The wait record has its own
 * mutex and is compiled to do nothing outside the sanitizer build.
 */
#include "data/database_queue.hpp"

#include <QCoreApplication>
#include <QDebug>

// The sanitizer build is the test build.
#if defined(__SANITIZE_ADDRESS__)
#define CORVANTA_KEEP_GUI_WAITS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANTA_KEEP_GUI_WAITS 1
#endif
#endif

namespace corvanta::desktop {

namespace {

struct LongWaits {
    std::mutex mutex;
    std::vector<LongGuiThreadWait> kept;
};

LongWaits& longWaits() {
    static LongWaits waits;
    return waits;
}

}  // namespace

bool keepsLongGuiThreadWaits() {
#ifdef CORVANTA_KEEP_GUI_WAITS
    return true;
#else
    return false;
#endif
}

bool onGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// Doesn't check which thread it is on, so the caller decides that the wait counts. A wait of
// exactly the limit is dropped.
void noteGuiThreadWait(const QString& what, std::chrono::steady_clock::time_point began) {
    if (!keepsLongGuiThreadWaits()) {
        return;
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
    if (took <= kLongGuiThreadWait) {
        return;
    }
    qWarning().noquote().nospace() << "[GuiThread] waited " << took.count() << " ms on " << what;
    LongWaits& waits = longWaits();
    const std::lock_guard lock(waits.mutex);
    waits.kept.push_back({what, took});
}

std::vector<LongGuiThreadWait> takeLongGuiThreadWaits() {
    LongWaits& waits = longWaits();
    const std::lock_guard lock(waits.mutex);
    // Leaves the list empty, so each wait is handed out once.
    return std::exchange(waits.kept, {});
}

DatabaseQueue::DatabaseQueue(const QString& name) {
    thread_.reset(QThread::create([this] { drain(); }));
    thread_->setObjectName(name);
    thread_->start();
}

// Blocks still queued are run, not dropped: the drain loop returns only when both deques are
// empty, and this waits for it.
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
    return blocks_.empty() && givingWay_.empty() && !running_;
}

std::uint64_t DatabaseQueue::queuedSoFar() {
    const std::lock_guard lock(mutex_);
    return queuedSoFar_;
}

void DatabaseQueue::enqueue(std::move_only_function<void()> block, Turn turn) {
    {
        const std::lock_guard lock(mutex_);
        // Numbered under the lock, so turns rise within each deque and comparing the two fronts is
        // enough to order them.
        Queued queued{std::move(block), ++queuedSoFar_, std::chrono::steady_clock::now()};
        (turn == Turn::givingWay ? givingWay_ : blocks_).push_back(std::move(queued));
    }
    wake_.notify_one();
}

void DatabaseQueue::drain() {
    for (;;) {
        std::move_only_function<void()> block;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock,
                       [this] { return stopping_ || !blocks_.empty() || !givingWay_.empty(); });
            if (blocks_.empty() && givingWay_.empty()) {
                return;  // stopping, and nothing left to run
            }
            // A block giving way runs after every block queued before it, and before those
            // queued after it once it has waited long enough.
            const bool giveWay =
                !givingWay_.empty() &&
                (blocks_.empty() ||
                 (blocks_.front().turn > givingWay_.front().turn &&
                  std::chrono::steady_clock::now() - givingWay_.front().queued >= kGiveWayAtMost));
            // With turn 3 giving way and turn 5 in the ordinary deque, 5 runs first until 3 has
            // waited kGiveWayAtMost; an ordinary turn 2 would go first however long 3 had waited.
            std::deque<Queued>& from = giveWay ? givingWay_ : blocks_;
            block = std::move(from.front().block);
            from.pop_front();
            // Set under the same lock as the pop, so isIdle() can't see the block as neither
            // queued nor running.
            running_ = true;
        }
        // Outside the lock, so a block may queue further blocks.
        block();
        // Destroys the block's captures while unlocked and before the queue can report itself
        // idle.
        block = nullptr;
        const std::lock_guard lock(mutex_);
        running_ = false;
    }
}

}  // namespace corvanta::desktop
