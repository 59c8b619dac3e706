/*
 * Turns the domain of an address into an ordered list of candidate slugs and keeps those that are
 * on offer and not yet connected.
 */
#include "planning/provider_suggest.hpp"

#include "message_text/message_recipients.hpp"

#include <algorithm>
#include <array>

namespace corvanta_core::planning {
namespace {

constexpr std::array<std::string_view, 2> kGoogleDomains = {"gmail.com", "googlemail.com"};
constexpr std::array<std::string_view, 5> kMicrosoftDomains = {
    "outlook.com", "hotmail.com", "live.com", "msn.com", "passport.com"};

template <class List, class Value>
bool contains(const List& list, const Value& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::vector<std::string> suggest_providers(std::optional<std::string_view> email,
                                           std::span<const std::string> available_slugs,
                                           std::span<const std::string> connected_slugs) {
    const auto domain = message_text::email_domain(email);
    if (!domain) {
        return {};
    }
    std::vector<std::string_view> candidates;
    // The match is on the whole domain, so "mail.gmail.com" falls through to the last branch.
    if (contains(kGoogleDomains, *domain)) {
        candidates = {"google"};
    } else if (contains(kMicrosoftDomains, *domain)) {
        candidates = {"microsoft"};
    } else {
        // Another domain does not tell who hosts its mail, so both are proposed, in this fixed
        // order.
        candidates = {"google", "microsoft"};
    }
    std::vector<std::string> out;
    // Walking the candidates rather than the offer keeps their order and means a slug listed twice
    // in the offer still comes out once.
    for (std::string_view slug : candidates) {
        if (contains(available_slugs, slug) && !contains(connected_slugs, slug) &&
            !contains(out, slug)) {
            out.emplace_back(slug);
        }
    }
    return out;
}

}  // namespace corvanta_core::planning
