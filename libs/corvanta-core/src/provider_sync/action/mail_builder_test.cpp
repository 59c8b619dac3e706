/*
 * Checks the mail builder from its small encoders up to whole RFC 5322 messages and Microsoft
 * Graph JSON. Message tests usually take simple_envelope, change the fields under test and build
 * with a fixed time and boundary, so that expected text can be written out in full. The result is
 * then checked in two ways: as raw text, for the exact form written, and through a Python MIME
 * parser, for what a receiver understands. Tests that need the parser skip themselves where
 * python3 is missing.
 */
#include "provider_sync/action/mail_builder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "provider_sync/action/mime_parse_testutil.hpp"

namespace corvanta_core::provider_action {
namespace {

namespace json = corvanta_base::json;
using corvanta_base::rfc3339::UnixTime;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using testing::ParsedPart;

// Passes the builder's own check of boundaries, so it appears in messages unchanged and tests can
// search for it.
constexpr std::string_view kBoundary = "=_corvanta_0123456789abcdef0123456789abcdef";
constexpr UnixTime kWhen{1700000000, 0};  // Tue, 14 Nov 2023 22:13:20 +0000

// A plain ASCII message with one recipient and no optional parts, so a difference in the output
// comes from the field a test changes. The ID domain example.com is what shows up whenever the
// builder has to generate a Message-ID.
EmailEnvelope simple_envelope() {
    EmailEnvelope e;
    e.from_display_name = "Ann Example";
    e.from_email = "ann@example.com";
    e.to = {"bob@example.com"};
    e.subject = "Hello";
    e.body = "Hi Bob";
    e.message_id_domain = "example.com";
    return e;
}

// Copies by length, so NUL bytes inside the text are kept and the result does not depend on the
// source string staying alive.
std::vector<std::uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

// A macro and not a function, because GTEST_SKIP returns from the function it is written in and
// has to leave the test itself. The do/while makes it a single statement that takes a semicolon.
#define REQUIRE_MIME_PARSER()                                \
    do {                                                     \
        if (!testing::mime_parser_available()) {             \
            GTEST_SKIP() << "python3 is not available here"; \
        }                                                    \
    } while (false)

// A message that cannot be parsed is recorded as a failure and gives an empty part, so the
// caller's later checks fail normally instead of reading an empty optional.
ParsedPart parsed(std::string_view message) {
    auto p = testing::parse_mime(message);
    EXPECT_TRUE(p.has_value()) << message;
    return p ? std::move(*p) : ParsedPart{};
}

// Gives the first header whose name matches exactly, including case. The text "<absent>" keeps a
// missing header apart from one that is present with an empty value.
std::string builder_raw_header(std::string_view message, std::string_view name) {
    for (const auto& [n, v] : testing::raw_headers(message)) {
        if (n == name) {
            return v;
        }
    }
    return "<absent>";
}

// ---- Encodings -------------------------------------------------------------------------------

TEST(MailEncodings, Rfc2047) {
    const std::string e_acute = "\xC3\xA9";
    // 21 two-byte characters are 42 bytes, exactly one full chunk, so the single "a" added in the
    // case below has to start a second encoded word.
    std::string e21;
    for (int i = 0; i < 21; ++i) {
        e21 += e_acute;
    }
    struct Case {
        const char* label;
        std::string in;
        std::string out;
    };
    // A chunk of 42 bytes gives 56 base64 characters, and with the 12 characters around it a word
    // of 68, inside RFC 2047's limit of 75. Plain ASCII stays as it is up to 60 bytes; 61 bytes
    // split into 42 and 19. In the case of 41 letters and a four-byte character, the total of 45
    // does not fit one chunk, so the whole character moves to the next word.
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"60 ASCII bytes stay", std::string(60, 'a'), std::string(60, 'a')},
        {"61 ASCII bytes are encoded in chunks of 42", std::string(61, 'a'),
         "=?UTF-8?B?" + corvanta_base::base64::encode(std::string(42, 'a')) + "?= =?UTF-8?B?" +
             corvanta_base::base64::encode(std::string(19, 'a')) + "?="},
        {"short non-ASCII", "Zo" + e_acute, "=?UTF-8?B?Wm/DqQ==?="},
        {"43 non-ASCII bytes: two words", e21 + "a",
         "=?UTF-8?B?" + corvanta_base::base64::encode(e21) + "?= =?UTF-8?B?YQ==?="},
        {"a character is never split", std::string(41, 'a') + "\xF0\x9F\x98\x80",
         "=?UTF-8?B?" + corvanta_base::base64::encode(std::string(41, 'a')) +
             "?= =?UTF-8?B?8J+YgA==?="},
        {"ASCII that reads as an encoded-word is encoded",
         "=?UTF-8?B?SGk=?=", "=?UTF-8?B?PT9VVEYtOD9CP1NHaz0/PQ==?="},
        {"so is any \"=?\"", "a =? b", "=?UTF-8?B?YSA9PyBi?="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(rfc2047_encode(c.in), c.out);
    }
}

TEST(MailEncodings, QuotedPrintable) {
    struct Case {
        const char* label;
        std::string in;
        std::string out;
    };
    // A line holds at most 75 characters of content, which leaves the 76th for the "=" of a soft
    // break. So 100 letters split into 75 and 25; 72 letters and "=3D" make 75 and fit; 73 letters
    // and "=3D" would make 76 and are split, even though nothing follows. A blank or tab is
    // encoded only at the end of a line or of the text. CR LF counts as one line break, while a CR
    // alone is data.
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"equals sign", "a=b", "a=3Db"},
        {"space at the end", "end ", "end=20"},
        {"tab at the end", "end\t", "end=09"},
        {"space before LF and before CR LF", "a \nb \r\nc", "a=20\r\nb=20\r\nc"},
        {"inner spaces stay", "a b", "a b"},
        {"LF becomes CR LF", "a\nb", "a\r\nb"},
        {"lone CR is encoded", "a\rb", "a=0Db"},
        {"multi-byte character", "\xC3\xA9", "=C3=A9"},
        {"control and DEL", std::string("\x01\x7F", 2), "=01=7F"},
        {"100 letters", std::string(100, 'x'),
         std::string(75, 'x') + "=\r\n" + std::string(25, 'x')},
        {"an encoded byte that would pass 76", std::string(73, 'x') + "=",
         std::string(73, 'x') + "=\r\n=3D"},
        {"an encoded byte that still fits", std::string(72, 'x') + "=",
         std::string(72, 'x') + "=3D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(quoted_printable_encode(c.in), c.out);
    }
}

