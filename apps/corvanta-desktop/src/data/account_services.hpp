#pragma once

#include <QFuture>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

#include "corvanta/storage_handle.hpp"

namespace corvanta::desktop {

class DataManager;

// The account-bound state that forgets the account whenever it changes: on each connect and at
// sign-out, reset in the order of the methods. Called on the data manager's thread.
class AccountBoundState {
  public:
    virtual ~AccountBoundState() = default;
    virtual void resetAssistDeck() = 0;
    virtual void resetWeeklyReview() = 0;
    virtual void resetCommitmentScan() = 0;
    virtual void resetSavedViews() = 0;
    virtual void resetMessageUndo() = 0;
};

// The services around the open account that the data manager's lifecycle starts, stops or asks,
// in the fixed order of their sections. Every method is called on the data manager's thread (the
// GUI thread) except `migrateLegacyDrafts`, which runs inside a database-queue block. A method
// returning a future is awaited: the next step starts when the future has finished (an empty
// future counts as finished).
class AccountServices {
  public:
    virtual ~AccountServices() = default;
    // ---- credentials
    // The user id of the stored credentials, read under the credentials lock.
    [[nodiscard]] virtual std::optional<QUuid> storedUserId() = 0;

    // ---- after each successful open, inside the opening block on the database queue
    // Moves the drafts kept in the user settings into the account database; synchronous.
    virtual void migrateLegacyDrafts() = 0;

    // ---- once the data manager holds the database just opened as its account
    // Starts the MCP server if the user enabled it. Its storage is the manager's open account,
    // which the GUI thread reads from then on without waiting for the database queue.
    virtual void startMcpServer() = 0;

    // ---- action queue
    // Removes old failed actions, repairs pending sweeps and republishes the queue status.
    virtual QFuture<void> cleanUpOldFailedActions() = 0;

    // ---- started over an open database, in this order
    virtual void attachSearch(std::shared_ptr<corvanta_core::StorageHandle> storage) = 0;
    virtual void startMeetingReminders(DataManager& manager) = 0;
    virtual void startMatchScan() = 0;
    // The desktop index's reference to the data manager; null clears it.
    virtual void setDesktopIndexDataManager(DataManager* manager) = 0;
    // The user setting "spotlight.indexing.enabled".
    [[nodiscard]] virtual bool desktopIndexingEnabled() = 0;
    virtual void desktopIndexStartObserving() = 0;
    virtual void desktopIndexScheduleReindex() = 0;
    virtual void startHealthMonitor() = 0;

    // ---- stopped at sign-out, in this order
    virtual void stopAutomation() = 0;
    virtual void stopMatchScan() = 0;
    virtual void desktopIndexStop() = 0;
    // Wipes the account master key and its purpose keys from memory, so that the engines of
    // the next account never get this one's keys.
    virtual void clearEncryptionKeys() = 0;
    // Removes the indexed items of the application; started, not awaited.
    virtual QFuture<void> desktopIndexClear() = 0;

    // ---- the other holders of the open storage handle, stopped before the account's files
    // are removed; each is awaited and must have let go of the handle when its future finishes.
    // The provider sync engine's `stop` returns at once; its `wait_stopped`, which can take as
    // long as a provider request, runs off the GUI thread and finishes the future.
    virtual QFuture<void> stopSyncEngines() = 0;
    virtual QFuture<void> detachSearch() = 0;
    virtual QFuture<void> stopMcpServer() = 0;
    // After a reset reopened the database: the services stopped for it (sync engines,
    // automation) start again over the new one.
    virtual void resumeAfterReset() = 0;

    // ---- configuration
    // Sets the last sync timestamp and the last change-set version to 0, each persisted.
    virtual void resetSyncCursors() = 0;
};

// Where the entity tag of a completed provider write-back of a contact is recorded, on the
// contact's link to the channel. Called on the data manager's thread.
class ContactWriteBack {
  public:
    virtual ~ContactWriteBack() = default;
    virtual void applyWriteBackResult(const QUuid& contactId, const QUuid& channelId,
                                      const std::optional<QString>& etag) = 0;
};

// What the data manager's account lifecycle is attached to, once the areas that own these exist.
struct AccountLifecycleServices {
    AccountServices& services;
    AccountBoundState& state;
    ContactWriteBack& writeBack;
};

}  // namespace corvanta::desktop
