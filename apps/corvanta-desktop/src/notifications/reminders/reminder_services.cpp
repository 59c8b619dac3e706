/*
 * Connects the reminder code to the rest of the application through two thin adapters. One turns
 * the data manager into the source of events and channels that reminders are planned from; the
 * other passes a user's answers to a reminder or briefing on to the reminder service, the URL
 * opener or the card deck. A missing data manager, opener or deck is allowed and yields an empty
 * answer or no action.
 */
#include "notifications/reminders/reminder_services.hpp"

#include <QPointer>

#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "notifications/reminders/conference_links.hpp"

namespace corvanta::desktop {

namespace {

class DataManagerReminderSource final : public MeetingReminderSource {
  public:
    explicit DataManagerReminderSource(DataManager* manager) : manager_(manager) {}

    void queryActivities(std::function<void(ActivitiesRead)> done) override {
        if (manager_ == nullptr) {
            // An empty list is a successful read with no events, unlike the error text handed over
            // below for a read that gives no answer.
            done(QList<Activity>{});
            return;
        }
        deliverWhenDone<ActivitiesRead>(
            manager_->tryQueryActivities(), std::move(done),
            std::unexpected(QStringLiteral("The activity read gave no answer.")));
    }
    [[nodiscard]] QList<Channel> channels() const override {
        return manager_ != nullptr ? manager_->channels() : QList<Channel>{};
    }

  private:
    // Becomes null by itself when the manager is destroyed, so a source that outlives it answers
    // with empty lists instead of using a dangling pointer.
    QPointer<DataManager> manager_;
};

}  // namespace

std::shared_ptr<MeetingReminderSource> dataManagerReminderSource(DataManager* manager) {
    return std::make_shared<DataManagerReminderSource>(manager);
}

MeetingReminderResponses::MeetingReminderResponses(MeetingReminderService& service,
                                                   std::function<void(const QUrl&)> open,
                                                   BriefingCardDeck* deck)
    : service_(service), open_(std::move(open)), deck_(deck) {}

void MeetingReminderResponses::snoozeMeetingReminder(const Activity& activity, qint64 minutes,
                                                     Instant now) {
    service_.snooze(activity, minutes, now);
}

std::optional<QUrl> MeetingReminderResponses::resolveConference(const QString& conferenceUrl) {
    // Only the action's URL is passed on; a link with no join action gives none.
    const auto action = ConferenceJoinAction::resolve(conferenceUrl);
    return action ? std::optional(action->url) : std::nullopt;
}

void MeetingReminderResponses::openUrl(const QUrl& url) {
    if (open_) {
        open_(url);
    }
}

void MeetingReminderResponses::refreshDeck(std::function<void(QStringList)> done) {
    if (deck_ != nullptr) {
        deck_->refresh(std::move(done));
    } else {
        // Answers at once with no keys, so a caller waiting for the deck still gets to continue.
        done({});
    }
}

void MeetingReminderResponses::completeCard(const QString& key) {
    if (deck_ != nullptr) {
        deck_->complete(key);
    }
}

void MeetingReminderResponses::dismissCard(const QString& key, Instant until,
                                           const QString& label) {
    if (deck_ != nullptr) {
        deck_->dismiss(key, until, label);
    }
}

}  // namespace corvanta::desktop
