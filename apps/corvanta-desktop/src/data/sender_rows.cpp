/*
 * Counts, runs and undoes bulk sweeps over messages, reads sender statistics and rules, and
 * creates standing sender rules. Storage work is queued as blocks on the database queue, and the
 * answers come back as futures. Sweeps and the unsubscribe record take an account fence on the
 * calling thread and test it inside the block. Rule creation is a chain of continuations on
 * `context_`: it fetches the open handle, saves on the automation's queue, then checks the account
 * before and after refreshing the automation. Successful sweeps and undos post a change notice
 * from within their block.
 */
#include "data/sender_rows.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <corvanta/storage_handle.hpp>
#include <limits>
#include <utility>

#include "corvanta/automation_rules.hpp"
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/database_queue.hpp"
#include "data/deliver_when_done.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop {

namespace {

const QString kSweepStorageNotReady = QStringLiteral("Local storage is not ready.");
// Answers a rule creation that finds no open handle or no automation, and also one whose save left
// no result behind.
const QString kRuleStorageNotReady = QStringLiteral("Local storage is not ready yet.");
const QString kRuleAccountChanged =
    QStringLiteral("The active account changed before the rule finished saving.");
const QString kRuleBlankTarget = QStringLiteral("Enter a sender address or domain.");

// Turns the core's receipt into the answer for the caller. A receipt always yields a sweep id,
// even with `affected` at 0, and the execute methods take the id's presence as the sign to post
// their change notice.
SenderSweepExecution sweepExecutionOf(
    const corvanta_core::StorageResult<corvanta_core::SweepReceipt>& receipt) {
    if (!receipt) {
        return SenderSweepExecution::failure(QString::fromStdString(receipt.error().display()));
    }
    return {QString::fromStdString(receipt->sweep_id), static_cast<qint64>(receipt->affected),
            std::nullopt};
}

}  // namespace

// The wording differs from the core's operation for one verb: trash reads "Delete" here, while
// `sweepOp` maps it to Trash.
QString toText(SenderSweepIntent::Verb verb) {
    switch (verb) {
        case SenderSweepIntent::Verb::archive:
            return QStringLiteral("Archive");
        case SenderSweepIntent::Verb::markRead:
            return QStringLiteral("Mark read");
        case SenderSweepIntent::Verb::trash:
            return QStringLiteral("Delete");
    }
    return {};
}

corvanta_core::SweepOp sweepOp(SenderSweepIntent::Verb verb) {
    switch (verb) {
        case SenderSweepIntent::Verb::archive:
            return corvanta_core::SweepOp::Archive;
        case SenderSweepIntent::Verb::markRead:
            return corvanta_core::SweepOp::MarkRead;
        case SenderSweepIntent::Verb::trash:
            return corvanta_core::SweepOp::Trash;
    }
    return corvanta_core::SweepOp::Archive;
}

// The core takes the confirmed count as 32 unsigned bits, so the value is limited before the cast
// rather than wrapped by it: -5 becomes 0, and 5000000000 becomes 4294967295.
std::uint32_t clampSweepCount(qint64 count) {
    constexpr qint64 kMax = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(std::clamp<qint64>(count, 0, kMax));
}

// Archive is narrowed to pending messages and mark read to unread ones; trash adds neither
// condition, so it covers every status. Deleted messages are left out for all three verbs. Exactly
// one of the two sender predicates is set, depending on the scope's kind.
corvanta_core::MessageFilter SenderSweepIntent::messageFilter(Instant asOf) const {
    corvanta_core::MessageFilter filter;
    if (verb == Verb::archive) {
        filter.status = "pending";
    }
    if (verb == Verb::markRead) {
        filter.unread_only = true;
    }
    filter.exclude_deleted = true;
    // The sender's own text reaches the core only through its bound sender predicates.
    if (scope.kind == Scope::Kind::sender) {
        filter.sender_exact = scope.value.toStdString();
    } else {
        filter.sender_domain = scope.value.toStdString();
    }
    filter.visible_asof = asOf.secondsSince1970;
    return filter;
}

SenderRows::SenderRows(DatabaseQueue& queue, std::shared_ptr<LocalDataService> store,
                       std::function<AccountFence()> openAccount, std::function<Instant()> now)
    : queue_(queue),
      store_(std::move(store)),
      openAccount_(std::move(openAccount)),
      now_(std::move(now)) {}

