#pragma once

#include <QObject>
#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "assist/actions/card_action_targets.hpp"
#include "assist/assist_card_item.hpp"
#include "models/activity.hpp"

namespace corvanta::desktop {

// A focus-time card's block held as a "Focus time" event, kept in the application or created
// in a chosen calendar. `pendingCard` is the card whose hold popover is open. GUI thread only.
class FocusHoldAction : public QObject {
    Q_OBJECT
  public:
    // The writes, the deck and the window (its toasts) are required.
    struct Environment {
        CardActionWrites* writes = nullptr;
        CardActionDeck* deck = nullptr;
        CardActionWindow* window = nullptr;
        std::function<Instant()> now;
        // The system time zone's identifier; the local zone's when unset.
        std::function<QString()> timeZoneId;
    };

    explicit FocusHoldAction(Environment environment, QObject* parent = nullptr);

    [[nodiscard]] const std::optional<AssistCardItem>& pendingCard() const { return pending_; }
    // Opens the popover for the card.
    void requestFocusHold(const AssistCardItem& card);
    // The popover's cancel: closes it.
    void cancel() { setPending(std::nullopt); }
    // The popover's confirmation; no calendar keeps the hold in the application.
    void holdFocusTime(const AssistCardItem& card, const std::optional<QUuid>& calendarId);

    // The event of a hold.
    [[nodiscard]] Activity focusEvent(const AssistCardItem& card,
                                      const std::optional<QUuid>& calendarId) const;

  signals:
    void pendingCardChanged();

  private:
    void setPending(std::optional<AssistCardItem> card);
    QCoro::Task<> createInCalendar(Activity event, QUuid calendarId, AssistCardItem card);

    Environment env_;
    std::optional<AssistCardItem> pending_;
};

}  // namespace corvanta::desktop
