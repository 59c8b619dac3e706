/*
 * Gives the action queue access to the local store in blocks that run on the database queue. A
 * caller passes a block to withOpenRows, which goes through the access function, checks that the
 * store is connected and lends the block a thin adapter over it. The adapter forwards to the store
 * and keeps no state, so everything done in one block sees the same open store.
 */
#include "data/store_action_queue_rows.hpp"

#include <utility>

#include "data/data_manager.hpp"
#include "data/database_queue.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

namespace {

class StoreOpenRows final : public ActionQueueRows::Open {
  public:
    explicit StoreOpenRows(LocalDataService& store) : store_(store) {}

    [[nodiscard]] std::optional<QUuid> accountUserId() const override {
        return store_.currentUserId();
    }
    bool insertAction(const Action& action) override { return store_.insertAction(action); }
    bool ensureBackgroundAction(const Action& action) override {
        return store_.ensureBackgroundAction(action);
    }
    // The store reports only success or not, plus a flag for a full storage. The flag is looked at
    // only after a failure, so a successful request is never reported as full.
    SyncRequest requestSyncChannel(const QUuid& channelId, const std::optional<QUuid>& connectionId,
                                   const QString& capability,
                                   const std::optional<QString>& changeType) override {
        bool full = false;
        if (store_.requestSyncChannel(channelId, connectionId, capability, changeType, &full)) {
            return SyncRequest::requested;
        }
        return full ? SyncRequest::storageFull : SyncRequest::failed;
    }
    DurableActionQueueLookup lookupAction(const QUuid& id) override {
        return store_.lookupAction(id);
    }
    std::optional<QString> actionLastError(const QUuid& id) override {
        return store_.actionLastError(id);
    }
    qint64 pendingUserActionCount() override { return store_.pendingUserActionCount(); }
    qint64 providerSyncChannelCount() override { return store_.providerSyncChannelCount(); }
    std::optional<Instant> nextScheduledActionDate() override {
        return store_.nextScheduledActionDate();
    }
    QList<corvanta_core::ActionQueueEntry> failedUserActions() override {
        return store_.failedUserActions();
    }
    QList<corvanta_core::ActionQueueEntry> completedSendReceipts() override {
        return store_.completedSendReceipts();
    }
    int retryFailedUserActions() override { return store_.retryFailedUserActions(); }
    int discardFailedUserActions() override { return store_.discardFailedUserActions(); }
    void discardFailedUserAction(const QString& id) override { store_.discardFailedUserAction(id); }
    void resetProcessingActions() override { store_.resetProcessingActions(); }
    void repairPendingSweepThreads() override { store_.repairPendingSweepThreads(); }
    int cleanupOldFailedActions(int olderThanDays) override {
        return store_.cleanupOldFailedActions(olderThanDays);
    }

  private:
    LocalDataService& store_;
};

}  // namespace

StoreActionQueueRows::StoreActionQueueRows(Access access) : access_(std::move(access)) {}

// The function keeps a reference to the data manager, which must therefore outlive the returned
// rows.
std::shared_ptr<ActionQueueRows> StoreActionQueueRows::over(DataManager& data) {
    return std::make_shared<StoreActionQueueRows>(
        [&data](const std::function<void(LocalDataService*)>& block) {
            // The action queue asks from its own thread; the GUI thread never waits here.
            Q_ASSERT_X(!onGuiThread(), "StoreActionQueueRows",
                       "the action queue's rows are read on the GUI thread");
            // Fetched on the calling thread before the hop to the queue; it may be null, which
            // withOpenRows checks.
            LocalDataService* service = data.localDataService();
            // Capturing the block by reference works because runSync returns only after it has
            // run.
            data.dbQueue().runSync([&block, service] { block(service); });
        });
}

// True means that the block ran, not that its calls succeeded. Without an access function, a store
// or a connection the block is skipped and the answer is false.
bool StoreActionQueueRows::withOpenRows(const std::function<void(Open&)>& block) {
    if (!access_) {
        return false;
    }
    bool ran = false;
    access_([&](LocalDataService* store) {
        // Checked inside the access call, so under the queue the check and the block belong to one
        // piece of work.
        if (store != nullptr && store->isConnected()) {
            // Lives only for this call; a block must not keep the reference it is given.
            StoreOpenRows rows(*store);
            block(rows);
            ran = true;
        }
    });
    return ran;
}

}  // namespace corvanta::desktop
