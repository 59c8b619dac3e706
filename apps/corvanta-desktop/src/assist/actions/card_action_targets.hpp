#pragma once

// What the card actions beyond completing and dismissing work through: the account's rows, the
// deck and the window they lead into. The assist tiles implement them over the data manager and the
// application model; the tests over lists (card_action_testutil.hpp).

#include <QFuture>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <expected>
#include <optional>

#include <qcoro/qcorotask.h>

#include "assist/assist_card_item.hpp"
#include "models/activity.hpp"
#include "models/contact.hpp"
#include "models/message_thread.hpp"
#include "models/query_scopes.hpp"
#include "records/activity_item.hpp"

namespace corvanta::desktop {

// What the compose window opens with for a greeting: a new message to one address.
struct GreetingDraft {
    QString recipient;
    QString subject;
    QString body;

    friend bool operator==(const GreetingDraft&, const GreetingDraft&) = default;
};

// The account's rows the actions read.
class CardActionReads {
  public:
    virtual ~CardActionReads() = default;
    // The activity as the account's live activities hold it.
    [[nodiscard]] virtual std::optional<Activity> activity(const QUuid& id) = 0;
    [[nodiscard]] virtual QFuture<QList<ActivityItem>> activityItems(QUuid activityId) = 0;
    [[nodiscard]] virtual QFuture<QList<MessageThread>> inboxThreads(ThreadsQueryScope scope) = 0;
    // The conversation's thread, on the channel when one is given.
    [[nodiscard]] virtual QFuture<std::optional<MessageThread>> conversation(
        QString conversationId, std::optional<QUuid> channelId) = 0;
    // The live contacts, and the contacts read afresh.
    [[nodiscard]] virtual QList<Contact> liveContacts() = 0;
    [[nodiscard]] virtual QFuture<QList<Contact>> queryContacts() = 0;
};

// The account's rows the actions write.
class CardActionWrites {
  public:
    virtual ~CardActionWrites() = default;
    // `stored` hears, at once or later, whether the activity was stored (false once another
    // account is open).
    virtual void saveActivity(const Activity& activity, std::function<void(bool)> stored) = 0;
    // Creates the event in the calendar; the failure's description.
    [[nodiscard]] virtual QCoro::Task<std::expected<void, QString>> createInCalendar(
        Activity event, QUuid calendarId) = 0;
    // Adds the items in one write, not awaited.
    virtual void upsertActivityItems(QList<ActivityItem> items) = 0;
};

// The deck the cards are on.
class CardActionDeck {
  public:
    virtual ~CardActionDeck() = default;
    virtual void markHandled(const AssistCardItem& card) = 0;
    virtual void refreshDeck() = 0;
};

// Where an action leads the person, and what it tells them.
class CardActionWindow {
  public:
    virtual ~CardActionWindow() = default;
    // Hands the link to the desktop; false when nothing opened it.
    [[nodiscard]] virtual bool openUrl(const QUrl& url) = 0;
    virtual void openThread(const MessageThread& thread) = 0;
    virtual void openActivity(const Activity& activity) = 0;
    // Shows the contacts section with the contact selected.
    virtual void selectContact(const QUuid& contactId) = 0;
    virtual void showInbox() = 0;
    // Opens the compose window with a new message to the greeting's address.
    virtual void composeGreeting(const GreetingDraft& draft) = 0;
    virtual void toast(const QString& text) = 0;
};

}  // namespace corvanta::desktop
