#pragma once

// The senders screen's state: the senders of the last 90 days by message count, the addresses
// with a standing sender rule, the sweep waiting for confirmation and the last sweep (undoable
// for 30 seconds). Loads when shown and on every "data.messages.updated"; the last answer to
// arrive wins. GUI thread only.

#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QVariantList>
#include <functional>
#include <optional>

#include "corvanta/sender_rule_records.hpp"
#include "corvanta/sender_stat_records.hpp"
#include "data/sender_sweeps.hpp"
#include "live/change_center.hpp"

namespace corvanta::desktop {

class DataManager;

struct SendersScreenServices {
    std::function<QFuture<QList<corvanta_core::SenderStat>>()> loadStats;
    std::function<QFuture<QList<corvanta_core::SenderRule>>()> loadRules;
    std::function<QFuture<qint64>(const SenderSweepIntent&)> countSweep;
    std::function<QFuture<SenderSweepExecution>(const SenderSweepIntent&, qint64)> executeSweep;
    std::function<QFuture<bool>(const QString& sweepId)> undoSweep;
    std::function<QFuture<SenderRuleCreationOutcome>(const QString& value, bool isDomain,
                                                     const QString& action)>
        createRule;
    std::function<void(const QString&)> showToast;
    // Runs `work` after `milliseconds` (the banner's 30 seconds); a single-shot timer when empty.
    std::function<void(int milliseconds, QObject* context, std::function<void()> work)> after;
    // "data.messages.updated"; the shared centre when null.
    ChangeCenter* changes = nullptr;

    static SendersScreenServices overDataManager(DataManager& data);
};

class SendersScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QVariantList senders READ senders NOTIFY changed)
    Q_PROPERTY(bool confirming READ confirming NOTIFY changed)
    Q_PROPERTY(QString confirmationTitle READ confirmationTitle NOTIFY changed)
    Q_PROPERTY(QString confirmationMessage READ confirmationMessage NOTIFY changed)
    Q_PROPERTY(bool confirmationIsDestructive READ confirmationIsDestructive NOTIFY changed)
    Q_PROPERTY(QString confirmationVerb READ confirmationVerb NOTIFY changed)
    Q_PROPERTY(bool showsUndoBanner READ showsUndoBanner NOTIFY changed)
    Q_PROPERTY(QString undoText READ undoText NOTIFY changed)

  public:
    explicit SendersScreen(SendersScreenServices services, QObject* parent = nullptr);
    ~SendersScreen() override;

    [[nodiscard]] bool isLoading() const { return isLoading_; }
    // [{email, name, total, unread, hasRule, domain}] in the order loaded.
    [[nodiscard]] QVariantList senders() const;
    [[nodiscard]] bool confirming() const { return confirmation_.has_value(); }
    // "Archive 12 messages?".
    [[nodiscard]] QString confirmationTitle() const;
    // "From a@x.org. You can undo for 30 seconds." (a domain as "@x.org").
    [[nodiscard]] QString confirmationMessage() const;
    [[nodiscard]] bool confirmationIsDestructive() const;
    [[nodiscard]] QString confirmationVerb() const;
    [[nodiscard]] bool showsUndoBanner() const { return lastSweep_ && lastSweep_->sweepId; }
    // "Updated 12 messages".
    [[nodiscard]] QString undoText() const;

    // Starts a load of the statistics and the rules together.
    Q_INVOKABLE void load();
    // A sweep of a row: `scope` "sender" or "domain", `verb` "archive", "markRead" or "trash".
    Q_INVOKABLE void requestSweep(const QString& scope, const QString& value, const QString& verb);
    // The alert's primary button; `dismissConfirmation` for every other way out.
    Q_INVOKABLE void confirmSweep();
    Q_INVOKABLE void dismissConfirmation();
    Q_INVOKABLE void undoLastSweep();
    // A standing rule for the sender's address or domain.
    Q_INVOKABLE void createRule(const QString& scope, const QString& value, const QString& action);

    // For tests and the screen: a completed sweep as the banner shows it.
    void setLastSweep(std::optional<SenderSweepExecution> sweep);

  signals:
    void changed();

  private:
    struct Confirmation {
        SenderSweepIntent intent;
        qint64 count = 0;
    };

    SendersScreenServices services_;
    ChangeCenter* changes_ = nullptr;
    ChangeCenter::Token token_{};
    QList<corvanta_core::SenderStat> senders_;
    QSet<QString> rules_;
    bool isLoading_ = true;
    std::optional<Confirmation> confirmation_;
    std::optional<SenderSweepExecution> lastSweep_;
};

}  // namespace corvanta::desktop
