/*
 * Gives a block of code access to the message rows of one open account database and reports
 * whether the block ran. A queued block is bound to the open its fence names, while an immediate
 * one takes whatever database is open now. Both ways end in `runOver`, which puts a handle-backed
 * `Open` on its own stack for the length of the call.
 */
#include "data/draft_rows.hpp"

#include <corvanta/storage_handle.hpp>
#include <utility>

#include "data/data_manager.hpp"
#include "data/database_queue.hpp"
#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

namespace {

// The rows over one handle, for as long as the block that was given them runs.
class HandleDraftRows final : public DraftRows::Open {
  public:
    explicit HandleDraftRows(const corvanta_core::StorageHandle& core) : core_(core) {}

    bool channelIsStored(const QUuid& channelId) override {
        return core_.get_channel(uuidLower(channelId).toStdString()).has_value();
    }
    std::expected<void, QString> writeMessage(const Message& row) override {
        if (auto written = core_.upsert_message(Conversions::coreMessage(row, std::nullopt));
            !written) {
            return std::unexpected(QString::fromStdString(written.error().display()));
        }
        return {};
    }
    std::optional<QString> deleteMessage(const QUuid& id) override {
        if (auto removed = core_.delete_message(uuidLower(id).toStdString()); !removed) {
            return QString::fromStdString(removed.error().display());
        }
        return std::nullopt;
    }

  private:
    // Borrowed: the shared pointer held by the caller of `runOver` keeps the handle alive until
    // the block returns.
    const corvanta_core::StorageHandle& core_;
};

// False means the block was never called; errors of single writes reach only the block, through
// the return values of `Open`.
bool runOver(const std::shared_ptr<corvanta_core::StorageHandle>& core,
             const std::function<void(DraftRows::Open&)>& block) {
    if (!core) {
        return false;
    }
    HandleDraftRows rows(*core);
    block(rows);
    return true;
}

}  // namespace

DraftRows::DraftRows(DatabaseQueue& queue, std::shared_ptr<LocalDataService> store)
    : queue_(&queue), store_(std::move(store)) {}

DraftRows DraftRows::over(DataManager& data) {
    return DraftRows(data.dbQueue(), data.sharedLocalDataService());
}

QFuture<bool> DraftRows::queueWithRowsOf(const AccountFence& fence,
                                         std::function<void(Open&)> block) {
    // The fence is resolved when the queue reaches this block, not when it is queued, so an
    // account switch in between is noticed. The store is captured as a shared pointer, so it
    // outlives this object if need be.
    return queue_->run([store = store_, fence, block = std::move(block)] {
        return runOver(fence.isSet() ? fence.lock(store.get()) : nullptr, block);
    });
}

bool DraftRows::withOpenRowsHere(const std::function<void(Open&)>& block) {
    return runOver(store_ ? store_->core() : nullptr, block);
}

}  // namespace corvanta::desktop
