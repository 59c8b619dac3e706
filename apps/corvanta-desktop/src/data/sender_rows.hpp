#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <corvanta/sender_stat_records.hpp>
#include <functional>
#include <memory>
#include <optional>

#include "data/account_fence.hpp"
#include "data/sender_sweeps.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

class DataManager;
class DatabaseQueue;
class LocalDataService;

// The rows of the open account's senders: the sweeps of a sender's, a domain's or an inbox
// view's mail with their undo, the sender command centre's reads and the standing sender rules.
// Each read and write is one block on the data layer's database queue; with no store wired in
// the reads answer empty (or 0) and the writes nothing.
class SenderRows {
  public:
    // `openAccount` gives the open account as the data manager's thread last saw it, `now` the
    // clock the sweeps' filters and the rules' stamps take. Made on the GUI thread, where the
    // rule creation answers.
    SenderRows(DatabaseQueue& queue, std::shared_ptr<LocalDataService> store,
               std::function<AccountFence()> openAccount, std::function<Instant()> now);
    // Over the data manager's store, on its database queue, by its clock.
    static std::shared_ptr<SenderRows> over(DataManager& data);

    // The automation service the rule creation binds and refreshes; none: no rule is made.
    // GUI thread.
    void setSenderRuleAutomation(std::shared_ptr<SenderRuleAutomation> automation);

    // -- sweeps: each acts only on the account open when it was asked for; a block that runs
    // after a switch of account touches nothing. A sweep or undo that changed messages posts
    // "data.messages.updated".
    QFuture<qint64> countSenderSweep(const SenderSweepIntent& intent);
    QFuture<SenderSweepExecution> executeSenderSweep(const SenderSweepIntent& intent,
                                                     qint64 confirmedCount);
    QFuture<qint64> countInboxSweep(const InboxSweepScope& scope);
    QFuture<SenderSweepExecution> executeInboxSweep(const InboxSweepScope& scope,
                                                    corvanta_core::SweepOp operation,
                                                    qint64 confirmedCount);
    QFuture<bool> undoSenderSweep(const QString& sweepId);

    // -- the command centre's reads and the unsubscribe record
    QFuture<QList<corvanta_core::SenderStat>> querySenderStats();
    QFuture<QList<corvanta_core::SenderRule>> querySenderRules();
    QFuture<std::optional<corvanta_core::SenderUnsubscribeTarget>> querySenderUnsubscribeTarget(
        const QString& senderEmail);
    QFuture<void> recordSenderUnsubscribed(const QString& senderEmail);

    // A standing, retroactive rule for the sender or domain; a blank one is refused before
    // anything is written. GUI thread; answered there.
    QFuture<SenderRuleCreationOutcome> createSenderRule(const QString& value, bool isDomain,
                                                        const QString& action);

  private:
    // The store's open handle, read on the queue; held weakly while the answer waits.
    QFuture<std::weak_ptr<corvanta_core::StorageHandle>> queryOpenHandle();
    // Whether the store still holds `scope`'s handle, read on the queue.
    QFuture<bool> queryStillOpen(std::weak_ptr<corvanta_core::StorageHandle> scope);

    DatabaseQueue& queue_;
    std::shared_ptr<LocalDataService> store_;
    std::function<AccountFence()> openAccount_;
    std::function<Instant()> now_;
    std::shared_ptr<SenderRuleAutomation> automation_;
    // Where the rule creation's steps come back to; last, so that it goes first.
    QObject context_;
};

}  // namespace corvanta::desktop
