#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

#include "assist/assist_card_item.hpp"
#include "assist/assist_data_source.hpp"

namespace corvanta::desktop {

class AssistDeckModel;

// Completes, lets go of and dismisses the data behind assist cards, then takes the cards off
// the deck. One instance for the process; GUI thread only.
class AssistCardActionService : public QObject {
    Q_OBJECT
  public:
    struct Environment {
        std::shared_ptr<AssistDataSource> data;
        AssistDeckModel* deck = nullptr;
        std::function<Instant()> now;
        std::function<void(const QString&)> log;  // qWarning when unset
    };

    explicit AssistCardActionService(Environment environment, QObject* parent = nullptr);

    // Overdue check-ins and lingering tasks.
    [[nodiscard]] static bool canComplete(AssistCardItem::Kind kind);

    // Completes the activity behind the card; the card leaves the deck once it is stored.
    void complete(const AssistCardItem& card);
    // Sets the lingering task's status to deleted; once stored the card leaves the deck with
    // an undo offer that restores the task.
    void letGo(const AssistCardItem& card);
    // Hides the card for good on every device; a suggestion behind it is marked dismissed.
    void dismiss(const AssistCardItem& card);

    [[nodiscard]] const QSet<QString>& pendingActivityCards() const { return pending_; }

  signals:
    void pendingActivityCardsChanged();

  private:
    // The cached activity of the card, marked pending; nothing when absent or already pending.
    std::optional<Activity> begin(const AssistCardItem& card);
    void finish(const QString& key);
    void log(const QString& line) const;

    Environment env_;
    QSet<QString> pending_;
};

}  // namespace corvanta::desktop
