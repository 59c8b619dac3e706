#pragma once

#include <QString>
#include <optional>

#include "assist/assist_card_item.hpp"

namespace corvanta::desktop {

// What the keyboard's primary-action key does with a card of a kind.
enum class AssistPrimaryAction {
    complete,
    followUpCommitment,
    draftGreeting,
    handleSender,
    letGo,
    createSnoozeRule,
    approveAutomation,
    reviewDuplicates,
    holdFocus,
    connect,
    openWeeklyReview,
};

// How a card kind is shown: its symbol name, the name of the system colour of that symbol
// ("accent" for the palette's accent), its short name, and its primary action.
struct AssistKindPresentation {
    const char* symbolName;
    const char* tint;
    const char* shortTitle;
    std::optional<AssistPrimaryAction> primaryAction;
};

[[nodiscard]] AssistKindPresentation assistKindPresentation(AssistCardItem::Kind kind);

// The "#RRGGBB" of a system colour named by `AssistKindPresentation::tint`; null for "accent"
// and for any name it does not know, which take the palette's accent.
[[nodiscard]] const char* assistTintHex(const char* name);

// The symbol of the assist header and of learned-habit cards: a small cluster of stars.
inline constexpr const char* kAssistSparkleSymbol = "sparkles";

}  // namespace corvanta::desktop
