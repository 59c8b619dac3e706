#pragma once

#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>

#include "data/account_fence.hpp"
#include "models/message.hpp"

namespace corvanta::desktop {

class DataManager;
class DatabaseQueue;
class LocalDataService;

// The rows the compose window's drafts are kept in: draft message rows of an open account,
// written only for a channel stored in that account's database.
class DraftRows {
  public:
    // The rows of one open account database; valid only inside the block given them.
    class Open {
      public:
        virtual ~Open() = default;

        // Whether the channel's row is stored in this account's database.
        virtual bool channelIsStored(const QUuid& channelId) = 0;
        // Writes the message row; the core's error text when it failed.
        virtual std::expected<void, QString> writeMessage(const Message& row) = 0;
        // Deletes the message row; the core's error text when it failed.
        virtual std::optional<QString> deleteMessage(const QUuid& id) = 0;
    };

    // `store` may be null (nothing wired in): no block runs.
    DraftRows(DatabaseQueue& queue, std::shared_ptr<LocalDataService> store);
    // Over the data manager's store, on its database queue.
    static DraftRows over(DataManager& data);

    // Runs `block` on the database queue with the rows of `fence`'s open and returns when it
    // has run; false, and the block not run, when the fence is empty or another database was
    // opened since. Not from a block of the queue. The wait is the caller's (`caller`), as
    // DatabaseQueue::runSync records it.
    bool withRowsOf(const AccountFence& fence, const std::function<void(Open&)>& block,
                    std::source_location caller = std::source_location::current());
    // Runs `block` at once with the rows of the database open now; false, and the block not
    // run, while none is open. Only inside a block of the database queue.
    bool withOpenRowsHere(const std::function<void(Open&)>& block);

  private:
    DatabaseQueue* queue_;
    std::shared_ptr<LocalDataService> store_;
};

}  // namespace corvanta::desktop
