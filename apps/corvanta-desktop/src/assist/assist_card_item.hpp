#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "corvanta/assist_card_records.hpp"
#include "models/activity.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

// One assist card as the application shows and acts on it. A plain value: compared field by
// field, never stored.
struct AssistCardItem {
    enum class Kind {
        conflict,
        overdueCheckin,
        catchUp,
        awaitingReply,
        waitingOnThem,
        commitment,
        rsvp,
        staleContact,
        lingeringTask,
        noisySender,
        birthday,
        anniversary,
        behaviorRule,
        behaviorSnooze,
        suggestedAutomation,
        duplicateContacts,
        focusTime,
        meetingPrep,
        connectSuggestion,
        weeklyReview,
    };

    // A tracked activity linked to the card.
    struct Progress {
        std::optional<QUuid> activityId;
        QString activityTitle;
        Activity::Status status = Activity::Status::ready;
        qint64 itemsDone = 0;
        qint64 itemsTotal = 0;

        friend bool operator==(const Progress&, const Progress&) = default;
    };

    // The rule proposal behind a behaviour-learning card.
    struct SuggestedRule {
        QString miner;
        QString scope;
        QString pattern;
        QString action;
        QString actionParams;
        qint64 evidenceCount = 0;
        qint64 retroHits30d = 0;

        friend bool operator==(const SuggestedRule&, const SuggestedRule&) = default;
    };

    // One attendee line of a meeting-preparation card.
    struct PrepAttendee {
        QString name;
        QString email;
        std::optional<QUuid> contactId;
        bool iOweReply = false;
        bool theyOweReply = false;
        std::optional<QString> conversationId;
        std::optional<QUuid> channelId;
        std::optional<QString> threadId;
        std::optional<QString> lastSubject;
        std::optional<Instant> lastAt;

        friend bool operator==(const PrepAttendee&, const PrepAttendee&) = default;
    };

    QString key;
    Kind kind = Kind::conflict;
    QString title;
    QString detail;
    // For commitment, behaviorRule and behaviorSnooze cards: the stored suggestion's id.
    std::optional<QUuid> activityId;
    std::optional<QUuid> secondaryActivityId;
    std::optional<QString> threadId;
    std::optional<QString> conversationId;
    std::optional<QUuid> channelId;
    // A hygiene card's lower-cased sender address; a connection suggestion's source slug.
    std::optional<QString> sender;
    Instant occurredAt;
    std::optional<Progress> progress;
    std::optional<QString> preview;
    QString why;
    bool canUnsubscribe = false;
    std::optional<SuggestedRule> suggestedRule;
    std::optional<Instant> focusEndAt;
    QList<PrepAttendee> prepAttendees;
    QList<Progress> prepTracked;

    [[nodiscard]] const QString& id() const { return key; }

    // The card of a core card; nothing when its kind text is none of the known kinds.
    static std::optional<AssistCardItem> fromCore(const corvanta_core::AssistCard& card);

    friend bool operator==(const AssistCardItem&, const AssistCardItem&) = default;
};

QString toText(AssistCardItem::Kind kind);
// Exact, case-sensitive raw values; any other text is no kind.
std::optional<AssistCardItem::Kind> assistCardKindFromText(const QString& text);
// Birthdays and anniversaries.
bool isSpecialDate(AssistCardItem::Kind kind);
// The kinds whose `activityId` names a stored assist suggestion.
bool isSuggestionBacked(AssistCardItem::Kind kind);

}  // namespace corvanta::desktop
