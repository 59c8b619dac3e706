/*
 * Checks that weekday_code and weekday_index agree on which words they accept and which they
 * refuse. Accepted words are tried in several letter cases, refused ones with small changes such
 * as added blanks, cut endings or non-ASCII letters.
 */
#include "message_text/weekday.hpp"

#include <gtest/gtest.h>

namespace corvanta_core::message_text {
namespace {

TEST(WeekdayTest, AcceptedWords) {
    struct Case {
        std::string_view word;
        std::string_view code;
        int index;
    };
    const Case cases[] = {
        {"mon", "MO", 0},       {"monday", "MO", 0}, {"MONDAY", "MO", 0},  {"Monday", "MO", 0},
        {"tue", "TU", 1},       {"tues", "TU", 1},   {"Tuesday", "TU", 1}, {"wed", "WE", 2},
        {"wednesday", "WE", 2}, {"thu", "TH", 3},    {"thur", "TH", 3},    {"thurs", "TH", 3},
        {"THURSDAY", "TH", 3},  {"fri", "FR", 4},    {"friday", "FR", 4},  {"sat", "SA", 5},
        {"saturday", "SA", 5},  {"Sun", "SU", 6},    {"sunday", "SU", 6},  {"sUnDaY", "SU", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(weekday_code(c.word), c.code);
        EXPECT_EQ(weekday_index(c.word), c.index);
    }
}

TEST(WeekdayTest, RejectedWords) {
    const std::string_view cases[] = {
        "",
        " monday",
        "monday ",
        "mon.",
        "mondays",
        "weds",
        "satur",
        "mo",
        "SU",
        "m",
        "thursd",
        "tu",
        "monday\n",
        "\xEF\xBD\x8D"
        "on",           // full-width m
        "Mon\xC3\xA1",  // trailing non-ASCII letter
        "FR\xC4\xB0"
        "DAY",  // dotted capital I is not an ASCII letter
    };
    for (const auto& w : cases) {
        SCOPED_TRACE(w);
        EXPECT_EQ(weekday_code(w), std::nullopt);
        EXPECT_EQ(weekday_index(w), std::nullopt);
    }
    // An embedded NUL is a character like any other.
    EXPECT_EQ(weekday_code(std::string_view("mon\0", 4)), std::nullopt);
}

}  // namespace
}  // namespace corvanta_core::message_text
