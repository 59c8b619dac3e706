/*
 * Turns a focus-time card into an event and writes it either locally or to a calendar.
 * holdFocusTime checks the window, builds the event, closes the popover and picks the path; the
 * outcome comes back through a callback or a coroutine. On both paths the card is marked handled
 * only after success, and a failure is told by a toast. Either answer may arrive after the action
 * is gone, so each checks a QPointer before touching members.
 */
#include "assist/actions/focus_hold_action.hpp"

#include <QDateTime>

#include <QPointer>
#include <QTimeZone>
#include "assist/assist_data_source.hpp"

namespace corvanta::desktop {

FocusHoldAction::FocusHoldAction(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    if (!env_.now) {
        env_.now = systemNow;
    }
    if (!env_.timeZoneId) {
        env_.timeZoneId = [] { return QString::fromUtf8(QTimeZone::systemTimeZoneId()); };
    }
}

void FocusHoldAction::setPending(std::optional<AssistCardItem> card) {
    // Setting an equal card again emits nothing.
    if (pending_ != card) {
        pending_ = std::move(card);
        emit pendingCardChanged();
    }
}

void FocusHoldAction::requestFocusHold(const AssistCardItem& card) {
    setPending(card);
}

Activity FocusHoldAction::focusEvent(const AssistCardItem& card,
                                     const std::optional<QUuid>& calendarId) const {
    Activity a;
    a.id = QUuid::createUuid();
    a.channelId = calendarId;
    a.type = Activity::ActivityType::event;
    a.title = QStringLiteral("Focus time");
    a.startTime = card.occurredAt;
    // Without an end the event has zero length; holdFocusTime turns such cards away before coming
    // here.
    a.endTime = card.focusEndAt.value_or(card.occurredAt);
    a.mode = Activity::Mode::active;
    a.status = Activity::Status::ready;
    a.persistedCreatedAt = env_.now();
    a.persistedUpdatedAt = a.persistedCreatedAt;
    a.isAllDay = false;
    a.timezone = env_.timeZoneId();
    a.sequenceNumber = 0;
    a.busyStatus = QStringLiteral("busy");
    a.sourceType = QStringLiteral("corvanta");
    a.groupSortOrder = 0;
    a.priorityRaw = Activity::Priority::normal;
    return a;
}

void FocusHoldAction::holdFocusTime(const AssistCardItem& card,
                                    const std::optional<QUuid>& calendarId) {
    // The end must lie strictly after the start: 1000 to 1000 is refused like 1000 to 900. The
    // refresh asks the deck to replace the outdated card.
    if (!card.focusEndAt || card.focusEndAt->secondsSince1970 <= card.occurredAt.secondsSince1970) {
        env_.window->toast(QStringLiteral("That focus window is no longer available."));
        setPending(std::nullopt);
        env_.deck->refreshDeck();
        return;
    }
    Activity event = focusEvent(card, calendarId);
    setPending(std::nullopt);
    if (!calendarId) {
        // The answer may come after this call returns, so the card is captured by copy.
        env_.writes->saveActivity(event, [self = QPointer(this), card](bool stored) {
            if (!self) {
                return;
            }
            if (!stored) {
                self->env_.window->toast(
                    QStringLiteral("Couldn't hold focus time: It could not be saved on this "
                                   "device."));
                return;
            }
            self->env_.deck->markHandled(card);
            self->env_.window->toast(QStringLiteral("Focus time held in Corvanta."));
        });
        return;
    }
    // A QCoro task starts at once and runs on when its handle is dropped, so nothing waits here.
    // The coroutine takes its arguments by value because it can outlive this call.
    QCoro::Task<> task = createInCalendar(std::move(event), *calendarId, card);
    (void)task;
}

QCoro::Task<> FocusHoldAction::createInCalendar(Activity event, QUuid calendarId,
                                                AssistCardItem card) {
    const QPointer self(this);
    QCoro::Task<std::expected<void, QString>> creating =
        env_.writes->createInCalendar(std::move(event), calendarId);
    const std::expected<void, QString> created = co_await std::move(creating);
    // env_ is a member, so reading it after the await is valid only while the action still exists.
    if (!self) {
        co_return;
    }
    if (created) {
        env_.deck->markHandled(card);
        env_.window->toast(QStringLiteral("Focus time held."));
    } else {
        env_.window->toast(QStringLiteral("Couldn't hold focus time: ") + created.error());
    }
}

}  // namespace corvanta::desktop

#include "moc_focus_hold_action.cpp"
