#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <corvanta/assist_card_records.hpp>
#include <corvanta/synced_pref_records.hpp>
#include <functional>
#include <memory>
#include <optional>

#include "data/account_fence.hpp"
#include "data/assist_queries.hpp"

namespace corvanta::desktop {

class DataManager;
class DatabaseQueue;
class HydrationLookupSlot;
class LocalDataService;

// The assist rows of the open account: the deck's cards, the answers to suggestions, the
// synced preferences, the source conversation of a commitment and the peak productivity
// window. Each is one block on the data layer's database queue. Given an expected account, the
// fenced ones answer empty and write nothing unless it is still the very open when their block
// runs; with no store wired in they answer empty and write nothing.
class AssistRows {
  public:
    // `openAccount` gives the open account as the data manager's thread last saw it; `lookup`
    // hydrates the conversations read, and must outlive the queue's blocks.
    AssistRows(DatabaseQueue& queue, std::shared_ptr<LocalDataService> store,
               std::function<AccountFence()> openAccount, const HydrationLookupSlot& lookup);
    // Over the data manager's store, on its database queue, with its hydration lookup.
    static std::shared_ptr<AssistRows> over(DataManager& data);

    QFuture<QList<corvanta_core::AssistCard>> queryAssistCards(
        const QList<QString>& dismissedKeys,
        const std::optional<AccountFence>& expected = std::nullopt);
    // Against the account open at the call, whatever happens before the block runs.
    QFuture<void> setAssistSuggestionStatus(const QString& id, const QString& status);
    // Tombstones included.
    QFuture<QList<corvanta_core::SyncedPref>> querySyncedPreferences(
        const QString& nameSpace, const std::optional<AccountFence>& expected = std::nullopt);
    // Without an expected account, only into the account open at the call.
    QFuture<void> saveSyncedPreference(const QString& nameSpace, const QString& key,
                                       const QString& value,
                                       const std::optional<AccountFence>& expected = std::nullopt);
    QFuture<void> deleteSyncedPreference(
        const QString& nameSpace, const QString& key,
        const std::optional<AccountFence>& expected = std::nullopt);
    // The conversation of the message a commitment suggestion names (its source key before the
    // last colon), with its priority and an open task already linked to it.
    QFuture<std::optional<CommitmentSource>> queryCommitmentSource(const QString& suggestionId);
    QFuture<std::optional<PeakProductivityWindow>> queryProductivityRhythm();

  private:
    DatabaseQueue& queue_;
    std::shared_ptr<LocalDataService> store_;
    std::function<AccountFence()> openAccount_;
    const HydrationLookupSlot& lookup_;
};

}  // namespace corvanta::desktop