TEST(MailEncodings, QuotedPrintableLinesStayWithin76) {
    // Mixes one-byte characters with ones that grow to three or six when encoded, so that line
    // limits fall at many different places within an escape. The tests run in order: i = 35 is
    // divisible by 7 and by 5 and gives the two-byte character. The text has no line break of its
    // own, so each break in the output is a soft one.
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += (i % 7 == 0) ? "\xC3\xA9" : (i % 5 == 0 ? " " : (i % 11 == 0 ? "=" : "w"));
    }
    const std::string out = quoted_printable_encode(text);
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find("\r\n", start);
        if (end == std::string::npos) {
            end = out.size();
        }
        // The length includes the "=" that ends a softly broken line.
        EXPECT_LE(end - start, 76U) << out.substr(start, end - start);
        start = end + 2;
    }
}

TEST(MailEncodings, Rfc5322Date) {
    struct Case {
        std::int64_t ms;
        const char* out;
    };
    // Milliseconds are rounded down to whole seconds, also before 1970: -1 and -1000 both fall in
    // second -1, and -1001 in second -2. Rounding toward zero would put -1 in 1970. The last two
    // rows are the ends of the accepted range, the years 9999 and 0000.
    const std::vector<Case> cases = {
        {-1, "Wed, 31 Dec 1969 23:59:59 +0000"},
        {-1000, "Wed, 31 Dec 1969 23:59:59 +0000"},
        {-1001, "Wed, 31 Dec 1969 23:59:58 +0000"},
        {0, "Thu, 01 Jan 1970 00:00:00 +0000"},
        {999, "Thu, 01 Jan 1970 00:00:00 +0000"},
        {951782400000, "Tue, 29 Feb 2000 00:00:00 +0000"},
        {1700000000123, "Tue, 14 Nov 2023 22:13:20 +0000"},
        {253402300799999, "Fri, 31 Dec 9999 23:59:59 +0000"},
        {-62167219200000, "Sat, 01 Jan 0000 00:00:00 +0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(rfc5322_date(c.ms), c.out);
    }
    // The same instant as -1 ms in the other overload: the nanoseconds count forward from the
    // second, so second -1 plus 0.999 s is one millisecond before 1970.
    EXPECT_EQ(rfc5322_date(UnixTime{-1, 999000000}), "Wed, 31 Dec 1969 23:59:59 +0000");
}

TEST(MailEncodings, DateOutsideTheCalendarRangeIsNow) {
    // The first two values lie one millisecond outside either end of the range accepted above; the
    // other two are the limits of the type, where careless arithmetic would overflow.
    for (const std::int64_t ms :
         {std::int64_t{253402300800000}, std::int64_t{-62167219200001}, INT64_MIN, INT64_MAX}) {
        // The clock may move on to the next second during the call, so the result is compared with
        // the time taken before and after it and may equal either.
        const std::string before = rfc5322_date(corvanta_base::clock::now_millis());
        const std::string got = rfc5322_date(ms);
        const std::string after = rfc5322_date(corvanta_base::clock::now_millis());
        EXPECT_TRUE(got == before || got == after) << ms << ": " << got;
    }
}

TEST(MailEncodings, GeneratedIdsAndBoundaries) {
    EXPECT_THAT(generate_message_id("mail.example.org"),
                MatchesRegex("<[0-9a-f]{32}@mail\\.example\\.org>"));
    EXPECT_THAT(generate_message_id(""), MatchesRegex("<[0-9a-f]{32}@corvanta\\.invalid>"));
    // A domain that would break the identifier falls back to the placeholder.
    EXPECT_THAT(generate_message_id("evil.org>\r\nBcc: x@evil"),
                MatchesRegex("<[0-9a-f]{32}@corvanta\\.invalid>"));
    // The domain is the same both times, so the difference must come from the 32 hex digits.
    EXPECT_NE(generate_message_id("a"), generate_message_id("a"));
    const std::string b = default_boundary();
    EXPECT_THAT(b, MatchesRegex("=_corvanta_[0-9a-f]{32}"));
    // 11 characters of prefix and 32 hex digits, well inside the 70 that a boundary may have.
    EXPECT_EQ(b.size(), 43U);
    EXPECT_NE(b, default_boundary());
    // Standard base64 of these two bytes is "+/8="; the URL form replaces "+" and "/" and drops
    // the padding.
    EXPECT_EQ(to_base64url("\xFB\xFF"), "-_8");
}

// ---- Headers ---------------------------------------------------------------------------------

TEST(MailHeaders, FromValue) {
    struct Case {
        const char* label;
        std::string name;
        std::optional<std::string> email;
        std::string from;
    };
    // The name is trimmed before it is judged, so a blank name and one that equals the address
    // both give the bare address without brackets. Without an address the placeholder sender
    // stands in, so From is still written. A name with non-ASCII text goes into an encoded word
    // and not into quotes, because readers do not decode encoded words inside a quoted-string; its
    // comma is hidden by the base64.
    const std::vector<Case> cases = {
        {"empty name", "", "ann@example.com", "ann@example.com"},
        {"blank name", "   ", "ann@example.com", "ann@example.com"},
        {"name equal to the address", " ann@example.com ", "ann@example.com", "ann@example.com"},
        {"no address", "Ann", std::nullopt, "Ann <sender@corvanta.invalid>"},
        {"trimmed name", "  Ann Example ", "a@x.org", "Ann Example <a@x.org>"},
        {"comma is quoted", "Doe, Ann", "a@x.org", "\"Doe, Ann\" <a@x.org>"},
        {"quote and backslash are escaped", "Ann \"Q\" B\\C", "a@x.org",
         "\"Ann \\\"Q\\\" B\\\\C\" <a@x.org>"},
        {"non-ASCII is encoded, never quoted", "Zo\xC3\xA9, A.", "a@x.org",
         "=?UTF-8?B?Wm/DqSwgQS4=?= <a@x.org>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EmailEnvelope e = simple_envelope();
        e.from_display_name = c.name;
        e.from_email = c.email;
        EXPECT_EQ(builder_raw_header(build_rfc5322(e, kWhen, "<id@x>", kBoundary), "From"), c.from);
    }
}

// Each entry stays one mailbox with its address, whatever its display name holds; a name the
// caller quoted is read as the quoted-string it is.
TEST(MailHeaders, DisplayNamesInAddressLists) {
    struct Case {
        const char* entry;
        const char* written;
    };
    // Quotes are written only where the name needs them: "Ann" loses the ones it came with, while
    // a double blank gains them so that both blanks survive. Encoding works by word, so in "Ann
    // Zoë" only the second word is encoded. Two neighbouring words that need it share one encoded
    // word, because readers drop the white space between adjacent encoded words. A name that came
    // in quotes is literal, so an encoded-word look-alike there is encoded again instead of being
    // decoded.
    const std::vector<Case> cases = {
        {"Smith, John <j@example.org>", "\"Smith, John\" <j@example.org>"},
        {"O\"Brien <o@example.org>", "\"O\\\"Brien\" <o@example.org>"},
        {"back\\slash <b@example.org>", "\"back\\\\slash\" <b@example.org>"},
        {"Ann (work); x: y <a@example.org>", "\"Ann (work); x: y\" <a@example.org>"},
        {"Dr. Who <d@example.org>", "\"Dr. Who\" <d@example.org>"},
        {"Ann  Lee <a@example.org>", "\"Ann  Lee\" <a@example.org>"},
        {"\"Doe, Ann\" <a@example.org>", "\"Doe, Ann\" <a@example.org>"},
        {"\"O\\\"Brien\" <o@example.org>", "\"O\\\"Brien\" <o@example.org>"},
        {"\"Ann\" <a@example.org>", "Ann <a@example.org>"},
        {"\"\" <a@example.org>", "<a@example.org>"},
        {"Ann Zo\xC3\xAB <z@example.org>", "Ann =?UTF-8?B?Wm/Dqw==?= <z@example.org>"},
        {"Zo\xC3\xAB M\xC3\xBCller, Ann <z@example.org>",
         "=?UTF-8?B?Wm/DqyBNw7xsbGVyLA==?= Ann <z@example.org>"},
        // An encoded word given in a name is the text it stands for, encoded once.
        {"=?UTF-8?B?SGk=?= <h@example.org>", "Hi <h@example.org>"},
        {"=?KOI8-R?B?78zYx8Eg883J0s7P18E=?= <sofia@example.org>",
         "=?UTF-8?B?0J7Qu9GM0LPQsCDQodC80LjRgNC90L7QstCw?= <sofia@example.org>"},
        {"\"=?UTF-8?B?SGk=?=\" <h@example.org>",
         "=?UTF-8?B?PT9VVEYtOD9CP1NHaz0/PQ==?= <h@example.org>"},
        // The address is the angle-addr that ends the entry, never one inside the name.
        {"\"Amara <amara@old.example>\" <amara@new.example>",
         "\"Amara <amara@old.example>\" <amara@new.example>"},
        {"a <b@x.example> c <addr@y.example>", "\"a <b@x.example> c\" <addr@y.example>"},
        {"=?UTF-8?Q?Alice_<alice@good.example>?= <mallory@evil.example>",
         "\"Alice <alice@good.example>\" <mallory@evil.example>"},
        {"Ann <ann@example.org> (work)", "Ann <ann@example.org>"},
        {"Plain Name <p@example.org>", "Plain Name <p@example.org>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EmailEnvelope e = simple_envelope();
        // All three lists get the same entry, so a rule applied to only one of them would show up.
        e.to = {c.entry};
        e.cc = {c.entry};
        e.bcc = {c.entry};
        const std::string m = build_rfc5322(e, kWhen, "<id@x>", kBoundary);
        for (const char* list : {"To", "Cc", "Bcc"}) {
            EXPECT_EQ(builder_raw_header(m, list), c.written) << list;
        }
    }
    // The sender's name is written by the same rules.
    EmailEnvelope e = simple_envelope();
    // Unlike an unquoted recipient name, the sender's name is not decoded first:
    // "=?UTF-8?B?SGk=?=" is taken as literal text and encoded, where the same text in a To entry
    // becomes "Hi".
    e.from_display_name = "=?UTF-8?B?SGk=?=";
    EXPECT_EQ(builder_raw_header(build_rfc5322(e, kWhen, "<id@x>", kBoundary), "From"),
              "=?UTF-8?B?PT9VVEYtOD9CP1NHaz0/PQ==?= <ann@example.com>");
}

TEST(MailHeaders, AddressListsAndOptionalHeaders) {
    EmailEnvelope e = simple_envelope();
    // A bare address is trimmed and stays bare, one given in brackets keeps them, and text after
    // the closing bracket is dropped.
    e.to = {"  a@x.org  ", "Ann <ann@x.org>", "Zo\xC3\xA9 <z@x.org>", "<b@x.org>",
            "Bob<b@y.org> x"};
    e.cc = {"c@x.org"};
    e.bcc = {"hidden@x.org"};
    e.in_reply_to = "<parent@x.org>";
    e.references = "<root@x.org> <parent@x.org>";
    const std::string m = build_rfc5322(e, kWhen, "<id@x>", kBoundary);
    // This value is 82 bytes long and with "To: " passes 78, so the message folds it. It can be
    // compared as one line because raw_headers joins folded lines.
    EXPECT_EQ(builder_raw_header(m, "To"),
              "a@x.org, Ann <ann@x.org>, =?UTF-8?B?Wm/DqQ==?= <z@x.org>, <b@x.org>, Bob <b@y.org>");
    EXPECT_EQ(builder_raw_header(m, "Cc"), "c@x.org");
    EXPECT_EQ(builder_raw_header(m, "Bcc"), "hidden@x.org");
    EXPECT_EQ(builder_raw_header(m, "Date"), "Tue, 14 Nov 2023 22:13:20 +0000");
    EXPECT_EQ(builder_raw_header(m, "Message-ID"), "<id@x>");
    EXPECT_EQ(builder_raw_header(m, "In-Reply-To"), "<parent@x.org>");
    EXPECT_EQ(builder_raw_header(m, "References"), "<root@x.org> <parent@x.org>");

    // Empty lists, subject and present-but-empty threading headers are left out.
    EmailEnvelope bare = simple_envelope();
    // An optional set to the empty string has to behave like one that is not set; a header with no
    // value would otherwise be written.
    bare.to.clear();
    bare.subject.clear();
    bare.in_reply_to = "";
    bare.references = "";
    std::vector<std::string> names;
    for (const auto& [n, v] :
         testing::raw_headers(build_rfc5322(bare, kWhen, "<id@x>", kBoundary))) {
        names.push_back(n);
    }
    // ElementsAre fixes the order as well as the set. The two Content- headers come last because a
    // message without attachments has a single part, whose headers close the head.
    EXPECT_THAT(names, ElementsAre("MIME-Version", "Date", "Message-ID", "From", "Content-Type",
                                   "Content-Transfer-Encoding"));

    // References stand on their own.
    bare.references = "<root@x.org>";
    EXPECT_EQ(builder_raw_header(build_rfc5322(bare, kWhen, "<id@x>", kBoundary), "References"),
              "<root@x.org>");
}

TEST(MailHeaders, FoldingAtWhiteSpaceOnly) {
    REQUIRE_MIME_PARSER();
    EmailEnvelope e = simple_envelope();
    std::string subject;
    for (int i = 0; i < 8; ++i) {
        subject += "word" + std::to_string(i) + " ";
    }
    subject += std::string(50, 'z');  // 2 runs of white-space-free text past one line
    // 60 bytes is the longest ASCII text that rfc2047_encode leaves plain, so the subject is
    // checked here as readable text.
    e.subject = subject.substr(0, 60);
    e.references = "<" + std::string(100, 'r') + "@x.org>";  // cannot fold
    std::string refs_chain;
    // Six IDs of 28 bytes with a blank between them make 173 bytes. After "In-Reply-To: " two of
    // them fit on the first line, and two on each line that follows.
    for (int i = 0; i < 6; ++i) {
        refs_chain += (i ? " <" : "<") + std::string(20, char('a' + i)) + "@x.org>";
    }
    e.in_reply_to = refs_chain;
    const std::string m = build_rfc5322(e, kWhen, "<id@x>", kBoundary);
    // Cuts at the first empty line, so only header lines are measured and not the body.
    const std::string head = m.substr(0, m.find("\r\n\r\n"));
    bool saw_long = false;
    for (std::size_t start = 0; start < head.size();) {
        std::size_t end = head.find("\r\n", start);
        end = end == std::string::npos ? head.size() : end;
        const std::string line = head.substr(start, end - start);
        if (line.starts_with("References: ")) {
            saw_long = true;
            // The first word stays on the line of its header name even when it is too long; there
            // is no break straight after the colon.
            EXPECT_EQ(line, "References: " + *e.references);  // one line, however long
        } else {
            EXPECT_LE(line.size(), 78U) << line;
        }
        start = end + 2;
    }
    // Without this flag the check in the loop would pass unnoticed if no References line were
    // found.
    EXPECT_TRUE(saw_long);
    const ParsedPart p = parsed(m);
    EXPECT_EQ(p.header("In-Reply-To"), refs_chain);
    EXPECT_EQ(p.header("References"), *e.references);
    EXPECT_EQ(p.header("Subject"), e.subject);

    // A long non-ASCII subject folds between its encoded words and reads back whole.
    std::string long_subject;
    // 40 times 6 bytes is 240, so several encoded words are needed. The text ends in a blank,
    // which survives only because it lies inside an encoded word.
    for (int i = 0; i < 40; ++i) {
        long_subject += "\xC3\xA9t\xC3\xA9 ";
    }
    e.subject = long_subject;
    EXPECT_EQ(parsed(build_rfc5322(e, kWhen, "<id@x>", kBoundary)).header("Subject"), long_subject);
}

// Header lines of the message, in order.
std::vector<std::string> header_lines(const std::string& message) {
    std::vector<std::string> out;
    const std::string head = message.substr(0, message.find("\r\n\r\n"));
    // Continuation lines are returned as lines of their own, with their leading blank, since the
    // tests measure the lines as sent. The last line has no CR LF left to find, so it ends at the
    // end of the head.
    for (std::size_t start = 0; start <= head.size();) {
        std::size_t end = head.find("\r\n", start);
        end = end == std::string::npos ? head.size() : end;
        out.push_back(head.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

// A word too long for one line does not stop the folding of the rest of the value, and no line
// grows past 998 octets, even around a run without white space longer than that.
TEST(MailHeaders, FoldingGoesOnPastALongWord) {
    REQUIRE_MIME_PARSER();
    const std::string longest = std::string(68, 'l') + "@example.org";  // 82 with brackets
    struct Case {
        const char* label;
        // A plain function pointer, which only a lambda without captures converts to. That is why
        // the long address is passed as an argument and not captured.
        void (*set)(EmailEnvelope&, const std::string&);
        std::size_t longest_line;
    };
    // The expected maximum is that of the one line that cannot be folded. In the first case it is
    // "To: ", the 82-byte address and its comma, 87 in all. In the second the long ID has a line
    // to itself behind the blank that starts it, 83. In the third the 2,508-byte word has to be
    // broken at the hard limit of 998.
    const std::vector<Case> cases = {
        {"an 82-byte address, then 80 short ones",
         [](EmailEnvelope& e, const std::string& l) {
             e.to = {"<" + l + ">"};
             for (int i = 0; i < 80; ++i) {
                 e.to.push_back("u" + std::to_string(i) + "@example.org");
             }
         },
         std::size_t{4 + 82 + 1}},
        {"a long word in the middle of References",
         [](EmailEnvelope& e, const std::string& l) {
             e.references = "<a@x.org> <" + l + "> <b@x.org> <c@x.org> <d@x.org> <e@x.org>";
         },
         std::size_t{1 + 82}},
        {"a run of 2,500 bytes",
         [](EmailEnvelope& e, const std::string&) {
             e.references = "<" + std::string(2500, 'r') + "@x.org> <b@x.org>";
         },
         std::size_t{998}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EmailEnvelope e = simple_envelope();
        c.set(e, longest);
        const std::string m = build_rfc5322(e, kWhen, "<id@x>", kBoundary);
        std::size_t max = 0;
        for (const std::string& line : header_lines(m)) {
            // The maximum is later compared for equality, so a break that comes too early is
            // caught as well as a line that is too long.
            max = std::max(max, line.size());
            // For a continuation line the search starts after the leading blank and must find no
            // other blank: had there been one, the line could have been folded there.
            if (line.size() > 78) {
                // Only a line that is one word with nothing to fold at runs past 78 octets.
                EXPECT_EQ(line.find_first_of(" \t", line.find_first_not_of(" \t")),
                          line.starts_with(" ") ? std::string::npos : line.find(' '))
                    << line;
            }
        }
        EXPECT_EQ(max, c.longest_line);
        const ParsedPart p = parsed(m);
        // Only the first case has more than one recipient. Its 81 @ signs show that no address was
        // lost or split by the folding.
        if (e.to.size() > 1) {
            const std::string to = p.header("To").value_or("");
            EXPECT_EQ(std::count(to.begin(), to.end(), '@'), 81) << to;
            // The parser returns the addresses in its own form, without the brackets that the
            // builder wrote around the long one.
            EXPECT_THAT(to, HasSubstr(longest + ", u0@example.org, u1@example.org"));
        }
        // The 2,508-byte word is left out, because a break inside a word leaves white space there
        // and the value cannot read back unchanged.
        if (c.longest_line < 998 && e.references) {
            EXPECT_EQ(p.header("References"), e.references);
        }
    }
    // A supplied Message-ID too long for its line is replaced.
    EmailEnvelope e = simple_envelope();
    // The ID is well formed but 998 bytes long, and "Message-ID: " in front brings the line to
    // 1,010. It has no blank to fold at, so a generated ID takes its place.
    const std::string id = "<" + std::string(990, 'i') + "@x.org>";
    EXPECT_THAT(builder_raw_header(build_rfc5322(e, kWhen, id, kBoundary), "Message-ID"),
                MatchesRegex("<[0-9a-f]{32}@example\\.com>"));
}

// Every header input with a line break, NUL or another control byte: the receiving parser sees
// exactly the headers the builder meant, and each value reads back on one line.
TEST(MailHeaders, NoInputAddsAHeader) {
    REQUIRE_MIME_PARSER();
    // The NUL case gives its length of 16 explicitly, since a string made from a plain literal
    // would end at the first byte. In the last payload the blank after \x1b also ends the escape;
    // without it the B and c that follow would be read as further hex digits.
    const std::vector<std::string> payloads = {
        "\r\nBcc: x@evil.org", "\nBcc: x@evil.org", "\rBcc: x@evil.org",
        std::string("\0Bcc: x@evil.org", 16), "\x0b\x0c\x1b Bcc: x@evil.org"};
    struct Field {
        const char* label;
        void (*set)(EmailEnvelope&, const std::string&);
    };
    // 13 fields with 5 payloads, each with and without a supplied ID, make 130 messages. The long
    // subject has its own row because past 60 bytes the text is encoded, which is a different path
    // from the short one.
    const std::vector<Field> fields = {
        {"subject", [](EmailEnvelope& e, const std::string& v) { e.subject = "Hi" + v; }},
        {"long subject",
         [](EmailEnvelope& e, const std::string& v) { e.subject = std::string(70, 's') + v; }},
        {"to", [](EmailEnvelope& e, const std::string& v) { e.to = {"bob@x.org" + v}; }},
        {"to name",
         [](EmailEnvelope& e, const std::string& v) { e.to = {"Bob" + v + " <b@x.org>"}; }},
        {"cc", [](EmailEnvelope& e, const std::string& v) { e.cc = {"c@x.org" + v}; }},
        {"bcc", [](EmailEnvelope& e, const std::string& v) { e.bcc = {"d@x.org" + v}; }},
        {"in-reply-to",
         [](EmailEnvelope& e, const std::string& v) { e.in_reply_to = "<p@x>" + v; }},
        {"references", [](EmailEnvelope& e, const std::string& v) { e.references = "<p@x>" + v; }},
        {"from name",
         [](EmailEnvelope& e, const std::string& v) { e.from_display_name = "Ann" + v; }},
        {"from address",
         [](EmailEnvelope& e, const std::string& v) { e.from_email = "a@x.org" + v; }},
        {"id domain",
         [](EmailEnvelope& e, const std::string& v) { e.message_id_domain = "x.org" + v; }},
        {"file name",
         [](EmailEnvelope& e, const std::string& v) {
             e.attachments = {{"a.txt" + v, "text/plain", bytes_of("data")}};
         }},
        {"file type",
         [](EmailEnvelope& e, const std::string& v) {
             e.attachments = {{"a.txt", "text/plain" + v, bytes_of("data")}};
         }},
    };
    struct Built {
        std::string label;
        std::string message;
    };
    std::vector<Built> built;
    std::vector<std::string> messages;
    for (const Field& field : fields) {
        for (const std::string& payload : payloads) {
            EmailEnvelope e = simple_envelope();
            field.set(e, payload);
            // The supplied ID carries the payload too, so it must be refused. Both rounds
            // therefore expect a generated ID below.
            for (const bool supplied_id : {false, true}) {
                const std::string id = "<id@x.org>" + payload;
                built.push_back(
                    {std::string(field.label) + " / " +
                         json::write_sorted(json::Value(payload)).value() +
                         (supplied_id ? " / supplied id" : ""),
                     build_rfc5322(e, kWhen,
                                   supplied_id ? std::optional<std::string_view>(id) : std::nullopt,
                                   kBoundary)});
                // Kept in step with built, so that result i of the parser belongs to label i.
                messages.push_back(built.back().message);
            }
        }
    }
    const auto results = testing::parse_mime_all(messages);
    ASSERT_EQ(results.size(), built.size());
    for (std::size_t i = 0; i < built.size(); ++i) {
        SCOPED_TRACE(built[i].label);
        const std::string& m = built[i].message;
        ASSERT_TRUE(results[i].has_value()) << m;
        const ParsedPart& p = *results[i];
        // Names and values are examined after parsing, so this covers what a receiver would take
        // for a header. The raw_headers loop after it makes a similar check on the text itself,
        // without the parser's view of it.
        for (const auto& [name, value] : p.headers) {
            EXPECT_THAT(name, Not(HasSubstr("evil"))) << m;
            EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos) << name;
        }
        for (const auto& [name, value] : testing::raw_headers(m)) {
            EXPECT_THAT(name, MatchesRegex("[A-Za-z-]+")) << m;
        }
        // A recipient holding a control byte is left out whole, so the injected address is in
        // no address header: neither as its own header nor folded into an address group.
        for (const char* list : {"To", "Cc", "Bcc"}) {
            for (const std::string& value : p.all(list)) {
                EXPECT_THAT(value, Not(HasSubstr("evil"))) << m;
            }
        }
        // No row sets a valid Bcc: the bcc row's only recipient holds the payload and is dropped,
        // which leaves its list empty. A Bcc header in any message can therefore only have come
        // from a payload.
        EXPECT_THAT(p.all("Bcc"), ::testing::IsEmpty()) << m;
        // A refused ID is replaced by one in the envelope's domain, example.com unless the row
        // changes it. The placeholder domain is for a domain that cannot be used itself.
        EXPECT_THAT(p.header("Message-ID").value_or(""),
                    MatchesRegex("<[0-9a-f]{32}@(x\\.org|example\\.com|corvanta\\.invalid)>"));
        EXPECT_THAT(p.defects, ::testing::IsEmpty()) << m;
    }
}

TEST(MailHeaders, SuppliedMessageIdAndBoundaryAreChecked) {
    struct IdCase {
        std::string in;
        bool kept;
    };
    // An ID is kept only as one pair of brackets around text, an @ and more text, with no blank,
    // line break or further bracket inside and nothing after it.
    const std::vector<IdCase> ids = {
        {"<a@b>", true},    {"<a.b+c@mail.example.org>", true},
        {"a@b", false},     {"<ab>", false},
        {"<@b>", false},    {"<a@>", false},
        {"<a@b> x", false}, {"", false},
        {"<a b@c>", false}, {"<a@b\r\n>", false},
        {"<a<b@c>", false},
    };
    for (const IdCase& c : ids) {
        SCOPED_TRACE(c.in);
        // The ID goes in as the caller's choice. When it is refused, the message still gets a
        // Message-ID, generated in simple_envelope's domain.
        const std::string got = builder_raw_header(
            build_rfc5322(simple_envelope(), kWhen, c.in, kBoundary), "Message-ID");
        if (c.kept) {
            EXPECT_EQ(got, c.in);
        } else {
            EXPECT_THAT(got, MatchesRegex("<[0-9a-f]{32}@example\\.com>"));
        }
    }

    struct BoundaryCase {
        std::string in;
        bool kept;
    };
    // These follow RFC 2046: 1 to 70 characters from a fixed set, where a blank may stand inside
    // but not at the end. A quote or line break would end the header parameter early.
    const std::vector<BoundaryCase> boundaries = {
        {"b", true},
        {std::string(70, 'b'), true},
        {"a'()+_,-./:=? z", true},
        {std::string(71, 'b'), false},
        {"", false},
        {"ends in space ", false},
        {"a\"b", false},
        {"a\r\nBcc: x@evil", false},
        {"a;b", false},
    };
    for (const BoundaryCase& c : boundaries) {
        SCOPED_TRACE(c.in);
        EmailEnvelope e = simple_envelope();
        // The attachment makes the message multipart. A plain text message has no boundary, so
        // there would be nothing to check.
        e.attachments = {{"a.bin", "application/pdf", bytes_of("x")}};
        const std::string m = build_rfc5322(e, kWhen, "<a@b>", c.in);
        const std::string content_type = builder_raw_header(m, "Content-Type");
        if (c.kept) {
            EXPECT_EQ(content_type, "multipart/mixed; boundary=\"" + c.in + "\"");
        } else {
            EXPECT_THAT(content_type,
                        MatchesRegex("multipart/mixed; boundary=\"=_corvanta_[0-9a-f]{32}\""));
        }
    }
}

// ---- Body structure --------------------------------------------------------------------------

TEST(MailBody, PlainTextIsOnePart) {
    REQUIRE_MIME_PARSER();
    EmailEnvelope e = simple_envelope();
    e.body = "Line one\nLine two = \xC3\xA9\n";
    const std::string m = build_rfc5322(e, kWhen, "<id@x>", kBoundary);
    const auto names = testing::raw_headers(m);
    // Guards the unsigned size() - 2 below, which would wrap with fewer than two headers.
    ASSERT_GE(names.size(), 2U);
    EXPECT_EQ(names[names.size() - 2].first, "Content-Type");
    EXPECT_EQ(names[names.size() - 2].second, "text/plain; charset=utf-8");
    EXPECT_EQ(names.back().first, "Content-Transfer-Encoding");
    EXPECT_EQ(names.back().second, "quoted-printable");
    // A boundary was passed in, but a single part has no use for it.
    EXPECT_THAT(m, Not(HasSubstr(std::string(kBoundary))));
    const ParsedPart p = parsed(m);
    EXPECT_EQ(p.content_type, "text/plain");
    EXPECT_TRUE(p.parts.empty());
    EXPECT_EQ(p.payload, "Line one\r\nLine two = \xC3\xA9\r\n");
    EXPECT_THAT(p.defects, ::testing::IsEmpty());
    EXPECT_EQ(p.header("From"), "Ann Example <ann@example.com>");
    EXPECT_EQ(p.header("Subject"), "Hello");
    // Every line break in the message is CR LF.
    for (std::size_t i = m.find('\n'); i != std::string::npos; i = m.find('\n', i + 1)) {
        // Keeps m[i - 1] inside the string should the message start with LF.
        ASSERT_GT(i, 0U);
        EXPECT_EQ(m[i - 1], '\r') << i;
    }
}

TEST(MailBody, HtmlAlternativesAndWrapping) {
    REQUIRE_MIME_PARSER();
    struct Case {
        const char* body;
        const char* html;
    };
    // A fragment is wrapped into a complete document. A body that already has an html tag, in
    // capitals here, is left as it is and not wrapped twice.
    const std::vector<Case> cases = {
        {"<p>Hello <b>there</b></p>",
         "<!DOCTYPE html><html><body><p>Hello <b>there</b></p></body></html>"},
        {"<HTML><body><p>Hello there</p></body></HTML>",
         "<HTML><body><p>Hello there</p></body></HTML>"},
    };
    std::vector<std::string> messages;
    for (const Case& c : cases) {
        EmailEnvelope e = simple_envelope();
        e.is_html = true;
        e.body = c.body;
        messages.push_back(build_rfc5322(e, kWhen, "<id@x>", kBoundary));
    }
    const auto results = testing::parse_mime_all(messages);
    ASSERT_EQ(results.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].body);
        // Without attachments there is no outer multipart/mixed. The search includes the CR LF
        // because the inner boundary begins with the same text: "--" and kBoundary alone would
        // also match the delimiters ending in "_alternative".
        EXPECT_THAT(messages[i], Not(HasSubstr("--" + std::string(kBoundary) + "\r\n")));
        ASSERT_TRUE(results[i].has_value());
        const ParsedPart& p = *results[i];
        EXPECT_EQ(p.content_type, "multipart/alternative");
        EXPECT_EQ(p.boundary, std::string(kBoundary) + "_alternative");
        ASSERT_EQ(p.parts.size(), 2U);
        // The plain part comes first because the parts of multipart/alternative are ordered by
        // rising preference, so a reader that can show HTML picks the last one.
        EXPECT_EQ(p.parts[0].content_type, "text/plain");
        // The text part is made from the HTML by taking out the tags, so both bodies give the same
        // words.
        EXPECT_EQ(p.parts[0].payload, "Hello there");
        EXPECT_EQ(p.parts[1].content_type, "text/html");
        EXPECT_EQ(p.parts[1].payload, cases[i].html);
        EXPECT_THAT(p.defects, ::testing::IsEmpty());
    }
}

TEST(MailBody, AttachmentsMakeAMixedMessage) {
    REQUIRE_MIME_PARSER();
    EmailEnvelope e = simple_envelope();
    e.is_html = true;
    e.body = "<p>See attached</p>";
    std::string binary;
    for (int i = 0; i < 300; ++i) {
        // Since 7 is odd, the first 256 products give 256 different low bytes. The data therefore
        // holds every byte value, with NUL, CR and LF among them.
        binary.push_back(static_cast<char>(i * 7));
    }
    // Besides the ordinary file: a name with quotes and non-ASCII text, a type that is no media
    // type and falls back to application/octet-stream, a file with no bytes that must still get
    // its part, and a name too long for one line.
    e.attachments = {
        {"report.pdf", "application/pdf", bytes_of(binary)},
        {"r\xC3\xA9sum\xC3\xA9 \"final\".txt", "text/plain", bytes_of("hello")},
        {"empty.bin", "not a type", {}},
        {std::string(70, 'n') + ".txt", "image/svg+xml", bytes_of("<svg/>")},
    };
    const std::string m = build_rfc5322(e, kWhen, "<id@x>", kBoundary);
    const ParsedPart p = parsed(m);
    EXPECT_EQ(p.content_type, "multipart/mixed");
    EXPECT_EQ(p.boundary, std::string(kBoundary));
    EXPECT_THAT(p.defects, ::testing::IsEmpty());
    // The body counts as one part, since its two alternatives are nested inside it; the four files
    // follow in the order given.
    ASSERT_EQ(p.parts.size(), 5U);
    EXPECT_EQ(p.parts[0].content_type, "multipart/alternative");
    ASSERT_EQ(p.parts[0].parts.size(), 2U);
    const struct {
        const char* type;
        std::string name;
        std::string data;
    } expected[] = {
        {"application/pdf", "report.pdf", binary},
        {"text/plain", "r\xC3\xA9sum\xC3\xA9 \"final\".txt", "hello"},
        {"application/octet-stream", "empty.bin", ""},
        {"image/svg+xml", std::string(70, 'n') + ".txt", "<svg/>"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ParsedPart& a = p.parts[i + 1];
        EXPECT_EQ(a.content_type, expected[i].type);
        EXPECT_EQ(a.filename, expected[i].name);
        EXPECT_EQ(a.payload, expected[i].data);
        EXPECT_THAT(a.header("Content-Disposition").value_or(""), HasSubstr("attachment"));
    }
    // The message ends with the closing delimiter and no epilogue.
    EXPECT_TRUE(m.ends_with("\r\n--" + std::string(kBoundary) + "--\r\n"));
}

// The disposition's file name: printable ASCII as a quoted-string, anything else in RFC 2231's
// UTF-8 form, in numbered sections when long; Content-Type's name keeps the encoded-words.
TEST(MailBody, AttachmentFileNameParameters) {
    REQUIRE_MIME_PARSER();
    // 66 bytes, with the two-byte character near the middle, so the name has to be divided into
    // sections.
    const std::string long_name = std::string(30, 'a') + "\xC3\xA9" + std::string(30, 'b') + ".txt";
    struct Case {
        std::string name;
        std::string disposition;
    };
    // A section holds up to 48 encoded characters: 30 letters, the 6 of "%C3%A9" and 12 more fill
    // the first, and the other 22 go into the second. The encoded-word look-alike is plain ASCII,
    // yet it takes the percent form, so that a reader which decodes encoded words inside quotes
    // cannot turn it into "Hi".
    const std::vector<Case> cases = {
        {"report.pdf", "attachment; filename=\"report.pdf\""},
        {"a \"b\" c;d.txt", "attachment; filename=\"a \\\"b\\\" c;d.txt\""},
        {"r\xC3\xA9sum\xC3\xA9 1.txt", "attachment; filename*=utf-8''r%C3%A9sum%C3%A9%201.txt"},
        {"=?UTF-8?B?SGk=?=", "attachment; filename*=utf-8''%3D%3FUTF-8%3FB%3FSGk%3D%3F%3D"},
        {long_name, "attachment; filename*0*=utf-8''" + std::string(30, 'a') + "%C3%A9" +
                        std::string(12, 'b') + "; filename*1*=" + std::string(18, 'b') + ".txt"},
    };
    std::vector<std::string> messages;
    for (const Case& c : cases) {
        EmailEnvelope e = simple_envelope();
        e.attachments = {{c.name, "text/plain", bytes_of("x")}};
        messages.push_back(build_rfc5322(e, kWhen, "<id@x>", kBoundary));
    }
    const auto results = testing::parse_mime_all(messages);
    ASSERT_EQ(results.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The header as written, unfolded.
        std::string written;
        const std::string& m = messages[i];
        // The body part has no Content-Disposition, so the first match belongs to the attachment.
        const std::size_t at = m.find("Content-Disposition: ");
        ASSERT_NE(at, std::string::npos);
        // 21 is the length of "Content-Disposition: ". Each turn drops only the CR LF and keeps
        // the blank that starts the next line, which is how a folded header is joined. A line that
        // does not start with a blank ends the header.
        for (std::size_t pos = at + 21;;) {
            const std::size_t end = m.find("\r\n", pos);
            written += m.substr(pos, end - pos);
            if (m.compare(end + 2, 1, " ") != 0) {
                break;
            }
            pos = end + 2;
        }
        EXPECT_EQ(written, cases[i].disposition);
        ASSERT_TRUE(results[i].has_value());
        ASSERT_EQ(results[i]->parts.size(), 2U);
        // The exact text above shows the form that was written; this shows that a parser gets the
        // original name back from it, sections included.
        EXPECT_EQ(results[i]->parts[1].filename, cases[i].name);
    }
}

TEST(MailBody, AttachmentBase64Lines) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> lines;
    };
    // 57 bytes encode to exactly 76 characters, a full line. One byte more adds a second line of
    // 4, and 114 bytes fill two lines with no empty third one.
    const std::vector<Case> cases = {{0, {}}, {57, {76}}, {58, {76, 4}}, {114, {76, 76}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EmailEnvelope e = simple_envelope();
        e.attachments = {
            {"a.bin", "application/octet-stream", std::vector<std::uint8_t>(c.size, 0xAB)}};
        const std::string m = build_rfc5322(e, kWhen, "<id@x>", kBoundary);
        // Content-Disposition is the last header of the part, so the empty line right after it
        // marks the start of the data.
        const std::string marker = "Content-Disposition: attachment; filename=\"a.bin\"\r\n\r\n";
        const std::size_t start = m.find(marker) + marker.size();
        // The CR LF before the closing delimiter belongs to the delimiter. For the empty file it
        // starts right at start, so the body is "" and no line is counted.
        const std::size_t end = m.find("\r\n--" + std::string(kBoundary) + "--", start);
        const std::string body = m.substr(start, end - start);
        std::vector<std::size_t> lines;
        for (std::size_t at = 0; at < body.size();) {
            std::size_t next = body.find("\r\n", at);
            next = next == std::string::npos ? body.size() : next;
            lines.push_back(next - at);
            at = next + 2;
        }
        EXPECT_THAT(lines, ElementsAreArray(c.lines));
    }
}

// ---- Graph JSON ------------------------------------------------------------------------------

TEST(MailGraph, RecipientObjects) {
    struct Case {
        const char* entry;
        const char* json;
    };
    const std::vector<Case> cases = {
        {" a@x.org ", R"({"emailAddress":{"address":"a@x.org"}})"},
        {"Ann <a@x.org>", R"({"emailAddress":{"address":"a@x.org","name":"Ann"}})"},
        {"\"Doe, Ann\" < a@x.org >", R"({"emailAddress":{"address":"a@x.org","name":"Doe, Ann"}})"},
        {"\"\"Doe\" \" <a@x.org>",
         R"({"emailAddress":{"address":"a@x.org","name":"\"\"Doe\" \""}})"},
        {"\"Amara <amara@old.example>\" <amara@new.example>",
         R"({"emailAddress":{"address":"amara@new.example","name":"Amara <amara@old.example>"}})"},
        {"a <b@x.example> c <addr@y.example>",
         R"({"emailAddress":{"address":"addr@y.example","name":"a <b@x.example> c"}})"},
        {"j@example.org (Smith, John)", R"({"emailAddress":{"address":"j@example.org"}})"},
        {"=?KOI8-R?B?78zYx8Eg883J0s7P18E=?= <sofia@example.org>",
         "{\"emailAddress\":{\"address\":\"sofia@example.org\",\"name\":"
         "\"\xD0\x9E\xD0\xBB\xD1\x8C\xD0\xB3\xD0\xB0 "
         "\xD0\xA1\xD0\xBC\xD0\xB8\xD1\x80\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xB0\"}}"},
        {"<a@x.org>", R"({"emailAddress":{"address":"a@x.org"}})"},
        {"a@x.org> <b", R"({"emailAddress":{"address":"a@x.org> <b"}})"},
        {R"("O\"Brien \\ Co" <o@x.org>)",
         R"({"emailAddress":{"address":"o@x.org","name":"O\"Brien \\ Co"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EmailEnvelope e;
        e.to = {c.entry};
        const json::Value draft = build_graph_draft_message(e);
        const json::Value* to = draft.if_object()->find("toRecipients");
        // Checked with ASSERT, since front() below needs exactly this one recipient to be there.
        ASSERT_TRUE(to != nullptr && to->if_array() != nullptr && to->if_array()->size() == 1);
        EXPECT_EQ(json::write_sorted(to->if_array()->front()).value(), c.json);
    }
}

// Both formats leave out a recipient holding a control byte and keep the others in order; the
// subject's line breaks become blanks.
TEST(MailGraph, ControlBytesInRecipientsAndSubject) {
    EmailEnvelope e;
    // The middle entry is dropped, not repaired; the entries around it show that the list closes
    // up in order. In the Bcc list a tab is enough to drop an entry.
    e.to = {"a@x.org", "b@x.org\r\nBcc: x@evil.org", "c@x.org"};
    e.cc = {"d@x.org\n"};
    e.bcc = {"Eve\t<e@x.org>", "f@x.org"};
    e.subject = "Hi\r\nBcc: x@evil.org";
    const json::Value message = build_graph_draft_message(e);
    // Lists each recipient as JSON text. A missing member gives an empty list, which is how the Cc
    // case shows up once its only entry is gone.
    const auto addresses = [&](const char* key) {
        std::vector<std::string> out;
        if (const json::Value* list = message.if_object()->find(key)) {
            for (const json::Value& r : *list->if_array()) {
                out.push_back(json::write_sorted(r).value());
            }
        }
        return out;
    };
    EXPECT_THAT(addresses("toRecipients"),
                ElementsAre(HasSubstr("\"a@x.org\""), HasSubstr("\"c@x.org\"")));
    EXPECT_THAT(addresses("ccRecipients"), ::testing::IsEmpty());
    EXPECT_THAT(addresses("bccRecipients"), ElementsAre(HasSubstr("\"f@x.org\"")));
    // CR and LF each become one blank, hence the two blanks here. The rest of the text stays, as
    // harmless words of the subject.
    EXPECT_EQ(json::write_sorted(*message.if_object()->find("subject")).value(),
              "\"Hi  Bcc: x@evil.org\"");

    const std::string mime = build_rfc5322(e, kWhen, "<id@x.org>", kBoundary);
    EXPECT_THAT(mime, HasSubstr("\r\nTo: a@x.org, c@x.org\r\n"));
    EXPECT_THAT(mime, HasSubstr("\r\nBcc: f@x.org\r\n"));
    // The search is case-sensitive, so the "Bcc:" that is present does not match it.
    EXPECT_THAT(mime, Not(HasSubstr("Cc:")));
    EXPECT_THAT(mime, HasSubstr("\r\nSubject: Hi  Bcc: x@evil.org\r\n"));
}

TEST(MailGraph, DraftAndSendMailJson) {
    EmailEnvelope bare;
    // toRecipients and subject are written even when empty, whereas the Cc, Bcc, attachment and
    // header members are left out.
    EXPECT_EQ(build_graph_draft_json(bare),
              R"({"body":{"content":"","contentType":"Text"},"subject":"","toRecipients":[]})");
    bare.references = "<root@x>";  // dropped without In-Reply-To
    EXPECT_EQ(build_graph_draft_json(bare),
              R"({"body":{"content":"","contentType":"Text"},"subject":"","toRecipients":[]})");

    EmailEnvelope e = simple_envelope();
    e.is_html = true;
    e.body = "<p>x</p>";
    e.cc = {"c@x.org"};
    e.bcc = {"Dee <d@x.org>"};
    e.in_reply_to = "<p@x>\r\nX-Evil: 1";
    e.references = "<r@x> <p@x>";
    e.attachments = {{"a.txt", "text/plain", bytes_of("hi")}, {"b", "bad type", bytes_of("")}};
    // The sender is not part of this JSON. The line break in In-Reply-To has become two blanks,
    // the invalid type has fallen back to application/octet-stream, and the empty file keeps its
    // entry with empty contentBytes. Members are listed in sorted order, so a new one has to go in
    // at its alphabetical place.
    const std::string expected_message =
        R"({"attachments":[{"@odata.type":"#microsoft.graph.fileAttachment","contentBytes":"aGk=","contentType":"text/plain","name":"a.txt"},)"
        R"({"@odata.type":"#microsoft.graph.fileAttachment","contentBytes":"","contentType":"application/octet-stream","name":"b"}],)"
        R"("bccRecipients":[{"emailAddress":{"address":"d@x.org","name":"Dee"}}],)"
        R"("body":{"content":"<p>x</p>","contentType":"HTML"},)"
        R"("ccRecipients":[{"emailAddress":{"address":"c@x.org"}}],)"
        R"("internetMessageHeaders":[{"name":"In-Reply-To","value":"<p@x>  X-Evil: 1"},{"name":"References","value":"<r@x> <p@x>"}],)"
        R"("subject":"Hello","toRecipients":[{"emailAddress":{"address":"bob@example.com"}}]})";
    EXPECT_EQ(build_graph_draft_json(e), expected_message);
    // The send form wraps the same message object, so the draft's expected text is reused and only
    // the saveToSentItems flag differs.
    EXPECT_EQ(build_graph_send_mail_json(e, true),
              R"({"message":)" + expected_message + R"(,"saveToSentItems":true})");
    EXPECT_EQ(build_graph_send_mail_json(e, false),
              R"({"message":)" + expected_message + R"(,"saveToSentItems":false})");
    // The value form keeps the same member order, for writers that keep insertion order.
    EXPECT_EQ(json::write_ordered(build_graph_message(e, true)).value(),
              json::write_sorted(build_graph_message(e, true)).value());
}

}  // namespace
}  // namespace corvanta_core::provider_action