// Both callbacks hold `data` by reference, so the data manager must outlive the returned object
// and every call made on it.
std::shared_ptr<SenderRows> SenderRows::over(DataManager& data) {
    return std::make_shared<SenderRows>(
        data.dbQueue(), data.sharedLocalDataService(), [&data] { return data.accountFence(); },
        [&data] { return data.now(); });
}

// `automation_` has no lock: it is set and read on `context_`'s thread. A rule creation that has
// already bound its automation keeps its own pointer and finishes with that one.
void SenderRows::setSenderRuleAutomation(std::shared_ptr<SenderRuleAutomation> automation) {
    Q_ASSERT(QThread::currentThread() == context_.thread());
    automation_ = std::move(automation);
}

// The handle is handed out weakly, so an answer waiting to be read does not keep the storage alive
// after the store lets go of it.
QFuture<std::weak_ptr<corvanta_core::StorageHandle>> SenderRows::queryOpenHandle() {
    return queue_.run([store = store_] {
        return std::weak_ptr<corvanta_core::StorageHandle>(store ? store->core() : nullptr);
    });
}

QFuture<bool> SenderRows::queryStillOpen(std::weak_ptr<corvanta_core::StorageHandle> scope) {
    return queue_.run([store = store_, scope = std::move(scope)] {
        // The null test matters: once the handle has expired and the store has none either,
        // comparing the two alone would find them equal. While `held` is locked its address cannot
        // be reused, so equal pointers mean the very same handle.
        const auto held = scope.lock();
        return held != nullptr && store != nullptr && store->core() == held;
    });
}

// ---- sweeps
// The sweeps, their counts and undos act only on the account open when they were asked for: a
// block that runs after a switch of account finds the fence closed and touches nothing.

QFuture<qint64> SenderRows::countSenderSweep(const SenderSweepIntent& intent) {
    // Reads the clock for its own filter. `executeSenderSweep` reads it again, so the
    // `visible_asof` of a count and of the sweep that follows can differ.
    return countInboxSweep(InboxSweepScope{intent.messageFilter(now_())});
}

QFuture<qint64> SenderRows::countInboxSweep(const InboxSweepScope& scope) {
    // Taken here and not in the block: by the time the block runs another account may be open, and
    // a fence made then would match that one.
    const AccountFence fence = openAccount_();
    return queue_.run([fence, service = store_, filter = scope.filter]() -> qint64 {
        const auto core = fence.lock(service.get());
        if (!core) {
            return 0;
        }
        const auto count = core->count_messages(filter);
        // A failed count also answers 0, so the caller cannot tell it from an empty scope or a
        // closed fence.
        return count ? static_cast<qint64>(*count) : 0;
    });
}

QFuture<SenderSweepExecution> SenderRows::executeSenderSweep(const SenderSweepIntent& intent,
                                                             qint64 confirmedCount) {
    const AccountFence fence = openAccount_();
    // The captures are evaluated on the calling thread: filter, operation and expected count are
    // fixed before the block is queued, and `intent` need not outlive the call.
    return queue_.run([fence, service = store_, filter = intent.messageFilter(now_()),
                       op = sweepOp(intent.verb), expected = clampSweepCount(confirmedCount)] {
        const auto core = fence.lock(service.get());
        if (!core) {
            return SenderSweepExecution::failure(kSweepStorageNotReady);
        }
        SenderSweepExecution execution =
            sweepExecutionOf(core->sweep_messages_confirmed(filter, op, expected));
        if (execution.sweepId) {
            // The counts and badges of every view follow the sweep.
            changes::postUserWrite(changes::messagesUpdated, {});
        }
        return execution;
    });
}

// Unlike a sender sweep, the filter is used just as the caller gave it, so passing the same scope
// to `countInboxSweep` and here keeps one `visible_asof`. The operation also comes directly from
// the caller, and the core's wide variant of the confirmed sweep runs it.
QFuture<SenderSweepExecution> SenderRows::executeInboxSweep(const InboxSweepScope& scope,
                                                            corvanta_core::SweepOp operation,
                                                            qint64 confirmedCount) {
    const AccountFence fence = openAccount_();
    return queue_.run([fence, service = store_, filter = scope.filter, operation,
                       expected = clampSweepCount(confirmedCount)] {
        const auto core = fence.lock(service.get());
        if (!core) {
            return SenderSweepExecution::failure(kSweepStorageNotReady);
        }
        SenderSweepExecution execution =
            sweepExecutionOf(core->sweep_messages_confirmed_wide(filter, operation, expected));
        if (execution.sweepId) {
            // The counts and badges of every view follow the sweep.
            changes::postUserWrite(changes::messagesUpdated, {});
        }
        return execution;
    });
}

