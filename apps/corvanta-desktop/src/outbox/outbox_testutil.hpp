#pragma once

// Fakes of what the Outbox, senders and sync status screens act on. The recording ones add
// their calls to one list the test hands them, so that a test sees their order across them.

#include <QCoreApplication>
#include <QFuture>
#include <QList>
#include <QPromise>
#include <QStringList>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "data/change_names.hpp"
#include "live/change_center.hpp"
#include "models/uuid_text.hpp"
#include "outbox/outbox_controller.hpp"
#include "outbox/senders_controller.hpp"
#include "outbox/sync_status_view.hpp"

namespace corvanta::desktop::testing {

// "sendNow <id>", "cancel <id>", "retry <id>", each answered `accepts`. A load answers an
// empty snapshot at once, or with `holdLoads` waits for `answer`.
class FakeOutboxEntries final : public OutboxEntries {
  public:
    explicit FakeOutboxEntries(QStringList& calls) : calls_(calls) {}

    std::vector<std::unique_ptr<QPromise<OutboxSnapshot>>> loads;
    bool holdLoads = false;
    bool accepts = true;

    QFuture<OutboxSnapshot> loadSnapshot() override {
        if (!holdLoads) {
            return QtFuture::makeReadyFuture(OutboxSnapshot{});
        }
        loads.push_back(std::make_unique<QPromise<OutboxSnapshot>>());
        loads.back()->start();
        return loads.back()->future();
    }
    QFuture<bool> sendScheduledNow(const QString& id) override { return record("sendNow", id); }
    QFuture<bool> cancelScheduledSend(const QString& id) override { return record("cancel", id); }
    QFuture<bool> retryFailedUserAction(const QString& id) override { return record("retry", id); }

    // Answers the held load `index`.
    void answer(std::size_t index, OutboxSnapshot snapshot) {
        loads.at(index)->addResult(std::move(snapshot));
        loads.at(index)->finish();
        QCoreApplication::processEvents();
    }

  private:
    QFuture<bool> record(const char* name, const QString& id) {
        calls_.append(QString::fromLatin1(name) + u' ' + id);
        return QtFuture::makeReadyFuture(accepts);
    }

    QStringList& calls_;
};

// "channel <id>" answering `found`; "keep draft <subject>" answering `keeps`, or when
// `heldKeep` is set, what it is finished with; "drop kept draft" for the draft kept last, "drop
// another draft" for any other.
class FakeScheduledSendDrafts final : public ScheduledSendDrafts {
  public:
    explicit FakeScheduledSendDrafts(QStringList& calls) : calls_(calls) {}

    std::optional<Channel> found;
    bool keeps = true;
    std::shared_ptr<QPromise<bool>> heldKeep;
    QUuid keptDraft;

    std::optional<Channel> channel(const QUuid& channelId) override {
        calls_.append(QStringLiteral("channel ") + uuidLower(channelId));
        return found;
    }
    QFuture<bool> keepAsLocalDraft(const ComposeContext& context) override {
        calls_.append(QStringLiteral("keep draft ") + context.prefilledSubject);
        keptDraft = context.id;
        return heldKeep ? heldKeep->future() : QtFuture::makeReadyFuture(keeps);
    }
    void removeLocalDraft(const QUuid& draftId) override {
        calls_.append(draftId == keptDraft ? QStringLiteral("drop kept draft")
                                           : QStringLiteral("drop another draft"));
    }

  private:
    QStringList& calls_;
};

// "wake", "afterRetry", "requeue", "discardAll", "discard <id>"; the loads of the failed
// actions answer `failed` at once when it is set, or else wait for `answerFailed`.
class RecordingOutboxQueue final : public OutboxQueue {
  public:
    explicit RecordingOutboxQueue(QStringList& calls) : calls_(calls) {}

    std::optional<QList<corvanta_core::ActionQueueEntry>> failed;
    std::vector<std::unique_ptr<QPromise<QList<corvanta_core::ActionQueueEntry>>>> failedLoads;

    void wakeQueue() override { calls_.append(QStringLiteral("wake")); }
    void afterRetry() override { calls_.append(QStringLiteral("afterRetry")); }
    QFuture<QList<corvanta_core::ActionQueueEntry>> loadFailedActions() override {
        if (failed) {
            return QtFuture::makeReadyFuture(*failed);
        }
        failedLoads.push_back(std::make_unique<QPromise<QList<corvanta_core::ActionQueueEntry>>>());
        failedLoads.back()->start();
        return failedLoads.back()->future();
    }
    void requeueFailedActions() override { calls_.append(QStringLiteral("requeue")); }
    void discardFailedActions() override { calls_.append(QStringLiteral("discardAll")); }
    void discardFailedAction(const QString& id) override {
        calls_.append(QStringLiteral("discard ") + id);
    }

