#include "inbox/data_manager_inbox_source.hpp"

#include <QFuture>

namespace corvanta::desktop {

namespace {

template <class T>
void deliverOn(QObject* context, QFuture<T> future, std::function<void(T)> done) {
    future.then(context, [done = std::move(done)](T value) { done(std::move(value)); });
}

}  // namespace

DataManagerInboxSource::DataManagerInboxSource(DataManager* manager) : manager_(manager) {}

void DataManagerInboxSource::queryInboxThreads(const ThreadsQueryScope& scope,
                                               std::function<void(QList<MessageThread>)> done) {
    if (!manager_) {
        done({});
        return;
    }
    deliverOn(&context_, manager_->queryInboxThreads(scope, false), std::move(done));
}

void DataManagerInboxSource::queryMessages(const MessagesQueryScope& scope,
                                           std::function<void(QList<Message>)> done) {
    if (!manager_) {
        done({});
        return;
    }
    deliverOn(&context_, manager_->queryMessages(scope), std::move(done));
}

void DataManagerInboxSource::queryInboxHeaderCounts(std::function<void(InboxThreadCounts)> done) {
    if (!manager_) {
        done({});
        return;
    }
    deliverOn(&context_, manager_->queryInboxHeaderCounts(), std::move(done));
}

void DataManagerInboxSource::channels(std::function<void(QList<Channel>)> done) {
    done(manager_ ? manager_->channels() : QList<Channel>{});
}

void DataManagerInboxSource::connections(std::function<void(QList<Connection>)> done) {
    done(manager_ ? manager_->connections() : QList<Connection>{});
}

}  // namespace corvanta::desktop
