/*
 * Checks address classification, the membership tests, the orderings and a few shared helpers
 * against fixed examples. Address cases go from text through IpAddress::parse into
 * is_public_address, while one test builds socket structures by hand to cover resolver results.
 * Larger sets of cases sit in local tables walked by a loop, which adds the input to the failure
 * message. Tests share no mutable state, so their order doesn't matter.
 */
#include "api/orderings.hpp"
#include "api/shared_helpers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <netinet/in.h>
#include <sys/socket.h>

namespace corvanta_core::api {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

// ---- public addresses ---------------------------------------------------------------------------

IpAddress ip(std::string_view text) {
    auto parsed = IpAddress::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(IpAddress{});
}

TEST(PublicAddress, RefusesEveryNonPublicRangeAndAcceptsItsNeighbours) {
    struct Case {
        const char* address;
        bool is_public;
    };
    const Case cases[] = {
        // "this network", private, loopback
        {"0.0.0.0", false},
        {"0.255.1.1", false},
        {"10.0.0.1", false},
        {"127.0.0.1", false},
        {"127.255.255.254", false},
        {"11.0.0.1", true},
        {"126.255.255.255", true},
        // CGNAT 100.64/10
        {"100.64.0.1", false},
        {"100.127.255.255", false},
        {"100.63.255.255", true},
        {"100.128.0.1", true},
        // link-local, private 172.16/12, 192.168/16
        {"169.254.1.1", false},
        {"169.253.1.1", true},
        {"172.16.0.1", false},
        {"172.31.255.255", false},
        {"172.15.0.1", true},
        {"172.32.0.1", true},
        {"192.168.1.1", false},
        {"192.169.0.1", true},
        // IETF protocol assignments, documentation, 6to4 relay, benchmarking
        {"192.0.0.8", false},
        {"192.0.2.1", false},
        {"192.0.1.1", true},
        {"192.88.99.1", false},
        {"192.88.98.1", true},
        {"198.18.0.1", false},
        {"198.19.255.255", false},
        {"198.20.0.1", true},
        {"198.51.100.7", false},
        {"198.51.101.7", true},
        {"203.0.113.9", false},
        {"203.0.114.9", true},
        // multicast and reserved, broadcast
        {"224.0.0.1", false},
        {"239.255.255.250", false},
        {"240.0.0.1", false},
        {"255.255.255.255", false},
        {"223.255.255.255", true},
        {"1.2.3.4", true},
        // IPv6 outside 2000::/3
        {"::", false},
        {"::1", false},
        {"fe80::1", false},
        {"fc00::1", false},
        {"fd12::1", false},
        {"ff02::1", false},
        {"::127.0.0.1", false},
        {"4000::1", false},
        // IPv4-mapped: judged as the IPv4 address
        {"::ffff:127.0.0.1", false},
        {"::ffff:10.1.2.3", false},
        {"::ffff:169.254.169.254", false},
        {"::ffff:1.2.3.4", true},
        // special ranges inside 2000::/3
        {"2001:db8::1", false},
        {"2002:a00:1::1", false},
        {"2001::1", false},
        {"2001:0:ffff::1", false},
        {"2001:2::1", false},
        {"2001:2:1::1", true},
        {"2001:10::1", false},
        {"2001:1f::1", false},
        {"2001:20::1", false},
        {"2001:2f::1", false},
        {"2001:30::1", true},
        {"2001:db9::1", true},
        {"2a00:1::1", true},
        {"2606:4700::1111", true},
        {"3fff::1", true},
    };
    for (const auto& c : cases) {
        // Every row fails at this same source line, so the streamed address is what identifies the
        // row.
        EXPECT_EQ(is_public_address(ip(c.address)), c.is_public) << c.address;
    }
}

TEST(PublicAddress, FirstNonPublicAddressOfAResolution) {
    EXPECT_EQ(first_non_public_address(
                  {ip("1.2.3.4"), ip("100.128.0.1"), ip("172.32.0.1"), ip("2a00:1::1")}),
              std::nullopt);
    EXPECT_THAT(first_non_public_address({ip("1.2.3.4"), ip("::ffff:192.168.0.9"), ip("::1")}),
                Optional(ip("::ffff:192.168.0.9")));
    // An empty list has nothing to object to, so the answer is the same as for a list of public
    // addresses.
    EXPECT_EQ(first_non_public_address({}), std::nullopt);
}

TEST(PublicAddress, ReadsResolverResults) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    // The structure starts zeroed, so setting the last of the sixteen bytes to 1 makes the address
    // ::1.
    v6.sin6_addr.s6_addr[15] = 1;
    // from_sockaddr looks at the family and then copies a whole sockaddr_in6, which v6 provides
    // behind the generic pointer.
    auto read = IpAddress::from_sockaddr(reinterpret_cast<const sockaddr*>(&v6));
    // ASSERT stops the test here, before the lines below dereference an empty optional.
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->to_string(), "::1");
    EXPECT_FALSE(is_public_address(*read));
    // A bare sockaddr is large enough because an unsupported family is turned away before any
    // address structure is copied.
    sockaddr unix_family{};
    unix_family.sa_family = AF_UNIX;
    EXPECT_EQ(IpAddress::from_sockaddr(&unix_family), std::nullopt);
    // A host name is not an address literal, and parse does no name lookup.
    EXPECT_EQ(IpAddress::parse("example.com"), std::nullopt);
}

