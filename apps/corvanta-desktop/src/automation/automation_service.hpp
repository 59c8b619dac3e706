#pragma once

// The application's one automation service: binds to the open account's storage handle with a
// session fence, runs bounded passes of the core's automation plan (durable dispatch of every
// planned run, snooze times, the action queue's wake, the watermark acknowledged only when
// nothing was left to do), repairs snooze wake-ups, and carries the user's rule operations.
// Everything runs on the GUI thread except the blocks of its storage queue, which hold the
// handle only while they run.

#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "automation/automation_storage_queue.hpp"
#include "corvanta/automation_records.hpp"
#include "corvanta/storage_handle.hpp"
#include "data/sender_sweeps.hpp"
#include "live/change_center.hpp"
#include "live/scheduler.hpp"
#include "models/calendar/calendar.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

// What creating a rule gave: created (and a forced pass has run over it), alreadyExists (an
// identical rule is stored), failed with a user-facing message.
using AutomationRuleCreationResult = SenderRuleCreationOutcome;

// A learned rule suggestion, as rule creation reads it.
struct AutomationSuggestedRule {
    // "sender" or "domain".
    QString scope;
    QString pattern;
    QString action;
    QString actionParams;
};

// A rule to write through the core: a new one (no id, enabled) or an edit of a stored one,
// which keeps the stored rule's enabled flag.
struct AutomationSaveRequest {
    std::optional<QString> ruleId;
    QString name;
    QString conditions;
    QString action;
    QString actionParams;
    QString source;
};

// The open account and what the rules' actions reach beyond its storage: the action queue and
// the messages' snooze wake-ups. GUI thread.
class AutomationTargets {
  public:
    virtual ~AutomationTargets() = default;
    // The open account's storage handle, or null.
    virtual std::shared_ptr<corvanta_core::StorageHandle> currentStorage() = 0;
    // Publishes the queue status, drains the provider engine and reschedules the queue's wake.
    virtual QFuture<void> wakeActionQueue(Instant now) = 0;
    // The snooze wake-up of a message; the future finishes once it is scheduled.
    virtual QFuture<void> scheduleSnoozeWake(const QUuid& id, const QString& title, Instant until,
                                             Instant now) = 0;
    virtual void cancelSnoozeWake(const QUuid& id) = 0;
};

// The services the automation service reaches.
struct AutomationServiceOptions {
    // Held by the service, which may outlive its maker while a pass finishes; none: no account
    // is open, and nothing is woken or scheduled.
    std::shared_ptr<AutomationTargets> targets;
    // Debounce, follow-up, start-up wait and the safety timer.
    Scheduler* scheduler = nullptr;
    std::function<Instant()> now;
    std::function<Calendar()> calendar;
    std::function<void(const QString&)> log;
    // "data.messages.updated" is observed here; none without a centre.
    ChangeCenter* changes = nullptr;
    // Told of every pass that takes the latch, with its force flag (diagnostics).
    std::function<void(bool force)> passStarted;
    // The triggers' timings.
    std::chrono::milliseconds debounce{2000};
    std::chrono::milliseconds followUpDelay{1000};
    std::chrono::milliseconds startupDelay{30000};
    std::chrono::milliseconds safetyInterval{900000};
    // How long passes back off after a pass that handled nothing: from the follow-up delay,
    // doubling, up to this.
    std::chrono::milliseconds maximumBackoff{900000};
};

