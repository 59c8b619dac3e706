#pragma once

// The morning briefing's notification actions over the assist deck.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "assist/assist_card_item.hpp"
#include "notifications/reminders/reminder_services.hpp"

namespace corvanta::desktop {

class AssistCardActionService;
class AssistDeckModel;

// The morning briefing's "Done" and "Later" over the assist deck and its card actions: a key
// names a card of the deck's last refresh.
class AssistBriefingDeck final : public BriefingCardDeck {
  public:
    // Both outlive this.
    AssistBriefingDeck(AssistDeckModel& deck, AssistCardActionService& actions)
        : deck_(deck), actions_(actions) {}

    void refresh(std::function<void(QStringList cardKeys)> done) override;
    void complete(const QString& key) override;
    void dismiss(const QString& key, Instant until, const QString& label) override;

  private:
    [[nodiscard]] std::optional<AssistCardItem> refreshedCard(const QString& key) const;

    AssistDeckModel& deck_;
    AssistCardActionService& actions_;
    // Shared with a refresh still under way.
    std::shared_ptr<QList<AssistCardItem>> refreshed_ = std::make_shared<QList<AssistCardItem>>();
};

}  // namespace corvanta::desktop
