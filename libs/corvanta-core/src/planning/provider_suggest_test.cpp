/*
 * Runs suggest_providers over a table of addresses, offers and connected slugs, and compares the
 * whole ordered result.
 */
#include "planning/provider_suggest.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvanta_core::planning {
namespace {

using Slugs = std::vector<std::string>;

TEST(SuggestProviders, FollowsTheDomainAndTheCatalogue) {
    const Slugs both = {"microsoft", "google", "slack"};
    struct Case {
        std::optional<std::string> email;
        Slugs available;
        Slugs connected;
        Slugs expected;
    };
    // The rows cover both consumer families, spaces and capitals around an address, an offer or a
    // connection that removes a candidate, and addresses that are absent or malformed. Where two
    // slugs are expected, their order is part of the check.
    const Case cases[] = {
        {"ana@gmail.com", both, {}, {"google"}},
        {"ana@googlemail.com", both, {}, {"google"}},
        {" Ana@GMAIL.COM ", both, {}, {"google"}},
        {"ana@hotmail.com", both, {}, {"microsoft"}},
        {"ana@outlook.com", both, {"microsoft"}, {}},
        {"ana@live.com", {"google"}, {}, {}},
        {"ana@acme.example", both, {}, {"google", "microsoft"}},
        {"ana@acme.example", both, {"google"}, {"microsoft"}},
        {"ana@acme.example", {}, {}, {}},
        // Subdomains of a consumer domain are some company's own.
        {"ana@mail.gmail.com", both, {}, {"google", "microsoft"}},
        // Slugs compare exactly.
        {"ana@gmail.com", {"Google"}, {}, {}},
        {"ana@acme.example", {"google", "google"}, {}, {"google"}},
        {std::nullopt, both, {}, {}},
        {"", both, {}, {}},
        {"a@b@acme.example", both, {}, {}},
        {"@acme.example", both, {}, {}},
        {"ana@", both, {}, {}},
    };
    for (const auto& c : cases) {
        // The view points into c.email, which lives as long as the table. An absent address stays
        // distinct from an empty one, so both paths are exercised.
        const std::optional<std::string_view> email =
            c.email ? std::optional<std::string_view>(*c.email) : std::nullopt;
        EXPECT_EQ(suggest_providers(email, c.available, c.connected), c.expected)
            << c.email.value_or("<none>");
    }
}

}  // namespace
}  // namespace corvanta_core::planning
