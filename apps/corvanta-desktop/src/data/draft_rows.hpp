#pragma once

#include <QFuture>
#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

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

    // Queues `block` on the database queue with the rows of `fence`'s open; the future answers
    // whether it ran: false, and the block not run, when the fence is empty or another
    // database was opened since. The block holds what it captured until it has run.
    QFuture<bool> queueWithRowsOf(const AccountFence& fence, std::function<void(Open&)> block);
    // Runs `block` at once with the rows of the database open now; false, and the block not
    // run, while none is open. Only inside a block of the database queue.
    bool withOpenRowsHere(const std::function<void(Open&)>& block);

  private:
    DatabaseQueue* queue_;
    std::shared_ptr<LocalDataService> store_;
};

}  // namespace corvanta::desktop
