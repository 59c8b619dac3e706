#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "assist/assist_card_item.hpp"
#include "models/activity.hpp"
#include "models/message_thread.hpp"
#include "models/query_scopes.hpp"

namespace corvanta::desktop {

// A meeting's join link: the label, the link and the web link it came from (opened when the
// link itself cannot be).
struct MeetingJoinLink {
    QString label;
    QUrl url;
    QUrl webUrl;
};

// What a meeting-preparation card opens: the meeting's join link, an attendee's last thread,
// conversation or contact, a tracked activity; and the banner of the messages held back during
// quiet hours with its review. GUI thread only.
class MeetingPrepActions : public QObject {
    Q_OBJECT
  public:
    struct Environment {
        // The activity as the account's live activities hold it.
        std::function<std::optional<Activity>(const QUuid&)> findActivity;
        std::function<std::optional<MeetingJoinLink>(const std::optional<QString>&)> resolveJoin;
        std::function<bool(const QUrl&)> openUrl;
        std::function<QFuture<QList<MessageThread>>(ThreadsQueryScope)> queryInboxThreads;
        std::function<QFuture<std::optional<MessageThread>>(QString, std::optional<QUuid>)>
            queryConversation;
        std::function<void(const MessageThread&)> openThread;
        std::function<void(const Activity&)> openActivity;
        // Shows the contacts section with the contact selected.
        std::function<void(const QUuid&)> selectContact;
        std::function<void(const QString&)> toast;
        // The stored count of messages held back during quiet hours, and its reset.
        std::function<qint64()> heldArrivals;
        std::function<void()> resetHeldArrivals;
        std::function<void()> showInbox;
    };

    explicit MeetingPrepActions(Environment environment, QObject* parent = nullptr);

    // The join link of a meeting-preparation card's event; none without a joinable link.
    [[nodiscard]] std::optional<MeetingJoinLink> joinAction(const AssistCardItem& card) const;
    void joinMeeting(const AssistCardItem& card);
    // The attendee's thread among the 500 newest, else the conversation, else the contact.
    void openPrepAttendee(const AssistCardItem::PrepAttendee& attendee);
    void openPrepTracked(const QUuid& activityId);

    // The banner shows while at least one message is held.
    [[nodiscard]] qint64 quietHoursHeldCount() const { return heldCount_; }
    // Reads the stored count again.
    void reloadHeldCount();
    void reviewHeldArrivals();

  signals:
    void quietHoursHeldCountChanged();

  private:
    QCoro::Task<> openAttendee(AssistCardItem::PrepAttendee attendee);
    void setHeldCount(qint64 count);

    Environment env_;
    qint64 heldCount_ = 0;
};

}  // namespace corvanta::desktop
