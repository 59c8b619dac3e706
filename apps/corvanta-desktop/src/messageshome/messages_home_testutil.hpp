#pragma once

// A fake of the lists and counts the messages home shows.

#include <QCoreApplication>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPromise>
#include <algorithm>
#include <memory>

#include "messageshome/messages_home_controller.hpp"

namespace corvanta::desktop::testing {

// `channelList`, `connectionList`, the outbox count `outbox` and the unread counts of `unread`
// (0 for a channel not in it), each count answered on a later turn of the event loop unless
// `unreadAtOnce`, so that overlapping reads would show. A channel's catalogue in `catalogs` is
// answered at once; any other read waits in `catalogReads` until `answerCatalog`.
class FakeMessagesHomeSources final : public MessagesHomeSources {
  public:
    using Result = MessageLabelCatalogModel::Result;
    struct CatalogRead {
        QUuid channelId;
        std::shared_ptr<QPromise<Result>> promise;
    };

    QList<Channel> channelList;
    QList<Connection> connectionList;
    QHash<QUuid, qint64> unread;
    bool unreadAtOnce = false;
    qint64 outbox = 0;
    QHash<QUuid, Result> catalogs;
    // The unread reads in the order asked, and how many were under way at most at once.
    QList<QUuid> unreadAsked;
    int unreadMaxInFlight = 0;
    QList<CatalogRead> catalogReads;

    QList<Channel> channels() override { return channelList; }
    QList<Connection> connections() override { return connectionList; }
    QFuture<qint64> unreadCount(const QUuid& channelId) override {
        unreadAsked.append(channelId);
        const qint64 n = unread.value(channelId, 0);
        if (unreadAtOnce) {
            return QtFuture::makeReadyFuture(n);
        }
        ++unreadInFlight_;
        unreadMaxInFlight = std::max(unreadMaxInFlight, unreadInFlight_);
        auto p = std::make_shared<QPromise<qint64>>();
        p->start();
        QMetaObject::invokeMethod(
            qApp,
            [this, p, n] {
                --unreadInFlight_;
                p->addResult(n);
                p->finish();
            },
            Qt::QueuedConnection);
        return p->future();
    }
    QFuture<qint64> outboxCount() override { return QtFuture::makeReadyFuture(outbox); }
    QFuture<Result> labelCatalog(const QUuid& channelId) override {
        if (catalogs.contains(channelId)) {
            return QtFuture::makeReadyFuture(catalogs.value(channelId));
        }
        auto p = std::make_shared<QPromise<Result>>();
        p->start();
        catalogReads.append({channelId, p});
        return p->future();
    }

    // Answers the held catalogue read `index` and lets the answer arrive.
    void answerCatalog(qsizetype index, Result result) {
        catalogReads[index].promise->addResult(std::move(result));
        catalogReads[index].promise->finish();
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
        }
    }

  private:
    int unreadInFlight_ = 0;
};

}  // namespace corvanta::desktop::testing
