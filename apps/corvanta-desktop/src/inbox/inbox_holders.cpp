/*
 * Guards the inbox's page limit and query scope with a mutex each, and holds an early first page
 * until the list asks for it. For that page, send() or sendAhead() creates a shared slot that
 * answer() and take() both work on: whichever comes first leaves its half there, the rows or the
 * receiver, and the other completes the delivery.
 */
#include "inbox/inbox_holders.hpp"

#include <utility>

#include "inbox/future_delivery.hpp"

namespace corvanta::desktop {

qint64 InboxPageLimit::read() const {
    std::lock_guard guard(lock_);
    return stored_;
}

void InboxPageLimit::reset() {
    std::lock_guard guard(lock_);
    stored_ = kPageSize;
}

void InboxPageLimit::raiseByOnePage() {
    // read() takes the lock itself and std::mutex is not recursive, so it must finish before the
    // guard below; 100 becomes 200.
    const qint64 current = read();
    std::lock_guard guard(lock_);
    stored_ = current + kPageSize;
}

InboxThreadDatabaseScope::InboxThreadDatabaseScope(const MessageFilter& filter) {
    const ThreadsQueryScope scope = ThreadsQueryScope::forFilter(filter, InboxPageLimit::kPageSize);
    channelId_ = scope.channelId;
    labelExternalId_ = scope.labelExternalId;
}

bool InboxThreadDatabaseScope::update(const ThreadsQueryScope& scope) {
    std::lock_guard guard(lock_);
    // Compared before the overwrite, and under one lock with it, so a reader never gets the
    // channel of one scope with the label of another.
    const bool changed = channelId_ != scope.channelId || labelExternalId_ != scope.labelExternalId;
    channelId_ = scope.channelId;
    labelExternalId_ = scope.labelExternalId;
    return changed;
}

ThreadsQueryScope InboxThreadDatabaseScope::threadsScope(qint64 limit) const {
    std::lock_guard guard(lock_);
    ThreadsQueryScope scope;
    scope.channelId = channelId_;
    scope.labelExternalId = labelExternalId_;
    scope.limit = limit;
    return scope;
}

InboxEarlyFirstPage::InboxEarlyFirstPage(ChangeCenter& center, const QString& notification)
    : center_(center) {
    token_ = center_.observe(notification,
                             [stale = stale_](const ChangeNotification&) { stale->store(true); });
}

InboxEarlyFirstPage::~InboxEarlyFirstPage() {
    stopWatching();
}

void InboxEarlyFirstPage::stopWatching() {
    // Zero means not watching, which lets the destructor call this again after take().
    if (token_ != 0) {
        center_.remove(token_);
        token_ = 0;
    }
}

void InboxEarlyFirstPage::send(const ThreadsQueryScope& scope, const Query& query) {
    if (scope_ || taken_) {
        return;
    }
    scope_ = scope;
    // Made before the query runs, because an answer given inside the call needs a slot to land in.
    answer_ = std::make_shared<Answer>();
    query(scope, [weak = std::weak_ptr(answer_)](QList<MessageThread> threads) {
        answer(weak, std::move(threads));
    });
}

void InboxEarlyFirstPage::sendAhead(const ThreadsQueryScope& scope,
                                    QFuture<QList<MessageThread>> ahead, QObject* context) {
    if (scope_ || taken_) {
        return;
    }
    scope_ = scope;
    answer_ = std::make_shared<Answer>();
    // This copy shares the read's state and lets take() look at the result without waiting for the
    // delivery.
    ahead_ = ahead;
    deliverOn(context, std::move(ahead),
              std::function<void(QList<MessageThread>)>(
                  [weak = std::weak_ptr(answer_)](QList<MessageThread> threads) {
                      answer(weak, std::move(threads));
                  }));
}

void InboxEarlyFirstPage::answer(const std::weak_ptr<Answer>& weak, QList<MessageThread> threads) {
    const std::shared_ptr<Answer> slot = weak.lock();
    if (!slot) {
        return;
    }
    if (slot->deliver) {
        // Moved out first: the receiver may let go of this object.
        const Deliver deliver = std::move(slot->deliver);
        slot->deliver = nullptr;
        deliver(std::move(threads));
    } else {
        slot->threads = std::move(threads);
    }
}

bool InboxEarlyFirstPage::answers(const ThreadsQueryScope& scope) const {
    return !taken_ && scope_ && *scope_ == scope && !stale_->load();
}

void InboxEarlyFirstPage::take(Deliver deliver) {
    taken_ = true;
    stopWatching();
    // Kept until the answer comes: the query's callback holds it only weakly.
    if (!answer_) {
        return;
    }
    // A read that has finished is taken now; its queued delivery then finds no answer to fill.
    const QFuture<QList<MessageThread>> ahead = std::exchange(ahead_, {});
    // A cancelled read also counts as finished but may hold no result, hence the count check
    // before result().
    if (!answer_->threads && ahead.isValid() && ahead.isFinished() && ahead.resultCount() > 0) {
        answer_->threads = ahead.result();
    }
    if (answer_->threads) {
        QList<MessageThread> threads = std::move(*answer_->threads);
        // Let go before the call, since `deliver` may destroy this object.
        answer_.reset();
        deliver(std::move(threads));
    } else {
        answer_->deliver = std::move(deliver);
    }
}

}  // namespace corvanta::desktop