QFuture<bool> SenderRows::undoSenderSweep(const QString& sweepId) {
    const AccountFence fence = openAccount_();
    return queue_.run([fence, service = store_, id = sweepId.toStdString()] {
        const auto core = fence.lock(service.get());
        if (!core) {
            return false;
        }
        const auto receipt = core->undo_sweep(id);
        // Two things must hold: the call returned a receipt, and the receipt reports success. A
        // storage error and an undo that did not succeed both answer false, and neither posts a
        // notice.
        const bool undone = receipt && receipt->success;
        if (undone) {
            // The counts and badges of every view follow the undo.
            changes::postUserWrite(changes::messagesUpdated, {});
        }
        return undone;
    });
}

// ---- command centre reads

QFuture<QList<corvanta_core::SenderStat>> SenderRows::querySenderStats() {
    // No fence is taken for this read or the two after it: they answer from whatever the store has
    // open when the block runs, and are empty without a store.
    return queue_.run([service = store_] {
        return service ? service->fetchSenderStats() : QList<corvanta_core::SenderStat>();
    });
}

QFuture<QList<corvanta_core::SenderRule>> SenderRows::querySenderRules() {
    return queue_.run([service = store_] {
        return service ? service->listSenderRules() : QList<corvanta_core::SenderRule>();
    });
}

QFuture<std::optional<corvanta_core::SenderUnsubscribeTarget>>
SenderRows::querySenderUnsubscribeTarget(const QString& senderEmail) {
    return queue_.run([service = store_, senderEmail] {
        return service ? service->senderUnsubscribeTarget(senderEmail)
                       : std::optional<corvanta_core::SenderUnsubscribeTarget>();
    });
}

// The future finishes the same way whether the record was written or skipped because the account
// changed, so its end is no proof of a write.
QFuture<void> SenderRows::recordSenderUnsubscribed(const QString& senderEmail) {
    const AccountFence fence = openAccount_();
    return queue_.run([fence, service = store_, senderEmail] {
        if (fence.holds(service.get())) {
            service->recordSenderUnsubscribed(senderEmail);
        }
    });
}

// ---- standing sender rules