class AutomationService final : public QObject,
                                public SenderRuleAutomation,
                                public std::enable_shared_from_this<AutomationService> {
    Q_OBJECT
  public:
    using Storage = std::shared_ptr<corvanta_core::StorageHandle>;

    struct TriggerLatch {
        bool isRunning = false;
        bool hasPendingTrigger = false;
        bool pendingForce = false;
    };

    static std::shared_ptr<AutomationService> create(AutomationServiceOptions options);
    ~AutomationService() override;

    // ---- published state
    [[nodiscard]] const std::vector<corvanta_core::AutomationRule>& rules() const { return rules_; }
    // The newest 50 ledger rows.
    [[nodiscard]] const std::vector<corvanta_core::AutomationRun>& runs() const { return runs_; }
    [[nodiscard]] const QSet<QString>& needsAppUpdateRuleIds() const { return needsUpdate_; }
    // Snooze rules whose action parameters hold no usable preset: never dispatched, shown as
    // needing a fix.
    [[nodiscard]] const QSet<QString>& invalidSnoozeRuleIds() const { return invalidSnooze_; }
    [[nodiscard]] bool isGloballyPaused() const { return paused_; }
    [[nodiscard]] bool isRunning() const { return running_; }
    [[nodiscard]] std::uint64_t storageGeneration() const override { return generation_; }
    [[nodiscard]] QString sessionToken() const { return sessionToken_; }
    [[nodiscard]] const TriggerLatch& triggerLatch() const { return latch_; }
    // The delay before the next follow-up pass (the backoff's current step).
    [[nodiscard]] std::chrono::milliseconds followUpBackoff() const { return backoff_; }
    // Blocks waiting on the storage queue (not the running one).
    [[nodiscard]] std::size_t pendingStorageBlocks() const { return queue_->pending(); }

    // ---- lifecycle
    // Binds to the open account, then sets up the message subscription, the start-up task and
    // the safety timer once per reset cycle.
    void start();
    // Tears the triggers down, drops what waits on the storage queue, fences and forgets the
    // handle; every result that arrives afterwards is dropped.
    void reset();
    void adoptStorage(const Storage& storage);

    // ---- passes
    QCoro::Task<> refreshState(Storage expected = {});
    // The number of messages handled.
    QCoro::Task<int> runPassTask(bool force, Storage expected = {});
    QCoro::Task<> repairSnoozeWakes(std::weak_ptr<corvanta_core::StorageHandle> storage,
                                    std::uint64_t generation);
    QCoro::Task<> pruneLedger();
    QCoro::Task<> runSafetyPass();

    // Runs `work(handle)` on the storage queue while the handle is still alive; nothing when
    // it is gone or the block was dropped by a reset.
    template <class F>
    auto onStorage(std::weak_ptr<corvanta_core::StorageHandle> storage, F work) {
        using R = std::invoke_result_t<F&, const corvanta_core::StorageHandle&>;
        return queue_->run([storage = std::move(storage), work = std::move(work)]() mutable {
            std::optional<R> out;
            if (const auto held = storage.lock()) {
                out.emplace(work(*held));
            }
            return out;
        });
    }

    // ---- rule management
    QCoro::Task<AutomationRuleCreationResult> createRuleFromSuggestion(
        AutomationSuggestedRule suggestion, Storage expected = {});
    QCoro::Task<AutomationRuleCreationResult> createArchiveRule(QString sender, QString source,
                                                                Storage expected = {});
    // Saves through the core as an enabled rule when `enabled` is unset; an edit passes the
    // stored rule's flag. True when a rule was written.
    static corvanta_core::StorageResult<bool> saveRule(
        const corvanta_core::StorageHandle& storage, std::optional<QString> ruleId,
        const QString& name, const QString& conditions, const QString& action,
        const QString& actionParams, const QString& source, double now, bool enabled = true);
    static corvanta_core::StorageResult<qint64> matchCount(
        const corvanta_core::StorageHandle& storage, const QString& conditions, double now);
    // Saves on the storage queue, then refreshes over the same account: whether a rule was
    // written (false: an identical rule exists and an edit changed its row in place or a new one
    // was not stored), or the user-facing message of the failure. Fenced by the generation and
    // the handle's identity after the save and after the refresh.
    QCoro::Task<std::expected<bool, QString>> saveAndRefresh(AutomationSaveRequest request,
                                                             Storage expected = {});
    [[nodiscard]] QSet<QString> archiveRuleSenderEmails() const;
    static QString suggestedRuleName(const AutomationSuggestedRule& suggestion,
                                     const QString& pattern);
    QCoro::Task<> setRuleEnabled(QString id, bool enabled);
    QCoro::Task<> deleteRule(QString id);
    QCoro::Task<> setGloballyPaused(bool paused);
    QCoro::Task<> revert(QString runId);

    [[nodiscard]] Storage currentStorage() const;
    // Whether both name the same handle (by owner, never by address).
    static bool sameStorage(const std::weak_ptr<corvanta_core::StorageHandle>& a,
                            const std::weak_ptr<corvanta_core::StorageHandle>& b);
    [[nodiscard]] Instant now() const { return options_.now(); }
    void log(const QString& line) const;

    // ---- the sender rules' view of the service
    void bind(const Storage& storage) override { adoptStorage(storage); }
    QFuture<void> onAutomationQueue(std::function<void()> work) override;
    QFuture<void> refresh(const Storage& expected) override;
    void runPass(bool force, const Storage& expected) override;

  signals:
    // Any published value changed.
    void stateChanged();

  private:
    explicit AutomationService(AutomationServiceOptions options);

    void writeSessionFence(const QString& token, std::weak_ptr<corvanta_core::StorageHandle> to);
    void scheduleDebouncedPass();
    void scheduleFollowUp(std::chrono::milliseconds delay);
    void armSafetyTimer();
    void finishPass(std::uint64_t cycle);

  public:
    // What a dispatch receipt counts as: nothing changed, effects without a ledger row (logged,
    // counted 0), or the number of messages handled.
    enum class ReceiptKind { nothingChanged, withoutLedgerRun, handled };
    static ReceiptKind classifyReceipt(const corvanta_core::AutomationDispatchReceipt& receipt);

  private:
    QCoro::Task<int> dispatch(corvanta_core::PlannedRun run,
                              std::weak_ptr<corvanta_core::StorageHandle> storage, QString token,
                              std::uint64_t generation, double now);
    QCoro::Task<> startupTask(std::weak_ptr<corvanta_core::StorageHandle> storage,
                              std::uint64_t generation);
    QCoro::Task<AutomationRuleCreationResult> createTail(QString name, QString conditions,
                                                         QString action, QString actionParams,
                                                         QString source, Storage expected);
    [[nodiscard]] bool isCurrent(const std::weak_ptr<corvanta_core::StorageHandle>& s) const;
    void publish();
    void clearPublishedLists();

    AutomationServiceOptions options_;
    std::unique_ptr<AutomationStorageQueue> queue_;

    std::vector<corvanta_core::AutomationRule> rules_;
    std::vector<corvanta_core::AutomationRun> runs_;
    QSet<QString> needsUpdate_;
    QSet<QString> invalidSnooze_;
    bool paused_ = false;
    bool running_ = false;

    bool started_ = false;
    std::optional<Scheduler::Handle> safetyTimer_;
    std::optional<ChangeCenter::Token> messageChanges_;
    std::optional<Scheduler::Handle> debouncedPass_;
    // Held weakly: the service never keeps the account's database open.
    std::weak_ptr<corvanta_core::StorageHandle> activeCore_;
    bool bound_ = false;
    QString sessionToken_;
    std::uint64_t generation_ = 0;
    TriggerLatch latch_;
    std::chrono::milliseconds backoff_;
    // Moves on at every reset: the scheduled follow-ups and start-up steps of an earlier cycle
    // find it changed and do nothing.
    std::uint64_t cycle_ = 0;
};

}  // namespace corvanta::desktop
