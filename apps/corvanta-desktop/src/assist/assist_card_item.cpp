/*
 * Converts the core library's card records into the value type the application uses, and maps card
 * kinds to and from their text. One table serves both directions, so the two mappings cannot drift
 * apart. fromCore() settles the kind first and gives up if it is unknown; after that it copies
 * field by field through small helpers that keep an absent value absent.
 */
#include "assist/assist_card_item.hpp"

#include <array>
#include <utility>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

using Kind = AssistCardItem::Kind;

// The size has to match the rows. A row too many does not compile, but a row too few would leave a
// zeroed pair: Kind::conflict with a null text.
constexpr std::array<std::pair<Kind, const char*>, 20> kKindTexts{{
    {Kind::conflict, "conflict"},
    {Kind::overdueCheckin, "overdue_checkin"},
    {Kind::catchUp, "catch_up"},
    {Kind::awaitingReply, "awaiting_reply"},
    {Kind::waitingOnThem, "waiting_on_them"},
    {Kind::commitment, "commitment"},
    {Kind::rsvp, "rsvp"},
    {Kind::staleContact, "stale_contact"},
    {Kind::lingeringTask, "lingering_task"},
    {Kind::noisySender, "noisy_sender"},
    {Kind::birthday, "birthday"},
    {Kind::anniversary, "anniversary"},
    {Kind::behaviorRule, "behavior_rule"},
    {Kind::behaviorSnooze, "behavior_snooze"},
    {Kind::suggestedAutomation, "suggested_automation"},
    {Kind::duplicateContacts, "duplicate_contacts"},
    {Kind::focusTime, "focus_time"},
    {Kind::meetingPrep, "meeting_prep"},
    {Kind::connectSuggestion, "connect_suggestion"},
    {Kind::weeklyReview, "weekly_review"},
}};

// Keeps "not given" apart from "given but empty": an empty string comes back as an empty QString,
// not as nothing.
std::optional<QString> text(const std::optional<std::string>& s) {
    if (!s) {
        return std::nullopt;
    }
    return QString::fromStdString(*s);
}

std::optional<QUuid> uuid(const std::optional<std::string>& s) {
    if (!s) {
        return std::nullopt;
    }
    return parseUuid(std::string_view(*s));
}

// A time of 0.0 is still a time; only an absent one gives nothing.
std::optional<Instant> instant(const std::optional<double>& s) {
    if (!s) {
        return std::nullopt;
    }
    return Instant{*s};
}

// Serves both the card's own progress and the tracked list of a meeting-preparation card.
AssistCardItem::Progress convertProgress(const corvanta_core::AssistProgress& p) {
    AssistCardItem::Progress out;
    out.activityId = parseUuid(std::string_view(p.activity_id));
    out.activityTitle = QString::fromStdString(p.activity_title);
    // An unrecognised status is shown as ready, so the entry is kept rather than dropped.
    out.status =
        activityStatusFromText(QString::fromStdString(p.status)).value_or(Activity::Status::ready);
    out.itemsDone = p.items_done;
    out.itemsTotal = p.items_total;
    return out;
}

}  // namespace

// Kind::catchUp gives "catch_up"; a value not in the table gives an empty string.
QString toText(AssistCardItem::Kind kind) {
    for (const auto& [k, t] : kKindTexts) {
        if (k == kind) {
            return QString::fromLatin1(t);
        }
    }
    return {};
}

std::optional<AssistCardItem::Kind> assistCardKindFromText(const QString& text) {
    for (const auto& [k, t] : kKindTexts) {
        if (text == QLatin1String(t)) {
            return k;
        }
    }
    return std::nullopt;
}

bool isSpecialDate(AssistCardItem::Kind kind) {
    return kind == Kind::birthday || kind == Kind::anniversary;
}

// AssistCardActionService::dismiss() relies on this: for a kind listed here it writes the
// "dismissed" status under the card's `activityId`. Adding a kind whose id names an ordinary
// activity would send that status to the wrong id.
bool isSuggestionBacked(AssistCardItem::Kind kind) {
    return kind == Kind::commitment || kind == Kind::behaviorRule || kind == Kind::behaviorSnooze;
}

std::optional<AssistCardItem> AssistCardItem::fromCore(const corvanta_core::AssistCard& card) {
    // Decided before anything is copied, so a caller gets either a complete item or nothing.
    const auto kind = assistCardKindFromText(QString::fromStdString(card.kind));
    if (!kind) {
        return std::nullopt;
    }
    AssistCardItem item;
    item.key = QString::fromStdString(card.key);
    item.kind = *kind;
    item.title = QString::fromStdString(card.title);
    item.detail = QString::fromStdString(card.detail);
    item.why = QString::fromStdString(card.why);
    item.threadId = text(card.thread_id);
    item.conversationId = text(card.conversation_id);
    item.sender = text(card.sender);
    item.preview = text(card.preview);
    item.activityId = uuid(card.activity_id);
    item.secondaryActivityId = uuid(card.secondary_activity_id);
    item.channelId = uuid(card.channel_id);
    item.occurredAt = Instant{card.occurred_at};
    item.focusEndAt = instant(card.focus_end_at);
    item.canUnsubscribe = card.can_unsubscribe;
    // Without progress the field stays empty, which differs from a progress of 0 out of 0 items.
    if (card.progress) {
        item.progress = convertProgress(*card.progress);
    }
    if (card.suggested_rule) {
        const auto& r = *card.suggested_rule;
        // Filled by position, so the order must follow the members of SuggestedRule. The first
        // five are all strings, and swapping two of them would still compile.
        item.suggestedRule = SuggestedRule{QString::fromStdString(r.miner),
                                           QString::fromStdString(r.scope),
                                           QString::fromStdString(r.pattern),
                                           QString::fromStdString(r.action),
                                           QString::fromStdString(r.action_params),
                                           r.evidence_count,
                                           r.retro_hits_30d};
    }
    // Attendees keep the order of the core card, and a card without any ends up with an empty
    // list.
    for (const auto& a : card.prep_attendees) {
        PrepAttendee p;
        p.name = QString::fromStdString(a.name);
        p.email = QString::fromStdString(a.email);
        p.contactId = uuid(a.contact_id);
        p.iOweReply = a.i_owe_reply;
        p.theyOweReply = a.they_owe_reply;
        p.conversationId = text(a.conversation_id);
        p.channelId = uuid(a.channel_id);
        p.threadId = text(a.thread_id);
        p.lastSubject = text(a.last_subject);
        p.lastAt = instant(a.last_at);
        item.prepAttendees.append(p);
    }
    for (const auto& t : card.prep_tracked) {
        item.prepTracked.append(convertProgress(t));
    }
    return item;
}

}  // namespace corvanta::desktop
