/*
 * Produces the text shown for a filter selection. title() visits the variant and chooses a branch
 * by the type of the held case: cases with a record give that record's name, an obligation goes
 * through obligationTitle, and the others have fixed text.
 */
#include "models/message_filter.hpp"

#include <type_traits>

namespace corvanta::desktop {

QString obligationTitle(ObligationStatus status) {
    switch (status) {
        case ObligationStatus::needsReply:
            return QStringLiteral("Needs reply");
        case ObligationStatus::awaitingThem:
            return QStringLiteral("Waiting on them");
        case ObligationStatus::none:
            return QStringLiteral("No obligation");
    }
    // Reached only by a value outside the three enumerators. With no default label above, a
    // compiler that checks switches can report an enumerator added later.
    return {};
}

QString MessageFilter::title() const {
    return std::visit(
        [](const auto& s) -> QString {
            using Case = std::decay_t<decltype(s)>;
            // Case is the type without const and reference; s is bound as a const reference, so
            // its own type would match no branch. The test must be constexpr because each branch
            // uses members that other cases lack.
            if constexpr (std::is_same_v<Case, OfCapability>) {
                return s.capability.name;
            } else if constexpr (std::is_same_v<Case, OfSource>) {
                return s.source.name;
            } else if constexpr (std::is_same_v<Case, OfChannel>) {
                return s.channel.name;
            } else if constexpr (std::is_same_v<Case, OfChannelLabel>) {
                return s.label.name;
            } else if constexpr (std::is_same_v<Case, OfObligation>) {
                return obligationTitle(s.obligation);
            } else if constexpr (std::is_same_v<Case, All>) {
                return QStringLiteral("All Messages");
            } else if constexpr (std::is_same_v<Case, Unread>) {
                return QStringLiteral("Unread");
            } else if constexpr (std::is_same_v<Case, Priority>) {
                return QStringLiteral("High Priority");
            } else if constexpr (std::is_same_v<Case, Snoozed>) {
                return QStringLiteral("Snoozed");
            } else {
                // An alternative added to the variant without its own branch stops the build here
                // instead of being titled "Trash".
                static_assert(std::is_same_v<Case, Trash>);
                return QStringLiteral("Trash");
            }
        },
        selection);
}

}  // namespace corvanta::desktop
