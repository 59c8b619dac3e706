#include "thread/detail/thread_detail_screens.hpp"

namespace corvanta::desktop {

ThreadDetailScreens::ThreadDetailScreens(Maker maker, QObject* parent)
    : QObject(parent), maker_(std::move(maker)) {}

ThreadDetailScreens::~ThreadDetailScreens() = default;

void ThreadDetailScreens::show(const MessageThread& thread) {
    if (current_ && current_->threadId() == thread.id) {
        current_->setThread(thread);
        return;
    }
    std::unique_ptr<ThreadDetailController> next = maker_();
    next->setThread(thread);
    replace(std::move(next));
}

void ThreadDetailScreens::clear() {
    if (current_) {
        replace(nullptr);
    }
}

void ThreadDetailScreens::replace(std::unique_ptr<ThreadDetailController> next) {
    // The screen still bound to the old one lets go of it first; it goes once the events
    // already posted have run.
    std::unique_ptr<ThreadDetailController> old = std::move(current_);
    current_ = std::move(next);
    emit currentChanged();
    if (old) {
        old.release()->deleteLater();
    }
}

}  // namespace corvanta::desktop

#include "moc_thread_detail_screens.cpp"
