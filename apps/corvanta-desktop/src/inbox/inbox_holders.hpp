#pragma once

// The two values the inbox shares with its background loaders, each under its own lock. The
// two locks are never held together: a loader reads the page limit, releases it, then asks
// the scope. And the first page's answer, asked for before the screen is built.

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "live/change_center.hpp"
#include "models/message_filter.hpp"
#include "models/message_thread.hpp"
#include "models/query_scopes.hpp"

namespace corvanta::desktop {

// The row limit of the thread and trash queries: 100 at first, raised a page at a time.
class InboxPageLimit {
  public:
    static constexpr qint64 kPageSize = 100;

    [[nodiscard]] qint64 read() const;
    void reset();
    // The main thread is the only writer.
    void raiseByOnePage();

  private:
    mutable std::mutex lock_;
    qint64 stored_ = kPageSize;
};

// The channel and label the thread query is narrowed to; both always from one filter.
class InboxThreadDatabaseScope {
  public:
    explicit InboxThreadDatabaseScope(const MessageFilter& filter);

    // Stores the scope's channel and label; true when they differ from the stored pair.
    bool update(const ThreadsQueryScope& scope);
    // The stored pair with `limit`; every other field absent.
    [[nodiscard]] ThreadsQueryScope threadsScope(qint64 limit) const;

  private:
    mutable std::mutex lock_;
    std::optional<QUuid> channelId_;
    std::optional<QString> labelExternalId_;
};

// The first page's thread query, sent before the screen that shows it is built, so that the
// query runs while the screen is made; the thread list's first load takes its answer. A
// change of the messages posted after it was sent makes the answer stale: the first load then
// queries again. Sent, taken and answered on one thread; the change may be posted on any.
class InboxEarlyFirstPage {
  public:
    using Deliver = std::function<void(QList<MessageThread>)>;
    using Query = std::function<void(const ThreadsQueryScope&, Deliver)>;

    // Watches `notification` in `center` from now until the answer is taken.
    InboxEarlyFirstPage(ChangeCenter& center, const QString& notification);
    ~InboxEarlyFirstPage();
    InboxEarlyFirstPage(const InboxEarlyFirstPage&) = delete;
    InboxEarlyFirstPage& operator=(const InboxEarlyFirstPage&) = delete;

    // Sends the query of `scope` through `query`, once; the answer may come in the call.
    void send(const ThreadsQueryScope& scope, const Query& query);
    // As send(), the answer read from `ahead`: it comes on `context`'s thread, or already in
    // take() when the read has finished by then.
    void sendAhead(const ThreadsQueryScope& scope, QFuture<QList<MessageThread>> ahead,
                   QObject* context);
    // True when an answer for `scope` is sent for, not yet taken, and no change came since.
    [[nodiscard]] bool answers(const ThreadsQueryScope& scope) const;
    // Hands the answer to `deliver`, now or when it comes; only after answers() said true. Any
    // later call of answers() is false.
    void take(Deliver deliver);

  private:
    struct Answer {
        std::optional<QList<MessageThread>> threads;
        Deliver deliver;
    };
    void stopWatching();
    static void answer(const std::weak_ptr<Answer>& weak, QList<MessageThread> threads);

    ChangeCenter& center_;
    ChangeCenter::Token token_ = 0;
    std::shared_ptr<std::atomic<bool>> stale_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Answer> answer_;
    QFuture<QList<MessageThread>> ahead_;
    std::optional<ThreadsQueryScope> scope_;
    bool taken_ = false;
};

}  // namespace corvanta::desktop
