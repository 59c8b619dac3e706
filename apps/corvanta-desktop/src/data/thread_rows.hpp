#pragma once

#include <QFuture>
#include <memory>
#include <optional>

#include "models/instant.hpp"

namespace corvanta::desktop {

class DataManager;
class DatabaseQueue;
class LocalDataService;

// How many inbox conversations are snoozed and when the next one comes back.
struct InboxSnoozedSummary {
    qint64 count = 0;
    std::optional<Instant> nextWake;

    // Whether the strip shows: a count above 0 with a wake time.
    [[nodiscard]] bool isShown() const { return count > 0 && nextWake.has_value(); }

    friend bool operator==(const InboxSnoozedSummary&, const InboxSnoozedSummary&) = default;
};

// The stored conversations' reads beside the threads the data manager publishes: the snoozed
// conversations' summary. Each read is one block on the data layer's database queue.
class ThreadRows {
  public:
    // `store` may be null (nothing wired in): every read answers empty.
    ThreadRows(DatabaseQueue& queue, std::shared_ptr<LocalDataService> store);
    // Over the data manager's store, on its database queue.
    static std::shared_ptr<ThreadRows> over(DataManager& data);

    // Read in one core call over the whole account at `now`, giving way to the inbox's own
    // rows, which the screen waits for. The empty summary without an open database or when the
    // core fails; nothing is logged.
    QFuture<InboxSnoozedSummary> querySnoozedSummary(Instant now);

  private:
    DatabaseQueue& queue_;
    std::shared_ptr<LocalDataService> store_;
};

}  // namespace corvanta::desktop
