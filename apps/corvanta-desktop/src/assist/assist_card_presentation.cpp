/*
 * Looks up the fixed appearance and primary action of a card kind, and the hex value of a tint
 * name. Both functions are stateless, and the tint returned by the first is a key for the second.
 * All texts are string literals, so the returned pointers stay valid for the whole run.
 */
#include "assist/assist_card_presentation.hpp"

#include <cstring>
#include <utility>

namespace corvanta::desktop {

AssistKindPresentation assistKindPresentation(AssistCardItem::Kind kind) {
    using K = AssistCardItem::Kind;
    using A = AssistPrimaryAction;
    // There is no default label, so a compiler that checks enum switches can report a kind that
    // has no case.
    switch (kind) {
        case K::conflict:
            // An empty action means the primary-action key has nothing to do for this kind.
            return {"exclamationmark.triangle.fill", "red", "Schedule conflict", std::nullopt};
        case K::overdueCheckin:
            return {"checkmark.circle.fill", "orange", "Overdue", A::complete};
        case K::catchUp:
            return {"envelope.fill", "cyan", "Catch up", std::nullopt};
        case K::awaitingReply:
            return {"arrowshape.turn.up.left.fill", "blue", "Needs your reply", std::nullopt};
        case K::waitingOnThem:
            return {"hourglass", "purple", "Waiting on them", std::nullopt};
        case K::commitment:
            // "accent" is deliberately absent from the colour table, so assistTintHex answers null
            // for it.
            return {"hand.raised.fill", "accent", "You promised", A::followUpCommitment};
        case K::rsvp:
            return {"calendar.badge.exclamationmark", "indigo", "RSVP", std::nullopt};
        case K::staleContact:
            return {"person.wave.2.fill", "green", "Stay in touch", std::nullopt};
        case K::lingeringTask:
            return {"tray.full.fill", "brown", "Lingering", A::letGo};
        case K::noisySender:
            return {"bell.slash.fill", "pink", "Noisy sender", A::handleSender};
        case K::birthday:
            return {"gift.fill", "mint", "Birthday", A::draftGreeting};
        case K::anniversary:
            return {"heart.fill", "teal", "Anniversary", A::draftGreeting};
        case K::behaviorRule:
            // Shares its action and tint with noisySender; only the symbol and the title tell the
            // two apart.
            return {"archivebox.fill", "pink", "Triage habit", A::handleSender};
        case K::behaviorSnooze:
            return {"bolt.fill", "yellow", "Triage habit", A::createSnoozeRule};
        case K::suggestedAutomation:
            return {kAssistSparkleSymbol, "yellow", "Learned habit", A::approveAutomation};
        case K::duplicateContacts:
            return {"person.2.crop.square.stack", "green", "Possible duplicates",
                    A::reviewDuplicates};
        case K::focusTime:
            return {"brain.head.profile", "indigo", "Focus protection", A::holdFocus};
        case K::meetingPrep:
            return {"person.3.fill", "cyan", "Meeting prep", std::nullopt};
        case K::connectSuggestion:
            return {"link.badge.plus", "blue", "Suggested connection", A::connect};
        case K::weeklyReview:
            return {"chart.line.text.clipboard", "accent", "Weekly review", A::openWeeklyReview};
    }
    // Reached only by a value outside the enumerators; it gives a neutral circle with an empty
    // title and no action.
    return {"circle", "accent", "", std::nullopt};
}

const char* assistTintHex(const char* name) {
    // The names must match the tints used above letter for letter, since the comparison is
    // case-sensitive.
    static constexpr std::pair<const char*, const char*> kColours[] = {
        {"red", "#FF3B30"},    {"orange", "#FF9500"}, {"yellow", "#FFCC00"}, {"green", "#34C759"},
        {"mint", "#00C7BE"},   {"teal", "#30B0C7"},   {"cyan", "#32ADE6"},   {"blue", "#007AFF"},
        {"indigo", "#5856D6"}, {"purple", "#AF52DE"}, {"pink", "#FF2D55"},   {"brown", "#A2845E"},
    };
    for (const auto& [colour, hex] : kColours) {
        // The null test comes first because strcmp must not be given a null pointer; a null name
        // ends in the null result below.
        if (name != nullptr && std::strcmp(name, colour) == 0) {
            return hex;
        }
    }
    return nullptr;
}

}  // namespace corvanta::desktop
