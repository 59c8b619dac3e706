/*
 * Checks the one-line display form of remote text: breaks and controls collapse to a space,
 * bidirectional controls vanish, ill-formed bytes become U+FFFD, and the rest passes through
 * unchanged.
 */
#include "message_text/display_text.hpp"

#include <gtest/gtest.h>

namespace corvanta_core::message_text {
namespace {

TEST(SingleLineDisplayTextTest, Cases) {
    struct Case {
        std::string_view raw;
        std::string expected;
    };
    // Some literals are split because a \x escape takes every hex digit after it: "\x7F" followed
    // directly by "c1" would read as one larger escape. The pieces are joined again before the
    // test runs.
    const Case cases[] = {
        {"Quarterly report", "Quarterly report"},
        {"", ""},
        {"Invoice\r\nX-Spoofed: yes", "Invoice X-Spoofed: yes"},
        {"a \r\n\t b", "a b"},
        {"line\nbreak\rand\x0B"
         "tab\tend",
         "line break and tab end"},
        {"del\x7F"
         "c1\xC2\x85"
         "sep\xE2\x80\xA8"
         "end",
         "del c1 sep end"},
        // "report<RLO>lmth.txt" draws as "reporttxt.html"; without the override it reads as stored.
        {"report\xE2\x80\xAElmth.txt", "reportlmth.txt"},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE"
         "x"
         "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
         "x"},
        // Other marks stay: the left-to-right mark and non-ASCII letters are harmless.
        {"\xE2\x80\x8E"
         "caf\xC3\xA9 \xE2\x80\x94 ok",
         "\xE2\x80\x8E"
         "caf\xC3\xA9 \xE2\x80\x94 ok"},
        {"bad\xFF"
         "byte",
         "bad\xEF\xBF\xBD"
         "byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(single_line_display_text(c.raw), c.expected);
    }
}

}  // namespace
}  // namespace corvanta_core::message_text