// ---- membership tests ---------------------------------------------------------------------------

TEST(HostMatchesAny, DottedPatternsMatchTheDomainAndItsSubdomainsOnly) {
    struct Case {
        const char* host;
        std::vector<std::string> patterns;
        bool matches;
    };
    // "ax.y" ends with the pattern but lacks the dot before it, and "x.y.z" has the pattern at the
    // wrong end. The two "anything" rows separate an empty pattern, which matches, from an empty
    // list, which doesn't. The last row needs the loop to go on after a first pattern fails.
    const Case cases[] = {
        {"x.y", {"x.y"}, true},
        {"a.x.y", {"x.y"}, true},
        {"ax.y", {"x.y"}, false},
        {"x.y.z", {"x.y"}, false},
        {"webmail.example", {"mail"}, true},
        {"example.org", {"mail"}, false},
        {"anything", {""}, true},
        {"anything", {}, false},
        {"b.c", {"a.c", "b.c"}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host_matches_any(c.host, c.patterns), c.matches) << c.host;
    }
}

TEST(RulesNeedMessageAge, OnlyTheQuotedKeyCounts) {
    store::AutomationRule quoted;
    quoted.conditions = R"({"all":[{"field":"age_days","op":"gt","value":3}]})";
    store::AutomationRule bare;
    // The same word without double quotes, so the search for the quoted key must miss it.
    bare.conditions = "subject mentions age_days";
    // The non-matching rule comes first, so a check that looked at the first rule alone would
    // fail.
    EXPECT_TRUE(rules_need_message_age({bare, quoted}));
    EXPECT_FALSE(rules_need_message_age({bare}));
    EXPECT_FALSE(rules_need_message_age({}));
}

TEST(IncludesMessageEntities, ExactTextOnly) {
    EXPECT_TRUE(includes_message_entities({"activity", "message"}));
    // Covers a different letter case, a longer word that contains the name, and an unrelated type.
    EXPECT_FALSE(includes_message_entities({"Message", "messages", "contact"}));
}

// ---- orderings ----------------------------------------------------------------------------------

