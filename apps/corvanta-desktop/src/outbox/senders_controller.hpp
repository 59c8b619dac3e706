#pragma once

// The senders screen's state: the senders of the last 90 days by message count, the addresses
// with a standing sender rule, the sweep waiting for confirmation and the last sweep, undoable
// for 30 seconds on the boot clock. Loads when shown; message changes reload it, several
// within 250 ms as one load. GUI thread only.

#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QVariantList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "assist/sender_items.hpp"
#include "corvanta/sender_rule_records.hpp"
#include "corvanta/sender_stat_records.hpp"
#include "data/sender_sweeps.hpp"
#include "live/change_center.hpp"
#include "live/scheduler.hpp"
#include "live/sweep_undo_window.hpp"
#include "models/instant.hpp"
#include "outbox/outbox_controller.hpp"

namespace corvanta::desktop {

class SenderRows;

// The account's sender statistics, standing sender rules and sender sweeps. Every answer
// comes back on the GUI thread.
class SendersStore {
  public:
    virtual ~SendersStore() = default;
    [[nodiscard]] virtual QFuture<QList<corvanta_core::SenderStat>> loadStats() = 0;
    [[nodiscard]] virtual QFuture<QList<corvanta_core::SenderRule>> loadRules() = 0;
    // The messages the sweep would change.
    [[nodiscard]] virtual QFuture<qint64> countSweep(const SenderSweepIntent& intent) = 0;
    // Runs the sweep confirmed for `confirmedCount` messages.
    [[nodiscard]] virtual QFuture<SenderSweepExecution> executeSweep(
        const SenderSweepIntent& intent, qint64 confirmedCount) = 0;
    // True when the sweep was undone.
    [[nodiscard]] virtual QFuture<bool> undoSweep(const QString& sweepId) = 0;
    [[nodiscard]] virtual QFuture<SenderRuleCreationOutcome> createRule(const QString& value,
                                                                        bool isDomain,
                                                                        const QString& action) = 0;
};

// The store over the account's sender rows.
class SendersStoreOver final : public SendersStore {
  public:
    explicit SendersStoreOver(SenderRows& rows) : rows_(rows) {}

    QFuture<QList<corvanta_core::SenderStat>> loadStats() override;
    QFuture<QList<corvanta_core::SenderRule>> loadRules() override;
    QFuture<qint64> countSweep(const SenderSweepIntent& intent) override;
    QFuture<SenderSweepExecution> executeSweep(const SenderSweepIntent& intent,
                                               qint64 confirmedCount) override;
    QFuture<bool> undoSweep(const QString& sweepId) override;
    QFuture<SenderRuleCreationOutcome> createRule(const QString& value, bool isDomain,
                                                  const QString& action) override;

  private:
    SenderRows& rows_;
};

struct SendersServices {
    SendersStore& store;
    // Its toasts.
    OutboxScreensModel& model;
    // "data.messages.updated"; the shared centre when null.
    ChangeCenter* changes = nullptr;
    // The reload coalescing and the undo window; the event loop's timers when null.
    Scheduler* scheduler = nullptr;
    // The undo window's clock; the boot clock when empty.
    SweepUndoWindow::Clock bootClock;
    // The wall clock of the rows' relative dates; the system's when empty.
    std::function<Instant()> now;
};

// The domain a sender's domain entries act on: the last non-empty piece of `email` split at
// "@" (the whole address without "@"); nothing for an address with no piece.
std::optional<QString> senderDomain(const QString& email);

class SendersController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    // Told only when the rows differ, so that a reload giving the same rows keeps the list where
    // it is scrolled.
    Q_PROPERTY(QVariantList senders READ senders NOTIFY sendersChanged)
    Q_PROPERTY(bool confirming READ confirming NOTIFY changed)
    Q_PROPERTY(QString confirmationTitle READ confirmationTitle NOTIFY changed)
    Q_PROPERTY(QString confirmationMessage READ confirmationMessage NOTIFY changed)
    Q_PROPERTY(bool confirmationIsDestructive READ confirmationIsDestructive NOTIFY changed)
    Q_PROPERTY(QString confirmationVerb READ confirmationVerb NOTIFY changed)
    Q_PROPERTY(bool showsUndoBanner READ showsUndoBanner NOTIFY changed)
    Q_PROPERTY(QString undoText READ undoText NOTIFY changed)

  public:
    static constexpr std::chrono::milliseconds kReloadCoalescing{250};

    explicit SendersController(SendersServices services, QObject* parent = nullptr);
    ~SendersController() override;

    [[nodiscard]] bool isLoading() const { return isLoading_; }
    // [{email, name, total, unread, unreadPercent, statsLine, repliedText, lastAtText,
    //   hasUnsubscribe, hasRule, domain}] in the order loaded; `domain` is empty when the
    // address gives none (the row then offers no domain entries).
    [[nodiscard]] QVariantList senders() const;
    [[nodiscard]] bool confirming() const { return confirmation_.has_value(); }
    // "Archive 12 messages?".
    [[nodiscard]] QString confirmationTitle() const;
    // "From a@x.org. You can undo for 30 seconds." (a domain as "@x.org").
    [[nodiscard]] QString confirmationMessage() const;
    [[nodiscard]] bool confirmationIsDestructive() const;
    [[nodiscard]] QString confirmationVerb() const;
    [[nodiscard]] bool showsUndoBanner() const { return lastSweep_ && lastSweep_->sweepId; }
    [[nodiscard]] const std::optional<SenderSweepExecution>& lastSweep() const {
        return lastSweep_;
    }
    // "Updated 12 messages".
    [[nodiscard]] QString undoText() const;

    // Loads the statistics and the rules together; the newest load's answers are applied.
    Q_INVOKABLE void reload();
    // A sweep entry of a row: `scope` "sender" or "domain", `verb` "archive", "markRead" or
    // "trash". Counts first; a count of at least 1 asks for confirmation.
    Q_INVOKABLE void prepareSweep(const QString& scope, const QString& value, const QString& verb);
    // The alert's primary button; `dismissConfirmation` for every other way out.
    Q_INVOKABLE void confirmSweep();
    Q_INVOKABLE void dismissConfirmation();
    Q_INVOKABLE void undoLastSweep();
    // A standing rule for the address or domain: `action` "archive" or "mark_read".
    Q_INVOKABLE void createRule(const QString& scope, const QString& value, const QString& action);
    // After a wake from sleep or an activation: an undo offer whose time is up ends.
    Q_INVOKABLE void recheckUndoWindow();

  signals:
    void changed();
    void sendersChanged();

  private:
    struct Confirmation {
        SenderSweepIntent intent;
        qint64 count = 0;
    };

    void scheduleReload();
    void performSweep(const SenderSweepIntent& intent, qint64 confirmedCount);
    void toast(const QString& text);

    SendersServices services_;
    ChangeCenter* changes_ = nullptr;
    ChangeCenter::Token token_{};
    std::unique_ptr<Scheduler> ownScheduler_;
    Scheduler* scheduler_ = nullptr;
    Scheduler::Handle reloadTask_ = 0;
    quint64 loadGeneration_ = 0;
    QList<SenderStatItem> senders_;
    QSet<QString> rules_;
    bool isLoading_ = true;
    std::optional<Confirmation> confirmation_;
    std::optional<SenderSweepExecution> lastSweep_;
    std::unique_ptr<SweepUndoWindow> undoWindow_;
};

}  // namespace corvanta::desktop
