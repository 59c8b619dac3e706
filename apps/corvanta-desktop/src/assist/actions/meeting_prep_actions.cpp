#include "assist/actions/meeting_prep_actions.hpp"

#include <QPointer>

#include <qcoro/qcorofuture.h>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {

MeetingPrepActions::MeetingPrepActions(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    reloadHeldCount();
}

std::optional<MeetingJoinLink> MeetingPrepActions::joinAction(const AssistCardItem& card) const {
    if (card.kind != AssistCardItem::Kind::meetingPrep || !card.activityId || !env_.findActivity ||
        !env_.resolveJoin) {
        return std::nullopt;
    }
    const std::optional<Activity> event = env_.findActivity(*card.activityId);
    if (!event) {
        return std::nullopt;
    }
    return env_.resolveJoin(event->conferenceUrl);
}

void MeetingPrepActions::joinMeeting(const AssistCardItem& card) {
    if (const std::optional<MeetingJoinLink> join = joinAction(card)) {
        // A meeting application's own scheme may have no handler: its web link then.
        if (env_.openUrl(join->url) ||
            (join->webUrl.isValid() && join->webUrl != join->url && env_.openUrl(join->webUrl))) {
            return;
        }
    }
    env_.toast(QStringLiteral("The meeting link could not be opened."));
}

void MeetingPrepActions::openPrepTracked(const QUuid& activityId) {
    if (!env_.findActivity) {
        return;
    }
    if (const std::optional<Activity> activity = env_.findActivity(activityId)) {
        env_.openActivity(*activity);
    }
}

void MeetingPrepActions::openPrepAttendee(const AssistCardItem::PrepAttendee& attendee) {
    QCoro::Task<> task = openAttendee(attendee);
    (void)task;
}

QCoro::Task<> MeetingPrepActions::openAttendee(AssistCardItem::PrepAttendee attendee) {
    const QPointer self(this);
    if (attendee.threadId) {
        ThreadsQueryScope scope;
        scope.limit = 500;
        const QFuture<QList<MessageThread>> reading = env_.queryInboxThreads(scope);
        const QList<MessageThread> threads = co_await reading;
        if (!self) {
            co_return;
        }
        for (const MessageThread& thread : threads) {
            // The card's identifier is the lower-case text; any other spelling is no match.
            if (thread.threadRow && uuidLower(thread.threadRow->id) == *attendee.threadId) {
                env_.openThread(thread);
                co_return;
            }
        }
    }
    if (attendee.conversationId) {
        const QFuture<std::optional<MessageThread>> reading =
            env_.queryConversation(*attendee.conversationId, attendee.channelId);
        const std::optional<MessageThread> thread = co_await reading;
        if (!self) {
            co_return;
        }
        if (thread) {
            env_.openThread(*thread);
            co_return;
        }
    }
    if (attendee.contactId) {
        env_.selectContact(*attendee.contactId);
    }
}

void MeetingPrepActions::setHeldCount(qint64 count) {
    if (heldCount_ != count) {
        heldCount_ = count;
        emit quietHoursHeldCountChanged();
    }
}

void MeetingPrepActions::reloadHeldCount() {
    setHeldCount(env_.heldArrivals ? env_.heldArrivals() : 0);
}

void MeetingPrepActions::reviewHeldArrivals() {
    if (env_.resetHeldArrivals) {
        env_.resetHeldArrivals();
    }
    setHeldCount(0);
    if (env_.showInbox) {
        env_.showInbox();
    }
}

}  // namespace corvanta::desktop

#include "moc_meeting_prep_actions.cpp"
