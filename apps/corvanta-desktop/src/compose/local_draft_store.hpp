#pragma once

// The drafts saved from the compose window, kept as draft message rows in the open account's
// database, and the move of the drafts an earlier version kept in the user settings (under
// "com.corvanta.localDrafts") into the database of the account whose channel they belong to.
//
// All its storage work runs in blocks of the data manager's database queue, through the data
// layer's draft rows. A save captures the account open at the call (its storage generation and
// handle) and writes only while that very open is still the service's, and only for a channel
// stored in that account's database: a draft never lands in an account that was connected after
// the user pressed Save.

#include <QFuture>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>

#include "compose/persisted_draft.hpp"
#include "data/draft_rows.hpp"
#include "messages/values/outgoing_message.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

class DataManager;

class LocalDraftStore {
  public:
    static constexpr auto kLegacyDraftsKey = "com.corvanta.localDrafts";

    struct Options {
        // The settings file holding the legacy key; the user settings when empty.
        QString settingsFile;
        // The current time; the system's when empty.
        std::function<Instant()> now;
        // One "[LocalDraftStore] ..." or "[LocalDataService] ..." line; `appLogText` when empty.
        std::function<void(const QString&)> log;
    };

    // `dataManager` outlives the store.
    explicit LocalDraftStore(DataManager& dataManager, Options options = {});

    // Created on first use over the shared data manager and the user settings.
    static LocalDraftStore& shared();

    // Queues the write of the draft as the row `id` into the account open at the call, on the
    // database queue. The future answers true only when the row was written; false (logged)
    // when no account is open, another one was opened meanwhile, the draft's channel is not in
    // the account's database, or the write failed. Runs the legacy migration first. The write
    // holds what it needs: the store may go before it has run.
    QFuture<bool> save(const MessageDraft& draft, const QString& channelName, const QUuid& id);
    // Queues the delete of the row `id` from the account open at the call; nothing when none
    // is open. The future answers the core's error text when the delete failed.
    QFuture<std::optional<QString>> remove(const QUuid& id);

    // The legacy migration against the open account. Call inside a block of the data manager's
    // database queue (the data manager's hook after each open).
    void migrateLegacyDrafts();

  private:
    // Writes the draft's row; false after a log line.
    static bool upsertLocalDraft(DraftRows::Open& rows, const PersistedDraft& draft,
                                 const Options& options);
    static void migrateLegacyDraftsIn(DraftRows::Open& rows, const Options& options);
    static void log(const Options& options, const QString& line);
    [[nodiscard]] static Instant now(const Options& options);

    DataManager& dataManager_;
    DraftRows rows_;
    Options options_;
};

}  // namespace corvanta::desktop