TEST(Orderings, RulesOldestFirstThenIdMessagesNewestFirstThenId) {
    // A quiet NaN stands in for an unusable time; the rule carrying it must have a fixed place
    // instead of upsetting the sort.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto rule = [](std::string id, double at) {
        store::AutomationRule r;
        r.id = std::move(id);
        r.created_at = at;
        return r;
    };
    // The times are 5, NaN, 5 and -1. Ascending order puts c first, then a and b, which tie at 5
    // and fall back to id, and x with NaN last.
    std::vector<store::AutomationRule> rules{rule("b", 5), rule("x", nan), rule("a", 5),
                                             rule("c", -1)};
    order_rules_for_pass(rules);
    std::vector<std::string> rule_ids;
    for (const auto& r : rules) {
        rule_ids.push_back(r.id);
    }
    EXPECT_THAT(rule_ids, ElementsAre("c", "a", "b", "x"));

    auto message = [](std::string id, double at) {
        store::Message m;
        m.id = std::move(id);
        m.timestamp = at;
        return m;
    };
    // m3 has the latest time and leads. m2 and m1 tie at 1, and the id puts m1 ahead although it
    // was added later.
    std::vector<store::Message> messages{message("m2", 1), message("m3", 2), message("m1", 1)};
    order_messages_for_pass(messages);
    std::vector<std::string> message_ids;
    for (const auto& m : messages) {
        message_ids.push_back(m.id);
    }
    EXPECT_THAT(message_ids, ElementsAre("m3", "m1", "m2"));

    // The two intervals starting at 30 must keep their input order, 1 before 3. The second member
    // isn't compared, so it shows whether the sort was stable.
    std::vector<std::pair<double, int>> busy{{30, 1}, {10, 2}, {30, 3}, {-5, 4}};
    order_busy_intervals(busy);
    EXPECT_THAT(busy, ElementsAre(std::pair{-5.0, 4}, std::pair{10.0, 2}, std::pair{30.0, 1},
                                  std::pair{30.0, 3}));
}

// ---- shared helpers -----------------------------------------------------------------------------

TEST(CountSignificantWords, CountsCharactersNotBytes) {
    struct Case {
        const char* text;
        std::uint64_t count;
    };
    // The rows set the threshold at three characters: in the first one "the" counts and "ad"
    // doesn't, which gives 3. A hyphen ends a word, so "x-ray" is judged as two pieces and only
    // "ray" counts.
    const Case cases[] = {
        {"Plan the ad review", 3},  // 4, 3, 2, 6 letters
        {"a b c", 0},               // single letters
        {"ok: to x", 0},            // two-letter words and a letter
        {"crème brûlée", 2},        // accented: five and six characters
        {"café", 1},                // four characters in five bytes
        {"x-ray", 1},               // one and three
        {"٣٤٥ ⅫⅫⅫ", 2},             // digits and numerals of other scripts
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(count_significant_words(c.text), c.count) << c.text;
    }
}

TEST(WeekdayCodes, KeepsOrderAndRepeatsDropsEverythingElse) {
    // The misspelt "wensday" disappears without an error and leaves no gap, while the second
    // "monday" gives a second MO.
    EXPECT_THAT(weekday_codes({"monday", "wensday", "friday", "monday"}),
                ElementsAre("MO", "FR", "MO"));
    // Names must be complete and in lower case: "Monday" and "mon" are both dropped.
    EXPECT_THAT(weekday_codes({"Monday", "mon", "sunday"}), ElementsAre("SU"));
    EXPECT_THAT(weekday_codes({}), IsEmpty());
}

TEST(OpenTaskIds, TasksNotDeletedCompletedOrCancelled) {
    // Sets just the three fields this test varies; the rest of the activity keeps its defaults.
    auto a = [](std::string id, std::string type, std::string status) {
        Activity x;
        x.id = std::move(id);
        x.type = std::move(type);
        x.status = std::move(status);
        return x;
    };
    // "done" and an empty status still count as open, because the excluded statuses are exactly
    // completed, cancelled and deleted. t6 drops out for the capital in its type and e1 for being
    // an event, although both are pending.
    EXPECT_THAT(
        open_task_ids({a("t1", "task", "done"), a("t2", "task", ""), a("t3", "task", "completed"),
                       a("t4", "task", "cancelled"), a("t5", "task", "deleted"),
                       a("t6", "Task", "pending"), a("e1", "event", "pending")}),
        ElementsAre("t1", "t2"));
}

}  // namespace
}  // namespace corvanta_core::api
