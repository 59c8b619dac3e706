/*
 * Gives tests one object that answers everything the account lifecycle asks, with empty bodies and
 * neutral values. A test derives from it, overrides the calls it wants to watch and hands
 * lifecycle() to the code under test. Nothing here keeps state, so calls may come in any order.
 */
#pragma once

// For tests: the services around the account doing nothing, over which a fake overrides the few
// a test looks at.

#include "data/account_services.hpp"

namespace corvanta::desktop::testing {

// No stored credentials, indexing off, every step finished at once.
class NoAccountServices : public AccountServices,
                          public AccountBoundState,
                          public ContactWriteBack {
  public:
    // All three references point at this same object, so it must outlive whatever keeps the
    // returned struct. Overrides in a derived fake are reached through them.
    [[nodiscard]] AccountLifecycleServices lifecycle() {
        return {.services = *this, .state = *this, .writeBack = *this};
    }

    void resetAssistDeck() override {}
    void startMcpServer() override {}
    void resetWeeklyReview() override {}
    void resetCommitmentScan() override {}
    void resetSavedViews() override {}
    void resetMessageUndo() override {}

    std::optional<QUuid> storedUserId() override { return std::nullopt; }
    void migrateLegacyDrafts() override {}
    // The empty future counts as finished under the AccountServices contract, so a lifecycle that
    // awaits this step goes straight on to the next.
    QFuture<void> cleanUpOldFailedActions() override { return {}; }
    void attachSearch(std::shared_ptr<corvanta_core::StorageHandle>) override {}
    void startMeetingReminders(DataManager&) override {}
    void startMatchScan() override {}
    void setDesktopIndexDataManager(DataManager*) override {}
    bool desktopIndexingEnabled() override { return false; }
    void desktopIndexStartObserving() override {}
    void desktopIndexScheduleReindex() override {}
    void startHealthMonitor() override {}
    void stopAutomation() override {}
    void stopMatchScan() override {}
    void desktopIndexStop() override {}
    void clearEncryptionKeys() override {}
    QFuture<void> desktopIndexClear() override { return {}; }
    QFuture<void> stopSyncEngines() override { return {}; }
    QFuture<void> detachSearch() override { return {}; }
    QFuture<void> stopMcpServer() override { return {}; }
    void resumeAfterReset() override {}
    void resetSyncCursors() override {}
    void applyWriteBackResult(const QUuid&, const QUuid&, const std::optional<QString>&) override {}
};

}  // namespace corvanta::desktop::testing
