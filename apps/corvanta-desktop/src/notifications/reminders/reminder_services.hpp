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

// What the response router does for a meeting reminder: snooze through the reminder service,
// join through the conference link's resolved join action. The assist deck's card actions
// (the morning briefing's "Done" and "Later") go to `deck` when it is set, else the deck
// answers with no cards.
class MeetingReminderResponses final : public NotificationReminderActions {
  public:
    struct Deck {
        std::function<void(std::function<void(QStringList)>)> refresh;
        std::function<void(const QString&)> complete;
        std::function<void(const QString&, Instant, const QString&)> dismiss;
    };

    MeetingReminderResponses(MeetingReminderService& service, std::function<void(const QUrl&)> open,
                             Deck deck = {});

    void snoozeMeetingReminder(const Activity& activity, qint64 minutes, Instant now) override;
    [[nodiscard]] std::optional<QUrl> resolveConference(const QString& conferenceUrl) override;
    void openUrl(const QUrl& url) override;
    void refreshDeck(std::function<void(QStringList cardKeys)> done) override;
    void completeCard(const QString& key) override;
    void dismissCard(const QString& key, Instant until, const QString& label) override;

  private:
    MeetingReminderService& service_;
    std::function<void(const QUrl&)> open_;
    Deck deck_;
};

}  // namespace corvanta::desktop
