#pragma once

#include <QFuture>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "corvanta/storage_handle.hpp"

namespace corvanta::desktop {

class DataManager;

// The services around the open account that the data manager's lifecycle starts, stops, resets
// or asks, one entry each. The data manager calls them in a fixed order; an empty entry is
// skipped. Every entry is called on the data manager's thread (the GUI thread) except
// `migrateLegacyDrafts`, which runs inside a database-queue block. An entry returning a future
// is awaited: the next step starts when the future has finished (an empty future counts as
// finished).
struct AccountServices {
    // ---- credentials
    // The user id of the stored credentials, read under the credentials lock.
    std::function<std::optional<QUuid>()> storedUserId;

    // ---- account-bound state, reset on connect and on sign-out, in this order
    std::function<void()> resetAssistDeck;
    std::function<void()> resetWeeklyReview;
    std::function<void()> resetCommitmentScan;
    std::function<void()> resetSavedViews;
    std::function<void()> resetMessageUndo;

    // ---- after each successful open, inside the opening block on the database queue
    // Moves the drafts kept in the user settings into the account database; synchronous.
    std::function<void()> migrateLegacyDrafts;

    // ---- action queue
    // Removes old failed actions, repairs pending sweeps and republishes the queue status.
    std::function<QFuture<void>()> cleanUpOldFailedActions;

    // ---- account services started over an open database, in this order
    std::function<void(std::shared_ptr<corvanta_core::StorageHandle>)> attachSearch;
    std::function<void(DataManager*)> startMeetingReminders;
    std::function<void()> startMatchScan;
    // The desktop index's reference to the data manager; null clears it.
    std::function<void(DataManager*)> setDesktopIndexDataManager;
    // The user setting "spotlight.indexing.enabled" (off when empty).
    std::function<bool()> desktopIndexingEnabled;
    std::function<void()> desktopIndexStartObserving;
    std::function<void()> desktopIndexScheduleReindex;
    std::function<void()> startHealthMonitor;

    // ---- stopped at sign-out, in this order
    std::function<void()> stopAutomation;
    std::function<void()> stopMatchScan;
    std::function<void()> desktopIndexStop;
    // Wipes the account master key and its purpose keys from memory, so that the engines of
    // the next account never get this one's keys.
    std::function<void()> clearEncryptionKeys;
    // Removes the indexed items of the application; started, not awaited.
    std::function<QFuture<void>()> desktopIndexClear;

    // ---- the other holders of the open storage handle, stopped before the account's files
    // are removed; each is awaited and must have let go of the handle when its future finishes.
    // The provider sync engine's `stop` returns at once; its `wait_stopped`, which can take as
    // long as a provider request, runs off the GUI thread and finishes the future.
    std::function<QFuture<void>()> stopSyncEngines;
    std::function<QFuture<void>()> detachSearch;
    std::function<QFuture<void>()> stopMcpServer;
    // After a reset reopened the database: the services stopped for it (sync engines,
    // automation) start again over the new one.
    std::function<void()> resumeAfterReset;

    // ---- configuration
    // Sets the last sync timestamp and the last change-set version to 0, each persisted.
    std::function<void()> resetSyncCursors;

    // ---- contacts
    // Records the entity tag of a completed provider write-back on the contact's link to the
    // channel.
    std::function<void(const QUuid& contactId, const QUuid& channelId,
                       const std::optional<QString>& etag)>
        applyWriteBackResult;
};

}  // namespace corvanta::desktop
