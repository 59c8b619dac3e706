/*
 * Checks normalize_for_search through a table of whole bodies, then calls the line tests directly
 * at their limits. Small helpers build bodies whose line count and marker position are known,
 * since the footer rule depends on both. Many rows come in pairs on either side of a limit, one
 * where the text ends and one where the same kind of line stays.
 */
#include "message_text/search_content.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::message_text {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// A 10-line body with `line` at position `at` and filler elsewhere.
std::string ten_lines_with(std::string_view line, std::size_t at) {
    std::string out;
    for (std::size_t i = 0; i < 10; ++i) {
        // The final line feed adds no eleventh line when the body is split, so n is 10 and the
        // half begins at index 5.
        out += i == at ? std::string(line) : "line " + std::to_string(i);
        out += "\n";
    }
    return out;
}

// Builds `last` lines with a footer line at index `at`, then strips the final line feeds. For (2,
// 4) the body has n = 4 and the footer at i = 2, so 2 * 2 >= 4 holds and both minimum conditions
// are met exactly.
std::string ten_lines_without(std::size_t at, std::size_t last) {
    std::string out;
    for (std::size_t i = 0; i < last; ++i) {
        if (i == at) {
            out += "unsubscribe here\n";
        } else {
            out += "line " + std::to_string(i) + "\n";
        }
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

// Body and expected text are owned strings because several rows are concatenated at run time;
// views would dangle once the temporaries were gone.
struct NormalizeCase {
    const char* name;
    std::string body;
    std::string expected;
};

TEST(NormalizeForSearch, Cases) {
    // The first line is 10 + 590 = 600 bytes, which is still allowed. Joining a space and the 14
    // bytes of "someone wrote:" makes 615, so the attribution is refused and the text stays whole.
    const std::string long_attribution = "On Monday " + repeat("x", 590) + "\nsomeone wrote:";
    // In the five-line row the join stops after "and", one line before "wrote:" is reached. In the
    // row that begins with "-- ", nothing has been kept yet, so the marker itself becomes the
    // first kept line, trimmed to "--". The 34-underscore row shows that the length must match
    // exactly, not just reach a minimum. Forwarded headers are tried with "Subject:" both before
    // and after "To:", since their order is free.
    const std::vector<NormalizeCase> cases = {
        {"empty", "", ""},
        {"blank only", " \n\t\n", ""},
        {"thanks then attribution and quotes",
         "Thanks!\n\nOn Tue, 3 Mar 2026 at 10:00, Bob <bob@example.com> wrote:\n> hi\n> there",
         "Thanks!"},
        {"attribution over two lines",
         "Thanks!\nOn Tue, 3 Mar 2026, Bob\n<bob@example.com> wrote:\n> hi", "Thanks!"},
        {"attribution over four lines", "Thanks!\nOn Tue,\n3 Mar,\nBob\n<b@x.y> WROTE:\nafter",
         "Thanks!"},
        {"attribution needing a fifth line is not one",
         "Thanks!\nOn Tue,\n3 Mar,\nBob\nand\nAlice wrote:\nafter",
         "Thanks!\nOn Tue,\n3 Mar,\nBob\nand\nAlice wrote:\nafter"},
        {"attribution over 600 bytes is not one", "Thanks!\n" + long_attribution + "\nmore",
         "Thanks!\n" + long_attribution + "\nmore"},
        {"signature marker with trailing blank first keeps everything", "-- \nJane\nCEO",
         "--\nJane\nCEO"},
        {"greeting, marker, name", "Hello there\n--\nJane", "Hello there"},
        {"mobile signature", "Yes.\nSent from my iPhone\nignored", "Yes."},
        {"product signature", "Yes.\nSent via Corvanta", "Yes."},
        {"marker needs exact text", "Yes.\n-- Jane", "Yes.\n-- Jane"},
        {"unsubscribe in first half stays", ten_lines_with("Unsubscribe here", 3),
         "line 0\nline 1\nline 2\nUnsubscribe here\nline 4\nline 5\nline 6\nline 7\nline "
         "8\nline 9"},
        {"unsubscribe in second half ends the text", ten_lines_with("Unsubscribe here", 5),
         "line 0\nline 1\nline 2\nline 3\nline 4"},
        {"footer rule needs four lines", "a\nb\nunsubscribe", "a\nb\nunsubscribe"},
        {"footer exactly at the half", ten_lines_without(2, 4), "line 0\nline 1"},
        {"confidentiality footer", ten_lines_with("CONFIDENTIALITY NOTICE: secret", 8),
         "line 0\nline 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7"},
        {"blank runs collapse, ends trimmed", "\n\n  first  \n\n\n\nsecond\n\n\n",
         "first\n\nsecond"},
        {"lone carriage returns end lines", "one\rtwo\r\nthree", "one\ntwo\nthree"},
        {"quoted lines disappear anywhere", "> top\nkept\n> middle\nalso\n>end", "kept\nalso"},
        {"quoted line between blanks leaves one blank", "a\n\n> q\n\nb", "a\n\nb"},
        {"separator of 32 underscores ends", "Reply\n" + repeat("_", 32) + "\nold", "Reply"},
        {"separator of 33 underscores ends", "Reply\n" + repeat("_", 33) + "\nold", "Reply"},
        {"34 underscores are text", "Reply\n" + repeat("_", 34), "Reply\n" + repeat("_", 34)},
        {"original message separator", "Reply\n  -----Original Message-----  \nFrom: x", "Reply"},
        {"forwarded header block ends",
         "See below\nFrom: Ann\nSent: Monday\nTo: Bob\nSubject: Plans\n\nOld text", "See below"},
        {"forwarded header with date", "See below\nfrom: Ann\nDate: Monday\nSubject: P\nTo: Bob",
         "See below"},
        {"incomplete forwarded header is text", "See below\nFrom: Ann\nTo: Bob\nSubject: P",
         "See below\nFrom: Ann\nTo: Bob\nSubject: P"},
        {"entirely forwarded body keeps its text",
         "From: Ann\nSent: Monday\nTo: Bob\nSubject: Plans\nBody",
         "From: Ann\nSent: Monday\nTo: Bob\nSubject: Plans\nBody"},
        {"attribution before content stays", "On Monday Bob wrote:\nhello",
         "On Monday Bob wrote:\nhello"},
        {"unicode white space trimmed", "\u00A0 hi \u3000", "hi"},
    };
    for (const auto& c : cases) {
        // Prints the row's name on failure, as the loop goes on through the remaining rows.
        EXPECT_EQ(normalize_for_search(c.body), c.expected) << c.name;
    }
}

TEST(SearchContentLineTests, Separator) {
    EXPECT_TRUE(is_separator_line(repeat("_", 32)));
    EXPECT_TRUE(is_separator_line(repeat("_", 33)));
    EXPECT_FALSE(is_separator_line(repeat("_", 31)));
    // This string has 32 characters, so it passes the length test and is refused only for its last
    // character.
    EXPECT_FALSE(is_separator_line(repeat("_", 31) + "-"));
    EXPECT_TRUE(is_separator_line("-----ORIGINAL MESSAGE-----"));
    // The marker must be the whole line; is_separator_line neither trims nor accepts extra text
    // after it.
    EXPECT_FALSE(is_separator_line("-----Original Message----- x"));
}

TEST(SearchContentLineTests, AttributionAndForwardBounds) {
    // Serves both tests: an attribution starts at index 1 and a complete forwarded header at index
    // 2. Index 6 equals the size, the first position past the end.
    const std::vector<std::string_view> lines = {"on",      "On x wrote:", "From: a",
                                                 "Sent: b", "To: c",       "Subject: d"};
    // "on" is refused before any joining, although the next line would supply the "wrote:" ending.
    EXPECT_FALSE(is_reply_attribution(lines, 0));  // too short
    EXPECT_TRUE(is_reply_attribution(lines, 1));
    EXPECT_FALSE(is_reply_attribution(lines, 6));  // out of range
    EXPECT_TRUE(is_forwarded_header_block(lines, 2));
    // Starting at "Sent:" fails because the first line must be the "From:" line.
    EXPECT_FALSE(is_forwarded_header_block(lines, 3));
    // A "From:" line with nothing after it can't begin a header block.
    const std::vector<std::string_view> last = {"From: a"};
    EXPECT_FALSE(is_forwarded_header_block(last, 0));
    // The header lines must fall within the next 8 lines.
    std::vector<std::string_view> far = {"From: a", "Sent: b", "To: c", "1", "2",
                                         "3",       "4",       "5",     "6", "Subject: d"};
    // "Subject:" sits at index 9, one past the last line looked at from index 0. Erasing the
    // filler at index 3 moves it to index 8, just inside the window.
    EXPECT_FALSE(is_forwarded_header_block(far, 0));
    far.erase(far.begin() + 3);
    EXPECT_TRUE(is_forwarded_header_block(far, 0));
}

}  // namespace
}  // namespace corvanta_core::message_text
