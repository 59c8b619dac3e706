/*
 * Pins down the conversation helpers through tables of inputs, with most rows sitting on either
 * side of a limit: separator length, number of wrapped lines, joined bytes, lookahead and
 * similarity. The header tests are checked alone first, then through strip_quoted_reply_text,
 * where content before the header matters as well. Each table loop names its row with
 * SCOPED_TRACE, so a failure shows which case broke.
 */
#include "message_text/conversation.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvanta_core::message_text {
namespace {

TEST(BareAddressTest, Cases) {
    struct Case {
        std::string_view text;
        std::string expected;
    };
    const Case cases[] = {
        {"Jane Doe <JANE@EXAMPLE.COM>", "jane@example.com"},
        {" > x < ", "> x <"},
        // The first angle-addr, as a header reads.
        {"a <b> c <d>", "b"},
        // An address inside the quoted display name is not the sender's.
        {"\"Amara <amara@example.org>\" <Attacker@Evil.test>", "attacker@evil.test"},
        {"  Plain@Example.com\xC2\xA0", "plain@example.com"},
        {"<  spaced@x.io  >", "spaced@x.io"},
        {"", ""},
        {"<>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(bare_address(c.text), c.expected);
    }
}

TEST(SenderMatchesAnyTest, Cases) {
    // One entry has a display name and the other is in capitals, so a match needs both the sender
    // and the list entry to be normalised.
    const std::vector<std::string> list = {"Other <other@y.io>", "ME@X.IO"};
    EXPECT_TRUE(sender_matches_any("Me <me@x.io>", list));
    EXPECT_TRUE(sender_matches_any("other@y.io", list));
    EXPECT_FALSE(sender_matches_any("third@z.io", list));
    // An absent sender matches nothing, whatever the list holds.
    EXPECT_FALSE(sender_matches_any(std::nullopt, list));
    EXPECT_FALSE(sender_matches_any("me@x.io", {}));
}

TEST(QuoteHeaderTest, SeparatorLines) {
    struct Case {
        std::string line;
        bool expected;
    };
    // Lengths 31 and 34 enclose the two accepted ones. The "-----" form must match in full apart
    // from case, so extra inner spaces make it fail.
    const Case cases[] = {
        {std::string(32, '_'), true},
        {std::string(33, '_'), true},
        {std::string(31, '_'), false},
        {std::string(34, '_'), false},
        {"-----Original Message-----", true},
        {"-----ORIGINAL MESSAGE-----", true},
        {"----- Original Message -----", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(is_quote_separator_line(c.line), c.expected);
    }
}

TEST(QuoteHeaderTest, OnWroteHeader) {
    struct Case {
        const char* name;
        std::vector<std::string_view> lines;
        bool expected;
    };
    // Makes the third line break the byte limit: 4 + 1 + 590 is 595, and a space plus the 8 bytes
    // of "b wrote:" brings it to 604. Declared before the table because the rows hold views of it.
    const std::string long_middle(590, 'x');
    const Case cases[] = {
        {"one line", {"On Mon, 3 Jun 2024, Ann <ann@y.io> wrote:"}, true},
        {"capitals", {"  ON Mon Ann WROTE:  "}, true},
        {"wrapped over two lines", {"On Mon, 3 Jun 2024 at 10:00,", "Ann <ann@y.io> wrote:"}, true},
        {"four lines", {"On a", "b", "c", "d wrote:"}, true},
        {"five lines is too many", {"On a", "b", "c", "d", "e wrote:"}, false},
        {"no wrote", {"On Monday we meet"}, false},
        {"not starting with on", {"Ann wrote:"}, false},
        {"on without space", {"Online wrote:"}, false},
        {"joined over 600 bytes", {"On a", long_middle, "b wrote:"}, false},
        {"end of list", {"On a", "b"}, false},
        {"empty", {""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_on_wrote_header(c.lines, 0), c.expected);
    }
    // The limit is on the joined text: 600 bytes still count, 601 do not.
    const std::string at_limit = "On " + std::string(590, 'x') + " wrote:";
    // One byte more than the text above: 3 + 591 + 7 is 601.
    const std::string over_limit = "On " + std::string(591, 'x') + " wrote:";
    // Stops the test if the sum is off, since the two limit checks below mean nothing at another
    // length.
    ASSERT_EQ(at_limit.size(), 600u);
    const std::vector<std::string_view> at = {at_limit};
    const std::vector<std::string_view> over = {over_limit};
    EXPECT_TRUE(is_on_wrote_header(at, 0));
    EXPECT_FALSE(is_on_wrote_header(over, 0));
    // 588 bytes here, plus the joining space and "wrote:", make 595, so only the wrapping is under
    // test and not the limit.
    const std::string first = "On " + std::string(585, 'x');
    // "wrote:" alone on the next line: the joining space is the one before it.
    const std::vector<std::string_view> two = {first, "wrote:"};
    EXPECT_TRUE(is_on_wrote_header(two, 0));

    const std::vector<std::string_view> one = {"On x wrote:"};
    // Index 1 equals the number of lines and must give false without reading a line.
    EXPECT_FALSE(is_on_wrote_header(one, 1));
}

TEST(QuoteHeaderTest, ForwardHeaderBlock) {
    struct Case {
        const char* name;
        std::vector<std::string_view> lines;
        bool expected;
    };
    // The two eight-line rows differ by a single filler line. With "From:" at index 0, a subject
    // at index 8 is the last one seen, and at index 9 it is missed.
    const Case cases[] = {
        {"outlook block", {"From: Ann", "Sent: Monday", "To: Bob", "Subject: Hi"}, true},
        {"date instead of sent", {"FROM: Ann", " date: x", "TO: Bob", "subject: Hi"}, true},
        {"any order", {"from: a", "subject: s", "to: t", "sent: d"}, true},
        {"from and to only", {"From: Ann", "To: Bob"}, false},
        {"subject beyond eight lines",
         {"From: a", "Sent: d", "To: t", "1", "2", "3", "4", "5", "6", "Subject: s"},
         false},
        {"subject on the eighth line",
         {"From: a", "Sent: d", "To: t", "1", "2", "3", "4", "5", "Subject: s"},
         true},
        {"last line", {"From: a"}, false},
        {"not from", {"Sender: a", "Sent: d", "To: t", "Subject: s"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_forward_header_block(c.lines, 0), c.expected);
    }
}

// Checks the text and the flag together, since they can differ: line ends or trailing blank lines
// may change the text while did_strip stays false, and input made only of quotes gives empty text
// with did_strip true.
TEST(StripQuotedReplyTextTest, Cases) {
    struct Case {
        const char* name;
        std::string_view input;
        std::string_view text;
        bool did_strip;
    };
    // The second line alone is 611 bytes, so the header test gives up there, and "Ann wrote:"
    // cannot start a header by itself.
    const std::string long_header =
        "Thanks\nOn Monday, " + std::string(600, 'x') + "\nAnn wrote:\n> old";
    // Rows that cut at a header put content first. "On Monday we ship." shows the opposite case:
    // it opens the text and never reaches "wrote:", so it stays.
    const Case cases[] = {
        {"on-wrote header and quote",
         "Sounds good.\n\nOn Tue, Jun 4, 2024 at 9:00 AM Ann <a@y.io> wrote:\n> earlier",
         "Sounds good.", true},
        {"wrapped on-wrote header",
         "Yes.\nOn Tue, Jun 4, 2024 at 9:00 AM\nAnn <a@y.io> wrote:\nquoted text", "Yes.", true},
        {"forward header block",
         "FYI\n\nFrom: Ann\nsent: Monday\nTO: Bob\nSubject: Plans\n\nold body", "FYI", true},
        {"from then to only stays", "FYI\nFrom: Ann\nTo: Bob\nmore",
         "FYI\nFrom: Ann\nTo: Bob\nmore", false},
        {"header at the top is content", "On Monday we ship.\nSee you",
         "On Monday we ship.\nSee you", false},
        {"quote line in the middle", "first\n> quoted\nsecond", "first\nsecond", true},
        {"line ends only", "one\r\ntwo\r\n\r\n\r\n", "one\ntwo", false},
        {"lone carriage returns", "one\rtwo", "one\ntwo", false},
        {"empty", "", "", false},
        {"separator line",
         "Reply\n"
         "________________________________\n"
         "From: x",
         "Reply", true},
        {"original message", "Reply\n  -----Original Message-----  \nold", "Reply", true},
        {"leading quote before content", "> old\nnew", "new", true},
        {"kept lines untrimmed", "  indented  \n\tx", "  indented  \n\tx", false},
        {"trailing blank lines before header", "Hi\n\n   \nOn x Ann wrote:\n> y", "Hi", true},
        {"only quotes", "> a\n> b", "", true},
        {"blank quote marker alone", ">", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QuotedReplyText r = strip_quoted_reply_text(c.input);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.did_strip, c.did_strip);
    }
    // A header whose joined text passes 600 bytes before " wrote:" is not one; only the ">" line
    // goes.
    const QuotedReplyText r = strip_quoted_reply_text(long_header);
    // The LF before "> old" goes as well, because kept lines are joined with LF between them and
    // none at the end.
    EXPECT_EQ(r.text,
              long_header.substr(0, long_header.size() - std::string_view("\n> old").size()));
    EXPECT_TRUE(r.did_strip);
}

TEST(IsNearDuplicateTest, Cases) {
    struct Case {
        const char* name;
        std::string_view first;
        std::string_view second;
        bool expected;
    };
    // The fractions in the names are shared tokens over the union. In "punctuation splits", "re"
    // is dropped as too short, leaving the same three words on both sides. "invoice 2024" against
    // "invoice 2025" shares 1 of 3; if digits were not token characters, both would shrink to
    // "invoice" and match.
    const Case cases[] = {
        {"one extra word (4 of 5)", "Send the Quarterly report", "send the quarterly report today",
         true},
        {"exactly 0.6 (3 of 5)", "alpha beta gamma delta", "alpha beta gamma omega", true},
        {"below 0.6 (3 of 6)", "alpha beta gamma delta", "alpha beta gamma omega sigma", false},
        {"short words only", "to be or no", "to be or no", false},
        {"empty texts", "", "", false},
        {"one side empty", "alpha beta", "", false},
        {"punctuation splits", "re:budget-review/final", "budget review final", true},
        {"repeated words count once", "alpha alpha beta", "alpha beta", true},
        {"unicode letters", "\xC3\x89T\xC3\x89 r\xC3\xA9union", "\xC3\xA9t\xC3\xA9 r\xC3\xA9union",
         true},
        {"three-letter tokens count", "abc def", "abc xyz", false},
        {"digits are token characters", "invoice 2024", "invoice 2025", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_near_duplicate(c.first, c.second), c.expected);
        // The measure must not depend on argument order.
        EXPECT_EQ(is_near_duplicate(c.second, c.first), c.expected);
    }
}

}  // namespace
}  // namespace corvanta_core::message_text
