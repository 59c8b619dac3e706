#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "assist/actions/card_action_targets.hpp"
#include "assist/assist_card_item.hpp"
#include "models/activity.hpp"

namespace corvanta::desktop {

// A meeting's join link: the label, the link and the web link it came from (opened when the
// link itself cannot be).
struct MeetingJoinLink {
    QString label;
    QUrl url;
    QUrl webUrl;
};

// The stored count of messages held back during quiet hours, and its reset.
class HeldArrivals {
  public:
    virtual ~HeldArrivals() = default;
    [[nodiscard]] virtual qint64 heldArrivals() = 0;
    virtual void resetHeldArrivals() = 0;
};

// What a meeting-preparation card opens: the meeting's join link, an attendee's last thread,
// conversation or contact, a tracked activity; and the banner of the messages held back during
// quiet hours with its review. GUI thread only.
class MeetingPrepActions : public QObject {
    Q_OBJECT
  public:
    struct Environment {
        CardActionReads* reads = nullptr;
        CardActionWindow* window = nullptr;
        // The messages held back during quiet hours; none are held without it.
        HeldArrivals* held = nullptr;
        // The join link of a meeting's conference link; none when it is not one to join.
        std::function<std::optional<MeetingJoinLink>(const std::optional<QString>&)> resolveJoin;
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
