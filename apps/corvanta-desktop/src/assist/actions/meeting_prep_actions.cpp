/*
 * Carries out what a meeting-preparation card offers: joining the meeting, opening an attendee or
 * a tracked activity, and reviewing the messages held during quiet hours. Joining and tracked
 * activities look up the activity at the moment of the call. An attendee is resolved in a
 * coroutine that tries thread, conversation and contact in turn and stops at the first that opens.
 * The held count is a cached copy of the stored one, and its changes go through setHeldCount,
 * which signals the banner.
 */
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
    if (card.kind != AssistCardItem::Kind::meetingPrep || !card.activityId ||
        env_.reads == nullptr || !env_.resolveJoin) {
        return std::nullopt;
    }
    // Looked up on each call, so an event deleted since the card was made yields no link.
    const std::optional<Activity> event = env_.reads->activity(*card.activityId);
    if (!event) {
        return std::nullopt;
    }
    return env_.resolveJoin(event->conferenceUrl);
}

void MeetingPrepActions::joinMeeting(const AssistCardItem& card) {
    if (env_.window == nullptr) {
        return;
    }
    CardActionWindow& window = *env_.window;
    // The second attempt needs a valid web link that differs from the first, so a refused address
    // is not tried twice. A card without a join link ends at the same toast as a link that would
    // not open.
    if (const std::optional<MeetingJoinLink> join = joinAction(card)) {
        // A meeting application's own scheme may have no handler: its web link then.
        if (window.openUrl(join->url) ||
            (join->webUrl.isValid() && join->webUrl != join->url && window.openUrl(join->webUrl))) {
            return;
        }
    }
    window.toast(QStringLiteral("The meeting link could not be opened."));
}

void MeetingPrepActions::openPrepTracked(const QUuid& activityId) {
    if (env_.reads == nullptr || env_.window == nullptr) {
        return;
    }
    if (const std::optional<Activity> activity = env_.reads->activity(activityId)) {
        env_.window->openActivity(*activity);
    }
}

void MeetingPrepActions::openPrepAttendee(const AssistCardItem::PrepAttendee& attendee) {
    QCoro::Task<> task = openAttendee(attendee);
    (void)task;
}

// The attendee is taken by value because the coroutine still reads it after its awaits, when the
// caller's object may be gone.
QCoro::Task<> MeetingPrepActions::openAttendee(AssistCardItem::PrepAttendee attendee) {
    const QPointer self(this);
    if (env_.reads == nullptr || env_.window == nullptr) {
        co_return;
    }
    // Reached only while this object lives (each await checks).
    CardActionReads& reads = *env_.reads;
    CardActionWindow& window = *env_.window;
    if (attendee.threadId) {
        ThreadsQueryScope scope;
        // A thread beyond these 500 is not found here, and the search goes on to the conversation.
        scope.limit = 500;
        const QFuture<QList<MessageThread>> reading = reads.inboxThreads(scope);
        const QList<MessageThread> threads = co_await reading;
        if (!self) {
            co_return;
        }
        for (const MessageThread& thread : threads) {
            // The card's identifier is the lower-case text; any other spelling is no match.
            if (thread.threadRow && uuidLower(thread.threadRow->id) == *attendee.threadId) {
                window.openThread(thread);
                co_return;
            }
        }
    }
    if (attendee.conversationId) {
        const QFuture<std::optional<MessageThread>> reading =
            reads.conversation(*attendee.conversationId, attendee.channelId);
        const std::optional<MessageThread> thread = co_await reading;
        if (!self) {
            co_return;
        }
        if (thread) {
            window.openThread(*thread);
            co_return;
        }
    }
    // Without a contact either, nothing opens and no message is shown.
    if (attendee.contactId) {
        window.selectContact(*attendee.contactId);
    }
}

void MeetingPrepActions::setHeldCount(qint64 count) {
    // An unchanged count emits nothing, so reloading the same number does not disturb listeners.
    if (heldCount_ != count) {
        heldCount_ = count;
        emit quietHoursHeldCountChanged();
    }
}

void MeetingPrepActions::reloadHeldCount() {
    setHeldCount(env_.held != nullptr ? env_.held->heldArrivals() : 0);
}

void MeetingPrepActions::reviewHeldArrivals() {
    if (env_.held != nullptr) {
        // The stored count is reset as well as the cached one; otherwise the next reloadHeldCount
        // would bring the old number back.
        env_.held->resetHeldArrivals();
    }
    setHeldCount(0);
    if (env_.window != nullptr) {
        env_.window->showInbox();
    }
}

}  // namespace corvanta::desktop

#include "moc_meeting_prep_actions.cpp"