    // Answers the latest load of the failed actions.
    void answerFailed(QList<corvanta_core::ActionQueueEntry> entries) {
        failedLoads.back()->addResult(std::move(entries));
        failedLoads.back()->finish();
        QCoreApplication::processEvents();
    }

  private:
    QStringList& calls_;
};

// The toasts and the compose contexts opened ("compose" in the calls, when given a list).
class RecordingOutboxModel final : public OutboxScreensModel {
  public:
    explicit RecordingOutboxModel(QStringList* calls = nullptr) : calls_(calls) {}

    QStringList toasts;
    QList<ComposeContext> composed;

    void openCompose(const ComposeContext& context) override {
        if (calls_ != nullptr) {
            calls_->append(QStringLiteral("compose"));
        }
        composed.append(context);
    }
    void showToast(const QString& text) override { toasts.append(text); }

  private:
    QStringList* calls_;
};

// The AI line `line`.
class FixedOnDeviceAiLine final : public OnDeviceAiLine {
  public:
    std::tuple<QString, QString, QString> line;

    std::tuple<QString, QString, QString> aiStatus() override { return line; }
};

// The senders' store: the statistics at once, or with `holdStats` kept back in `heldStats`;
// sweeps counted `count`, executed as "sweep-<n>" (or refused with `executeError`) and undone
// as `undoWorks` says. A sweep or an undo that changed something posts the messages' update
// to `changes`, as the data manager does.
class FakeSendersStore final : public SendersStore {
  public:
    explicit FakeSendersStore(ChangeCenter* changes = nullptr) : changes_(changes) {}

    int statLoads = 0;
    QList<corvanta_core::SenderStat> stats;
    QList<corvanta_core::SenderRule> rules;
    QList<std::shared_ptr<QPromise<QList<corvanta_core::SenderStat>>>> heldStats;
    bool holdStats = false;
    qint64 count = 0;
    // The sweeps executed: the scope's value and the confirmed count.
    QList<std::pair<QString, qint64>> executed;
    std::optional<QString> executeError;
    QStringList undone;
    bool undoWorks = true;
    SenderRuleCreationOutcome ruleOutcome = SenderRuleCreationOutcome::created();
    // "<address> <action>", a domain as "@<domain> <action>".
    QStringList rulesCreated;

    QFuture<QList<corvanta_core::SenderStat>> loadStats() override {
        ++statLoads;
        if (holdStats) {
            auto p = std::make_shared<QPromise<QList<corvanta_core::SenderStat>>>();
            p->start();
            heldStats.append(p);
            return p->future();
        }
        return QtFuture::makeReadyFuture(stats);
    }
    QFuture<QList<corvanta_core::SenderRule>> loadRules() override {
        return QtFuture::makeReadyFuture(rules);
    }
    QFuture<qint64> countSweep(const SenderSweepIntent&) override {
        return QtFuture::makeReadyFuture(count);
    }
    QFuture<SenderSweepExecution> executeSweep(const SenderSweepIntent& intent,
                                               qint64 confirmed) override {
        if (executeError) {
            return QtFuture::makeReadyFuture(SenderSweepExecution::failure(*executeError));
        }
        executed.append({intent.scope.value, confirmed});
        if (confirmed > 0) {
            postMessagesUpdated();
        }
        return QtFuture::makeReadyFuture(SenderSweepExecution{
            QStringLiteral("sweep-%1").arg(executed.size()), confirmed, std::nullopt});
    }
    QFuture<bool> undoSweep(const QString& sweepId) override {
        undone.append(sweepId);
        if (undoWorks) {
            postMessagesUpdated();
        }
        return QtFuture::makeReadyFuture(undoWorks);
    }
    QFuture<SenderRuleCreationOutcome> createRule(const QString& value, bool isDomain,
                                                  const QString& action) override {
        rulesCreated.append((isDomain ? QStringLiteral("@") : QString()) + value + u' ' + action);
        return QtFuture::makeReadyFuture(ruleOutcome);
    }

  private:
    void postMessagesUpdated() {
        if (changes_ != nullptr) {
            changes_->post({changes::messagesUpdated, {}, {}});
        }
    }

    ChangeCenter* changes_;
};

}  // namespace corvanta::desktop::testing