QFuture<SenderRuleCreationOutcome> SenderRows::createSenderRule(const QString& value, bool isDomain,
                                                                const QString& action) {
    Q_ASSERT(QThread::currentThread() == context_.thread());
    // Refused before anything is written: a rule on the empty text would match mail without
    // a sender.
    if (value.trimmed().isEmpty()) {
        return QtFuture::makeReadyFuture(SenderRuleCreationOutcome::failed(kRuleBlankTarget));
    }
    // Field, value and name all use the lower-cased text. For the domain "Example.com" the
    // condition compares `sender_domain` with "example.com", while the "@" appears only in the
    // name, as in "Archive messages from @example.com".
    const QString lowered = value.toLower();
    const QString field =
        isDomain ? QStringLiteral("sender_domain") : QStringLiteral("sender_email");
    const QString target = isDomain ? QStringLiteral("@") + lowered : lowered;
    const QJsonObject condition{{QStringLiteral("field"), field},
                                {QStringLiteral("op"), QStringLiteral("equals")},
                                {QStringLiteral("value"), lowered}};
    const QJsonObject document{{QStringLiteral("v"), 1},
                               {QStringLiteral("all"), QJsonArray{condition}}};
    // Only the name depends on this choice. The action text itself goes into the draft unchanged,
    // and any text other than "archive" is named "Mark read".
    const QString label = action == QLatin1String("archive") ? QStringLiteral("Archive")
                                                             : QStringLiteral("Mark read");

    corvanta_core::AutomationRuleDraft draft;
    draft.id = uuidLower(QUuid::createUuid()).toStdString();
    draft.name = (label + QStringLiteral(" messages from ") + target).toStdString();
    draft.conditions = QJsonDocument(document).toJson(QJsonDocument::Compact).toStdString();
    draft.action = action.toStdString();
    draft.action_params = R"({"retroactive":true})";
    draft.enabled = true;
    draft.source = "sender_command_center";

    // Shared because QPromise can only be moved, while `finish` is copied into several callbacks.
    // Each path through the steps below must call `finish` exactly once, or the caller's future
    // gets no outcome.
    auto answer = std::make_shared<QPromise<SenderRuleCreationOutcome>>();
    answer->start();
    QFuture<SenderRuleCreationOutcome> future = answer->future();
    const auto finish = [answer](SenderRuleCreationOutcome outcome) {
        answer->addResult(std::move(outcome));
        answer->finish();
    };
    // Every step asks the queue and goes on when it answers: the GUI thread never waits for
    // the database. The account must still be the one whose handle was bound, by the handle
    // the store holds and by the automation's own generation.
    const auto fenced = [this](const std::shared_ptr<SenderRuleAutomation>& automation,
                               std::uint64_t generation,
                               const std::weak_ptr<corvanta_core::StorageHandle>& scope,
                               std::function<void(bool)> next) {
        thenOn(&context_, queryStillOpen(scope),
               [automation, generation, next = std::move(next)](bool same) {
                   next(same && automation->storageGeneration() == generation);
               });
    };
    // `stamp` is read when `createSenderRule` is called, not when the save runs, so `created_at`
    // and the time passed to the save are the same instant however long the queues take.
    auto save = [this, draft = std::move(draft), stamp = now_().secondsSince1970, finish,
                 fenced](const std::weak_ptr<corvanta_core::StorageHandle>& opened) mutable {
        const auto core = opened.lock();
        if (!core || !automation_) {
            finish(SenderRuleCreationOutcome::failed(kRuleStorageNotReady));
            return;
        }
        // A local copy, so every later step talks to the automation that was bound here even if
        // `setSenderRuleAutomation` replaces the member meanwhile. The generation is read after
        // `bind`, so a change made by binding is not mistaken for a switch of account.
        const auto automation = automation_;
        automation->bind(core);
        const std::uint64_t generation = automation->storageGeneration();
        draft.created_at = stamp;
        // Carries the result from the automation's queue to the continuation. The outer optional
        // stays empty until the save has returned.
        auto saved = std::make_shared<std::optional<corvanta_core::StorageResult<bool>>>();
        const std::weak_ptr<corvanta_core::StorageHandle> scope = core;
        // The save block holds the handle strongly, which keeps the storage alive while it writes.
        // The later steps carry only the weak `scope`.
        thenOn(
            &context_,
            automation->onAutomationQueue([core, rule = std::move(draft), stamp, saved]() mutable {
                *saved = corvanta_core::save_automation_rule(*core, rule, stamp);
            }),
            [this, automation, generation, saved, scope, finish, fenced] {
                // Tested from the outside in: first whether a result was stored at all, then
                // whether it is a value or an error. Only after both may the bool inside be read.
                if (!*saved || !**saved) {
                    const QString text = *saved
                                             ? QString::fromStdString((*saved)->error().display())
                                             : kRuleStorageNotReady;
                    storeLog(QStringLiteral("[AutomationService] rule creation failed: ") + text);
                    finish(SenderRuleCreationOutcome::failed(text));
                    return;
                }
                const bool created = ***saved;
                // By now the rule is written, so a failure from here on reports the change of
                // account and does not take the rule back.
                fenced(automation, generation, scope, [=, this](bool stillOpen) {
                    if (!stillOpen) {
                        finish(SenderRuleCreationOutcome::failed(kRuleAccountChanged));
                        return;
                    }
                    thenOn(&context_, automation->refresh(scope.lock()), [=] {
                        // Asked a second time because the account can change while the refresh
                        // runs, and the pass below must not start for another one.
                        fenced(automation, generation, scope, [=](bool stillOpenAfter) {
                            if (!stillOpenAfter) {
                                finish(SenderRuleCreationOutcome::failed(kRuleAccountChanged));
                                return;
                            }
                            // A save that created nothing is reported only after the refresh, and
                            // it starts no pass.
                            if (!created) {
                                finish(SenderRuleCreationOutcome::alreadyExists());
                                return;
                            }
                            // The outcome is told without waiting for anything `runPass` returns,
                            // so "created" speaks of the rule and not of messages already handled.
                            automation->runPass(true, scope.lock());
                            finish(SenderRuleCreationOutcome::created());
                        });
                    });
                });
            });
    };
    thenOn(&context_, queryOpenHandle(), std::move(save));
    return future;
}

}  // namespace corvanta::desktop
