#pragma once

// The two values the inbox shares with its background loaders, each under its own lock. The
// two locks are never held together: a loader reads the page limit, releases it, then asks
// the scope.

#include <QString>
#include <QUuid>
#include <mutex>
#include <optional>

#include "models/message_filter.hpp"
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

}  // namespace corvanta::desktop
