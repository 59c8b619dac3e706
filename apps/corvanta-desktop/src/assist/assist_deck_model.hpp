#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "assist/assist_card_item.hpp"
#include "assist/assist_data_source.hpp"
#include "assist/dismissed_card_store.hpp"
#include "live/change_center.hpp"

namespace corvanta::desktop {

// The single deck of assist cards: when to ask the core for them, which dismissed ones to
// hide, a stable order between refreshes, and the single-level undo of a card taken off.
// GUI thread only; every answer of the data source is checked against the generation, the
// user and the database it was asked for before it is used.
class AssistDeckModel : public QObject {
    Q_OBJECT
  public:
    // The card on offer for undo. `restoreOnUndo` is the activity as it was before a let-go,
    // written back by the undo.
    struct ClearedCard {
        AssistCardItem card;
        QString label;
        std::optional<Activity> restoreOnUndo;

        friend bool operator==(const ClearedCard&, const ClearedCard&) = default;
    };

    // The duplicate-contacts step: the cards, possibly with one card appended.
    using CardAppender =
        std::function<void(QList<AssistCardItem>, std::function<void(QList<AssistCardItem>)>)>;

    struct Environment {
        std::shared_ptr<AssistDataSource> data;
        AssistScheduler schedule;  // QTimer single shots when unset
        std::function<Instant()> now;
        // The user defaults; QSettings() when unset.
        std::shared_ptr<QSettings> settings;
        CardAppender appendDuplicates;  // none when unset
        ConnectDismissalUndo undoConnectDismissal;
        std::function<void(const QString&)> log;  // qWarning when unset
        // The change bus whose activity, message and connection-suggestion changes schedule a
        // refresh; none when unset.
        ChangeCenter* changes = nullptr;
    };

    explicit AssistDeckModel(Environment environment, QObject* parent = nullptr);
    ~AssistDeckModel() override;

    [[nodiscard]] const QList<AssistCardItem>& cards() const { return cards_; }
    [[nodiscard]] const std::optional<ClearedCard>& undoable() const { return undoable_; }
    [[nodiscard]] qint64 handledCount() const { return handledCount_; }

    // A refresh after 5 s the first time since creation or reset, 0.4 s afterwards; a newer
    // request replaces one still waiting. Without a user or database: reset().
    void scheduleRefresh();
    // The deck now, in the core's order, neither published nor ranked; empty when the account
    // or the deck changed meanwhile.
    void refresh(std::function<void(QList<AssistCardItem>)> done);
    // Empties the deck and forgets the account's state.
    void reset();
    // A refresh at once and every 300 s while on.
    void setHeartbeatActive(bool active);
    [[nodiscard]] bool heartbeatActive() const { return heartbeatActive_; }

    // The card was dealt with: off the deck, no undo.
    void markHandled(const AssistCardItem& card);
    // Off the deck with an undo offer and no record.
    void remove(const AssistCardItem& card, const QString& label,
                std::optional<Activity> restoreOnUndo = std::nullopt);
    // Hidden until `until` on every device of the user, with an undo offer.
    void dismiss(const AssistCardItem& card, Instant until, const QString& label);
    // Brings back the card on offer.
    void undo();

    // The keys still hidden, after merging the synced dismissals into the user's map and
    // pushing the local ones the synced copy lacks. Empty when the user changed meanwhile.
    void loadDismissedKeys(const QUuid& userId, const AccountFence& account,
                           std::function<void(QList<QString>)> done);

  signals:
    void cardsChanged();
    void undoableChanged();
    void handledCountChanged();

  private:
    struct Fence {
        qint64 generation = 0;
        QUuid user;
        AccountFence account;
    };
    using Finish = std::function<void(std::optional<QList<AssistCardItem>>)>;

    [[nodiscard]] bool holds(const Fence& fence) const;
    [[nodiscard]] bool sameAccount(const QUuid& user, const AccountFence& account) const;
    void runPipeline(const Fence& fence, Finish finish);
    void pushMissing(QUuid user, AccountFence account, DismissedCardMap first,
                     QList<corvanta_core::SyncedPref> prefs, QList<QString> pending,
                     std::function<void(QList<QString>)> done);
    [[nodiscard]] QList<AssistCardItem> ordered(QList<AssistCardItem> cards);
    void removeCardsOf(const QString& key);
    void setHandledCount(qint64 value);
    void setUndoable(std::optional<ClearedCard> value);
    void restartUndoWindow();
    void armHeartbeat();
    [[nodiscard]] QSettings& settings() const;
    void log(const QString& line) const;

    Environment env_;
    QList<AssistCardItem> cards_;
    std::optional<ClearedCard> undoable_;
    qint64 handledCount_ = 0;
    std::function<void()> cancelUndoExpiry_;
    std::function<void()> cancelRefresh_;
    qint64 refreshGeneration_ = 0;
    QHash<QString, qint64> firstSeenRank_;
    qint64 nextRank_ = 0;
    std::function<void()> cancelHeartbeat_;
    bool heartbeatActive_ = false;
    bool scheduledFirstRefresh_ = false;
    QList<ChangeCenter::Token> observers_;
};

}  // namespace corvanta::desktop
