#pragma once

#include <QUrl>
#include <functional>
#include <memory>

#include "notifications/reminders/meeting_reminders.hpp"
#include "notifications/response_router.hpp"

namespace corvanta::desktop {

class DataManager;

// The reminders' events over the data manager: its activity query and published channels.
std::shared_ptr<MeetingReminderSource> dataManagerReminderSource(DataManager* manager);

// The assist deck as the morning briefing's "Done" and "Later" reach it, by card key.
class BriefingCardDeck {
  public:
    virtual ~BriefingCardDeck() = default;
    // Refreshes the deck and answers its cards' keys, in its order.
    virtual void refresh(std::function<void(QStringList cardKeys)> done) = 0;
    // Completes the activity behind the card of the last refresh with this key.
    virtual void complete(const QString& key) = 0;
    // Hides that card until `until`, with the label of its undo offer.
    virtual void dismiss(const QString& key, Instant until, const QString& label) = 0;
};

// What the response router does for a meeting reminder: snooze through the reminder service,
// join through the conference link's resolved join action. The assist deck's card actions
// (the morning briefing's "Done" and "Later") go to `deck` when it is set (it outlives this),
// else the deck answers with no cards.
class MeetingReminderResponses final : public NotificationReminderActions {
  public:
    MeetingReminderResponses(MeetingReminderService& service, std::function<void(const QUrl&)> open,
                             BriefingCardDeck* deck = nullptr);

    void snoozeMeetingReminder(const Activity& activity, qint64 minutes, Instant now) override;
    [[nodiscard]] std::optional<QUrl> resolveConference(const QString& conferenceUrl) override;
    void openUrl(const QUrl& url) override;
    void refreshDeck(std::function<void(QStringList cardKeys)> done) override;
    void completeCard(const QString& key) override;
    void dismissCard(const QString& key, Instant until, const QString& label) override;

  private:
    MeetingReminderService& service_;
    std::function<void(const QUrl&)> open_;
    BriefingCardDeck* deck_ = nullptr;
};

}  // namespace corvanta::desktop
