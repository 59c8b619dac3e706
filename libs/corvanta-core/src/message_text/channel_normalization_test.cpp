/*
 * Pins down the keys and checks as tables of input and expected result. Table tests walk their
 * rows, name the input in a trace and compare one result, so a failing row does not hide the rows
 * after it. Rows share no state and may stand in any order. The channel functions take optional
 * input, which keeps an absent value apart from an empty one.
 */
#include "message_text/channel_normalization.hpp"

#include <gtest/gtest.h>

namespace corvanta_core::message_text {
namespace {

using Opt = std::optional<std::string>;

TEST(CanonicalEmailTest, Cases) {
    struct Case {
        std::optional<std::string_view> raw;
        Opt expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t\xE2\x80\x83 ", std::nullopt},
        {"  Jane.Doe@Example.COM \n", "jane.doe@example.com"},
        {"\xC2\xA0jane@example.com\xE3\x80\x80",
         "jane@example.com"},  // no-break space, ideographic space
        {"J.a.n.e+news@googlemail.com", "jane@gmail.com"},
        {"J.a.n.e+news@GMAIL.com", "jane@gmail.com"},
        {"j.a.n.e+news@example.com", "j.a.n.e@example.com"},
        {"jane+a+b@example.com", "jane@example.com"},
        {"+news@example.com", std::nullopt},
        {"jane@", std::nullopt},
        {"@example.com", std::nullopt},
        {"jane", std::nullopt},
        {"a@b@example.com", "a@b@example.com"},
        {"...@gmail.com", std::nullopt},
        {".+x@googlemail.com", std::nullopt},
        {"jane@mail.gmail.com", "jane@mail.gmail.com"},  // only the exact domains fold
        {"j.ane@googlemail.co", "j.ane@googlemail.co"},
        {"\xC3\x89lo\xC3\xAFse@Example.fr", "\xC3\xA9lo\xC3\xAFse@example.fr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw.value_or("<absent>"));
        EXPECT_EQ(canonical_email(c.raw), c.expected);
    }
}

// Stored keys depend on these exact bytes.
TEST(CanonicalEmailTest, StableKeys) {
    EXPECT_EQ(canonical_email("First.Last+Tag@GoogleMail.com"), Opt("firstlast@gmail.com"));
    // Feeds the key back in: a stored key must map to itself, or one address could have two keys.
    // The inner result lives until the full expression ends, so the view taken of it stays valid.
    EXPECT_EQ(canonical_email(canonical_email("First.Last+Tag@GoogleMail.com")),
              Opt("firstlast@gmail.com"));
}

TEST(CanonicalPhoneTest, Cases) {
    struct Case {
        std::optional<std::string_view> raw;
        Opt expected;
    };
    // Ten digits without a plus sign gain +1, so (555) 123-4567 becomes +15551234567, and the
    // eleven digits of 1 555 123 4567 reach the same key. The extension row has 12 digits and gets
    // only the plus sign.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"(555) 123-4567", "+15551234567"},
        {"1 555 123 4567", "+15551234567"},
        {"+44 20 7946 0958", "+442079460958"},
        {"12345", "+12345"},
        {"call me", std::nullopt},
        {"+5551234567", "+5551234567"},
        {"7", "+7"},
        {"555-123-4567+", "+5551234567"},                  // a "+" anywhere counts
        {"\xD9\xA5\xD9\xA5\xD9\xA5 1234567", "+1234567"},  // other scripts' digits are dropped
        {"555 123 4567 ext 89", "+555123456789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw.value_or("<absent>"));
        EXPECT_EQ(canonical_phone(c.raw), c.expected);
    }
}

TEST(IsValidEmailTest, Cases) {
    struct Case {
        std::optional<std::string_view> raw;
        bool expected;
    };
    // The row ending in a line feed is false although the one with outer spaces is true, so the
    // control character test must see the text before trimming. It must also work on code points:
    // the Cyrillic domain contains the bytes 80 and 84, which are C1 values only when read alone.
    // The NUL row gives its length, 17, because a plain literal would end at the NUL.
    const Case cases[] = {
        {"jane@example.com", true},
        {"  jane@example.com  ", true},
        {"jane@example.c", false},
        {"jane@example.c0m", false},
        {"jane@example.co1", false},
        {"jane@.com", false},
        {"jane @example.com", false},
        {"jane@ example.com", false},
        {"jane@example", false},
        {"@example.com", false},
        {"jane@", false},
        {"jane", false},
        {"", false},
        {std::nullopt, false},
        {"a@b@example.com", true},
        // A control character anywhere is refused: a pasted line break could add a header.
        {"ja\tne@example.com", false},
        {"jane@example.com\r\nBcc: x@evil.org", false},
        {"jane@example.com\n", false},
        {"\rjane@example.com", false},
        {"ja\rne@example.com", false},
        {std::string_view("jane\0@example.com", 17), false},
        {"jane\x7F@example.com", false},
        {"jane\xC2\x85@example.com", false},          // NEL, a C1 control
        {"j\xC3\xA9ne@example.com", true},            // a letter beside it is not
        {"jane@sub.example.\xD1\x80\xD1\x84", true},  // Cyrillic top-level domain
        {"jane@example.\xFF\xFE", false},             // ill-formed bytes are not letters
        {"jane@example.com.", false},
        {"Jane@Example.COM", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw.value_or("<absent>"));
        EXPECT_EQ(is_valid_email(c.raw), c.expected);
    }
}

TEST(IsValidPhoneTest, Cases) {
    struct Case {
        std::optional<std::string_view> raw;
        bool expected;
    };
    // 555-1234 has seven digits and just passes, 555-123 has six. Allowed characters alone are not
    // enough, as +-(). has no digit, and digits of another script are refused.
    const Case cases[] = {
        {"555-1234", true},
        {"555-123", false},
        {"555 1234 x2", false},
        {"+1 (555) 123.4567", true},
        {"  5551234  ", true},
        {"", false},
        {std::nullopt, false},
        {"555/1234", false},
        {"\xD9\xA5\xD9\xA5\xD9\xA5\xD9\xA5\xD9\xA5\xD9\xA5\xD9\xA5", false},
        {"+-().", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw.value_or("<absent>"));
        EXPECT_EQ(is_valid_phone(c.raw), c.expected);
    }
}

TEST(IsCompletedReportTest, Cases) {
    struct Case {
        std::string_view title;
        bool expected;
    };
    // Punctuation and spaces before the first word are skipped and case is ignored, but the whole
    // word must match: paid's and sent2 are different words from paid and sent.
    const Case cases[] = {
        {"Sent the invoice", true},
        {"   uploaded: slides", true},
        {"Send the invoice I promised", false},
        {"paid's invoice", false},
        {"Paid invoice", true},
        {"!!! ... ???", false},
        {"", false},
        {"SUMMARIZED notes", true},
        {"\"Received\" the parcel", true},
        {"- Noted, thanks", true},
        {"re-sent the file", false},
        {"sent2 x", false},
        {"\xC3\xA9"
         "sent",
         false},  // a leading letter joins the word
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(is_completed_report(c.title), c.expected);
    }
}

}  // namespace
}  // namespace corvanta_core::message_text
