/*
 * Adapts the data layer's futures to the loaders that the popup's live queries call. Each loader
 * starts its calls, and whenEnded() waits for them without blocking and passes on a value or
 * nothing, which becomes an empty answer.
 */
#include "tray/tray_data.hpp"

#include <QFutureWatcher>
#include <functional>
#include <optional>

#include "data/data_manager.hpp"
#include "data/message_rows.hpp"

namespace corvanta::desktop {

namespace {

// Calls `done` on `context`'s thread once `future` has ended, with its value, or with nothing
// when it failed or was cancelled. A continuation of `then` would be skipped for those.
template <class T>
void whenEnded(const QFuture<T>& future, QObject* context,
               std::function<void(std::optional<T>)> done) {
    // Being a child of `context`, the watcher is destroyed with it, and `done` is then never
    // called.
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, done = std::move(done)] {
                         // Deferred, because the watcher is still emitting the signal that runs
                         // this code.
                         watcher->deleteLater();
                         const QFuture<T> ended = watcher->future();
                         std::optional<T> value;
                         // result() would rethrow a failed call's exception and needs a result to
                         // exist, so both are checked first.
                         if (!ended.isCanceled() && ended.resultCount() > 0) {
                             value = ended.result();
                         }
                         done(std::move(value));
                     });
    // Set after connecting, so that a future that has already ended is still reported.
    watcher->setFuture(future);
}

}  // namespace

void deliverTrayInbox(const QFuture<qint64>& count, const QFuture<QList<MessageThread>>& threads,
                      QObject* context, LiveQuery<TrayInboxSnapshot>::Deliver deliver) {
    // The waits are nested but both calls are already running, so this takes as long as the slower
    // one. If the count fails and three threads arrive, the delivery is 0 with those three.
    whenEnded<qint64>(
        count, context, [threads, context, deliver = std::move(deliver)](std::optional<qint64> n) {
            whenEnded<QList<MessageThread>>(
                threads, context, [n, deliver](std::optional<QList<MessageThread>> list) {
                    deliver({n.value_or(0), std::move(list).value_or(QList<MessageThread>{})});
                });
        });
}

LiveQuery<QList<Activity>>::Loader trayActivitiesLoader(DataManager& data, QObject* context) {
    // Holds `data` by reference and runs on each load, so the manager must outlive the query that
    // keeps this loader.
    return [&data, context](LiveQuery<QList<Activity>>::Deliver deliver) {
        whenEnded<QList<Activity>>(
            data.queryActivities(), context,
            [deliver = std::move(deliver)](std::optional<QList<Activity>> list) {
                deliver(std::move(list).value_or(QList<Activity>{}));
            });
    };
}

LiveQuery<TrayInboxSnapshot>::Loader trayInboxLoader(ThreadRows& rows, MessageRows& messages,
                                                     QObject* context) {
    return [&rows, &messages, context](LiveQuery<TrayInboxSnapshot>::Deliver deliver) {
        ThreadsQueryScope scope;
        scope.unreadOnly = true;
        scope.limit = TrayPopup::kMaxThreads;
        // Both queued at once; the pair is handed over when both have ended.
        const QFuture<QList<MessageThread>> threads = rows.queryInboxThreads(scope, true);
        // A query of its own, not the size of the list, so the count can exceed the limit set
        // above.
        const QFuture<qint64> count =
            messages.queryUnreadMessageCount(std::nullopt, Message::Status::pending);
        deliverTrayInbox(count, threads, context, std::move(deliver));
    };
}

}  // namespace corvanta::desktop
