/*
 * Checks duplicate grouping by building small contact lists and comparing the groups found with
 * the expected ones. Every case but the last goes through a helper that reduces a group to its
 * reason, match value and ids, which keeps expectations short while still fixing the order of
 * groups and members. The last case calls the function directly, because that reduction would hide
 * the other contact fields.
 */
#include "store/contacts/contact_duplicates.hpp"

#include "message_text/channel_normalization.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace cd = corvanta_core::store;
using cd::Contact;

// Sets just the id, which grouping uses to tell contacts apart; each test then assigns the fields
// that should match.
Contact person(std::string id) {
    Contact c;
    c.id = std::move(id);
    return c;
}

struct Summary {
    std::string reason;
    std::string match_value;
    std::vector<std::string> ids;
    bool operator==(const Summary&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Summary& s) {
    os << s.reason << " / " << s.match_value << " /";
    for (const auto& id : s.ids) {
        os << ' ' << id;
    }
    return os;
}

std::vector<Summary> summarize(const std::vector<Contact>& contacts) {
    std::vector<Summary> out;
    for (const auto& g : cd::find_duplicate_contacts(contacts)) {
        Summary s{g.reason, g.match_value, {}};
        for (const auto& c : g.contacts) {
            s.ids.push_back(c.id);
        }
        out.push_back(std::move(s));
    }
    return out;
}

TEST(ContactDuplicates, NothingToGroup) {
    EXPECT_TRUE(summarize({}).empty());
    Contact a = person("a");
    Contact b = person("b");
    a.email = b.email = "x@example.com";
    a.is_archived = b.is_archived = true;
    EXPECT_TRUE(summarize({a, b}).empty());
    // With one of the two still archived, the e-mail bucket holds a single contact, which is below
    // the minimum of two.
    b.is_archived = false;
    EXPECT_TRUE(summarize({a, b}).empty());
}

TEST(ContactDuplicates, SharedEmailUsesCanonicalKey) {
    Contact a = person("a");
    Contact b = person("b");
    Contact c = person("c");
    // The three spellings differ in dots, letter case, a plus tag and outer spaces, and one is in
    // the secondary field, yet they must reach the same bucket.
    a.email = "John.Smith@gmail.com";
    b.email_secondary = " johnsmith+news@gmail.com ";
    c.email = "JOHN.SMITH@GMAIL.COM";
    const auto groups = summarize({a, b, c});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].reason, "Shared email");
    EXPECT_EQ(groups[0].ids, (std::vector<std::string>{"a", "b", "c"}));
    // The expected value is computed with the same canonical function, so this test does not
    // depend on the exact form of the key.
    EXPECT_EQ(groups[0].match_value, *corvanta_core::message_text::canonical_email(
                                         std::string_view("john.smith@gmail.com")));
}

TEST(ContactDuplicates, StrongestSignalFirstAndPairsReportedOnce) {
    Contact a = person("a");
    Contact b = person("b");
    Contact c = person("c");
    a.email = b.email = "shared@example.com";
    // A mobile number with a country code and a fax number without one must meet under
    // +15550100000, so neither slot nor punctuation matters.
    b.phone_mobile = "+1 (555) 010-0000";
    c.fax = "555.010.0000";
    EXPECT_EQ(summarize({a, b, c}),
              (std::vector<Summary>{{"Shared email", "shared@example.com", {"a", "b"}},
                                    {"Shared phone", "+15550100000", {"b", "c"}}}));

    for (Contact* p : {&a, &b, &c}) {
        p->first_name = " Ann ";
        p->last_name = "LEE";
    }
    c.first_name = "ann";
    // Pairs a-b and b-c are already reported, but a-c is new, so the name group appears and lists
    // its three members.
    EXPECT_EQ(summarize({a, b, c}),
              (std::vector<Summary>{{"Shared email", "shared@example.com", {"a", "b"}},
                                    {"Shared phone", "+15550100000", {"b", "c"}},
                                    {"Same name", "ann lee", {"a", "b", "c"}}}));

    // Same address and same name: one group.
    Contact d = person("d");
    Contact e = person("e");
    d.email = e.email = "dup@example.com";
    d.first_name = e.first_name = "Dee";
    d.last_name = e.last_name = "Doe";
    // The name bucket holds only the pair d-e, which the e-mail group has already reported, so no
    // second group follows.
    EXPECT_EQ(summarize({d, e}),
              (std::vector<Summary>{{"Shared email", "dup@example.com", {"d", "e"}}}));
}

TEST(ContactDuplicates, KeysVisitedInByteOrderWithinAKind) {
    Contact a = person("a");
    Contact b = person("b");
    Contact c = person("c");
    Contact d = person("d");
    // The contacts listed first get the later address, so the expected order can come only from
    // sorting the keys.
    a.email = b.email = "zed@example.com";
    c.email = d.email = "amy@example.com";
    a.email_secondary = "a2@example.com";
    a.phone = "5550100001";
    a.phone_work = "555-010-0001";  // same key twice in one contact: no group with itself
    EXPECT_EQ(summarize({a, b, c, d}),
              (std::vector<Summary>{{"Shared email", "amy@example.com", {"c", "d"}},
                                    {"Shared email", "zed@example.com", {"a", "b"}}}));
}

TEST(ContactDuplicates, NameNeedsBothParts) {
    Contact a = person("a");
    Contact b = person("b");
    a.first_name = b.first_name = "Solo";
    EXPECT_TRUE(summarize({a, b}).empty());
    // Blank last names trim to nothing and count as missing, so the shared first name still makes
    // no group.
    a.last_name = "  ";
    b.last_name = "  ";
    EXPECT_TRUE(summarize({a, b}).empty());
}

TEST(ContactDuplicates, SameContactTwiceIsNotADuplicate) {
    Contact a = person("a");
    a.email = "x@example.com";
    a.first_name = "X";
    a.last_name = "Y";
    // Both the e-mail and the name bucket receive this contact twice, and both shrink to one
    // member by id.
    EXPECT_TRUE(summarize({a, a}).empty());
    Contact b = person("b");
    b.email = "x@example.com";
    EXPECT_EQ(summarize({a, a, b}),
              (std::vector<Summary>{{"Shared email", "x@example.com", {"a", "b"}}}));
}

TEST(ContactDuplicates, GroupsHoldFullCopies) {
    Contact a = person("a");
    Contact b = person("b");
    a.email = b.email = "x@example.com";
    // Notes play no part in matching, so the equality below holds only if whole contacts are
    // copied.
    a.notes = "note";
    const auto groups = cd::find_duplicate_contacts(std::vector{a, b});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].contacts, (std::vector{a, b}));
}

}  // namespace
