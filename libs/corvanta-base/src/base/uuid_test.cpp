/*
 * Checks UUID formatting, parsing and generation against fixed strings and by round trips.
 * Name-based results are compared with known answers, while random ones can only be tested for
 * their fixed bits, their text form and their distinctness.
 */
#include "base/uuid.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace corvanta_base::uuid {
namespace {

// The four constants differ only in their fourth byte (10, 11, 12, 14), so a mix-up shows in the
// eighth digit.
TEST(Uuid, NamespaceConstants) {
    EXPECT_EQ(kNamespaceDns.to_string(), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    EXPECT_EQ(kNamespaceUrl.to_string(), "6ba7b811-9dad-11d1-80b4-00c04fd430c8");
    EXPECT_EQ(kNamespaceOid.to_string(), "6ba7b812-9dad-11d1-80b4-00c04fd430c8");
    EXPECT_EQ(kNamespaceX500.to_string(), "6ba7b814-9dad-11d1-80b4-00c04fd430c8");
}

// Expected values computed with Python's uuid.uuid5.
TEST(Uuid, Version5KnownAnswers) {
    struct Case {
        const Uuid* ns;
        std::string name;
        std::string want;
    };
    // Names are hashed as raw bytes, here including a two-byte UTF-8 ü. With the empty name, only
    // the 16 namespace bytes are hashed.
    const std::vector<Case> cases = {
        {&kNamespaceOid, "corvanta:sync_channel:abc", "085f1af2-908d-5995-8985-291714fae63b"},
        {&kNamespaceDns, "www.example.com", "2ed6657d-e927-568b-95e1-2665a8aea6a2"},
        {&kNamespaceUrl, "https://example.com/a?b=\xC3\xBC",
         "b0490c4b-02d8-58a0-bc4f-ad8bf45b172b"},
        {&kNamespaceX500, "", "b4bdf874-8c03-5bd8-8fd7-5e409dfd82c0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Uuid u = v5(*c.ns, c.name);
        EXPECT_EQ(u.to_string(), c.want);
        EXPECT_EQ(format(u), c.want);
        EXPECT_EQ(u.version(), 5);
    }
}

TEST(Uuid, ParseAcceptsCanonicalFormInEitherCase) {
    auto u = parse("6BA7B812-9dad-11D1-80b4-00C04FD430C8");
    ASSERT_TRUE(u) << u.error().display();
    EXPECT_EQ(*u, kNamespaceOid);
    EXPECT_EQ(u->to_string(), "6ba7b812-9dad-11d1-80b4-00c04fd430c8");
    auto nil = parse("00000000-0000-0000-0000-000000000000");
    ASSERT_TRUE(nil);
    EXPECT_TRUE(nil->is_nil());
    EXPECT_FALSE(kNamespaceDns.is_nil());
}

TEST(Uuid, ParseRejectsOtherForms) {
    // Several rows are exactly 36 characters long, so they get past the length check and test the
    // later ones: a moved hyphen, a 'g', a space at offset 23 and a leading '+', which
    // strtol-style parsing would accept.
    const std::vector<std::string> cases = {
        "",
        "6ba7b812-9dad-11d1-80b4-00c04fd430c",    // 35
        "6ba7b812-9dad-11d1-80b4-00c04fd430c80",  // 37
        "{6ba7b812-9dad-11d1-80b4-00c04fd430c8}",
        "urn:uuid:6ba7b812-9dad-11d1-80b4-00c04fd430c8",
        "6ba7b8129dad11d180b400c04fd430c8",
        "6ba7b8129-dad-11d1-80b4-00c04fd430c8",  // hyphen moved
        "6ba7b812-9dad-11d1-80b4-00c04fd430cg",
        "6ba7b812-9dad-11d1-80b4 00c04fd430c8",
        "+ba7b812-9dad-11d1-80b4-00c04fd430c8",
    };
    for (const auto& c : cases) {
        auto u = parse(c);
        // Stops the test on unexpected success, since calling error() on an expected that holds a
        // value is undefined.
        ASSERT_FALSE(u) << c;
        EXPECT_EQ(u.error().kind, UuidError::Kind::InvalidFormat);
    }
    EXPECT_EQ(parse("abc").error().display(), "invalid UUID: expected 36 characters, got 3");
    EXPECT_EQ(parse("6ba7b812-9dad-11d1-80b4-00c04fd430cg").error().display(),
              "invalid UUID: invalid hex digit at offset 35");
}

TEST(Uuid, Version4IsRandomWithVersionAndVariantBits) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        auto u = new_v4();
        ASSERT_TRUE(u) << u.error().display();
        EXPECT_EQ(u->version(), 4);
        // The mask isolates the two variant bits, which must be 10.
        EXPECT_EQ(u->bytes[8] & 0xC0, 0x80);
        const std::string text = u->to_string();
        ASSERT_EQ(text.size(), 36u);
        // Offset 14 follows the second hyphen and shows the high half of byte 6, the version.
        EXPECT_EQ(text[14], '4');
        EXPECT_EQ(*parse(text), *u);
        seen.insert(text);
    }
    // A repeated value would make the set smaller than 64; with 122 random bits, a chance repeat
    // is negligible.
    EXPECT_EQ(seen.size(), 64u);
    auto s = new_v4_string();
    ASSERT_TRUE(s);
    EXPECT_TRUE(parse(*s));
    EXPECT_EQ(*s, parse(*s)->to_string());  // already lower case
}

}  // namespace
}  // namespace corvanta_base::uuid
