/*
 * Pins down the text format of the scheduling block: what the encoder writes, what the parser
 * accepts, and what cleaning leaves of the user's text. Most tests build a description, pass it
 * through encode or parse, and compare with exact expected text or fields. Cleaning and
 * re-encoding act on the first block while parsing takes the last well-formed one, so several
 * cases hold two blocks or stray markers to keep that difference fixed.
 */
#include "store/activity/scheduling_metadata.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

const std::string kM(kMarker);
const std::string kT(kTerminator);

// Wraps any text, valid JSON or not, and adds no blank line in front, so the expected strings
// spell out the "\n\n" that the encoder inserts.
std::string block(std::string_view json) {
    return kM + std::string(json) + kT;
}

// 2025-03-14T09:30:00Z
constexpr std::int64_t kDueSeconds = 1741944600;

TEST(SchedulingMetadata, EncodesInKeyOrderAndDropsMilliseconds) {
    // The extra 999 ms cannot survive, because the block stores the due date in whole seconds:
    // 1741944600999 is written as second 1741944600.
    ActivitySchedulingMetadata m{"auto-scheduled", "today", kDueSeconds * 1000 + 999, true};
    auto encoded = encode_scheduling_metadata(std::string("Buy milk"), m);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(*encoded, "Buy milk\n\n" + block(R"({"schedulingType":"auto-scheduled",)"
                                               R"("timeframe":"today",)"
                                               R"("dueDate":"2025-03-14T09:30:00Z",)"
                                               R"("scheduledSlotAssigned":true})"));
    auto parsed = parse_scheduling_metadata(encoded);
    // The expected value loses its 999 ms before the comparison; every other field must come back
    // as given.
    m.due_date_epoch_ms = kDueSeconds * 1000;
    EXPECT_EQ(parsed, m);
    EXPECT_EQ(clean_scheduling_description(*encoded), "Buy milk");
    EXPECT_EQ(metadata_due_seconds(encoded), static_cast<double>(kDueSeconds));
}

TEST(SchedulingMetadata, RoundTrips) {
    // A due date of 0 must stay distinct from an absent one, and the quote, backslash and newline
    // must survive JSON escaping. The value -1000 is an exact second, so no rounding applies to
    // it.
    const ActivitySchedulingMetadata cases[] = {
        {},
        {"scheduled", std::nullopt, std::nullopt, false},
        {std::nullopt, "someday", std::nullopt, true},
        {std::nullopt, std::nullopt, -1000, false},  // 1969-12-31T23:59:59Z
        {"quote \" and \\ and \n", "\u00e9t\u00e9", 0, false},
    };
    for (const auto& m : cases) {
        auto encoded = encode_scheduling_metadata(std::string("text"), m);
        ASSERT_TRUE(encoded.has_value());
        EXPECT_EQ(parse_scheduling_metadata(encoded), m) << *encoded;
        EXPECT_EQ(clean_scheduling_description(*encoded), "text");
    }
    // Negative milliseconds round down to the whole second before.
    auto encoded =
        encode_scheduling_metadata(std::nullopt, {std::nullopt, std::nullopt, -1, false});
    // For -1 ms, division gives second 0 with remainder -1, so one more second is taken off:
    // second -1, which reads back as -1000 ms.
    EXPECT_EQ(parse_scheduling_metadata(encoded).due_date_epoch_ms, -1000);
}

TEST(SchedulingMetadata, EmptyDescriptionAndOutOfRangeDueDate) {
    // A block is written even when there is nothing to store. Absent texts and a false flag
    // produce no keys, which leaves "{}".
    auto encoded = encode_scheduling_metadata(std::nullopt, {});
    EXPECT_EQ(encoded, "\n\n" + block("{}"));
    EXPECT_EQ(clean_scheduling_description(*encoded), "");
    // Far beyond the calendar range: the due date is left out.
    auto far =
        encode_scheduling_metadata(std::nullopt, {std::nullopt, std::nullopt, INT64_MAX, false});
    // INT64_MAX milliseconds is roughly 107 billion days, while the last accepted year, 262142,
    // ends about 95 million days after 1970. The key is dropped and the encoding still succeeds.
    EXPECT_EQ(far, "\n\n" + block("{}"));
    auto low =
        encode_scheduling_metadata(std::nullopt, {std::nullopt, std::nullopt, INT64_MIN, false});
    EXPECT_EQ(low, "\n\n" + block("{}"));
}

TEST(SchedulingMetadata, ParsesBlocksAndRefusesMalformedOnes) {
    struct Case {
        const char* name;
        std::string text;
        SchedulingMetadata expected;
    };
    // A malformed block gives the same result as no block at all, so one bad known key also
    // discards the good keys beside it.
    const SchedulingMetadata none;
    // The body ends at the first terminator after the marker, even inside a JSON string: "a-->b"
    // leaves an unclosed string that does not decode. With a marker inside a value, the inner
    // marker is tried first, its body x"} fails, and the search falls back to the outer one. The
    // array form takes three or four elements, in the order type, timeframe, due date, flag.
    const Case cases[] = {
        {"space and offset",
         "x" + block(R"({"dueDate":"2025-03-14 09:30:00+02:00"})"),
         {std::nullopt, std::nullopt, "2025-03-14 09:30:00+02:00", false}},
        {"unknown key ignored",
         block(R"({"other":[1,{"a":2}],"timeframe":"today"})"),
         {std::nullopt, "today", std::nullopt, false}},
        {"null texts",
         block(R"({"schedulingType":null,"timeframe":"t"})"),
         {std::nullopt, "t", std::nullopt, false}},
        {"array form", block(R"(["a","b",null,true])"), {"a", "b", std::nullopt, true}},
        {"array of three", block(R"(["a",null,null])"), {"a", std::nullopt, std::nullopt, false}},
        {"white space around",
         block(" {\"timeframe\" : \"x\"}\n\t"),
         {std::nullopt, "x", std::nullopt, false}},
        {"repeated unknown key",
         block(R"({"extra":1,"extra":2,"timeframe":"today"})"),
         {std::nullopt, "today", std::nullopt, false}},
        {"repeated name inside an unknown value",
         block(R"({"other":{"a":1,"a":[2]},"dueDate":"d"})"),
         {std::nullopt, std::nullopt, "d", false}},
        {"malformed unknown value", block(R"({"other":[1,,2],"timeframe":"t"})"), none},
        {"two blocks, the last counts",
         "a " + block(R"({"timeframe":"one"})") + " b " + block(R"({"timeframe":"two"})"),
         {std::nullopt, "two", std::nullopt, false}},
        {"malformed last block, the earlier well-formed one counts",
         "a " + block(R"({"timeframe":"one"})") + " b " + block(R"({"timeframe":2})"),
         {std::nullopt, "one", std::nullopt, false}},
        {"unterminated marker before the block",
         "notes " + kM + " half\n\n" + block(R"({"timeframe":"today"})"),
         {std::nullopt, "today", std::nullopt, false}},
        {"block holding the marker in a value",
         block(R"({"timeframe":")" + kM + R"(x"})"),
         {std::nullopt, kM + "x", std::nullopt, false}},
        {"null flag", block(R"({"timeframe":"x","scheduledSlotAssigned":null})"), none},
        {"number for text", block(R"({"timeframe":1})"), none},
        {"duplicate known key", block(R"({"timeframe":"a","timeframe":"b"})"), none},
        {"array of two", block(R"(["a","b"])"), none},
        {"array of five", block(R"(["a","b","c",true,1])"), none},
        {"trailing text", block(R"({"timeframe":"x"} x)"), none},
        {"scalar", block(R"("x")"), none},
        {"no terminator", kM + R"({"timeframe":"x"})", none},
        {"terminator inside a value", block(R"({"timeframe":"a-->b"})"), none},
        {"no marker", "plain", none},
        {"marker in other case", "<!--CORVANTA-metadata:{\"timeframe\":\"x\"}-->", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_metadata_block(c.text), c.expected);
    }
    EXPECT_EQ(parse_metadata_block(std::nullopt), none);
}

TEST(SchedulingMetadata, DueDateReading) {
    struct Case {
        const char* due;
        std::optional<std::int64_t> ms;
    };
    // 09:30 at +02:00 is 07:30 UTC, hence 7200 seconds less. The fraction .9999 is 999900000 ns,
    // which truncates to 999 ms. A date without a time does not parse.
    const Case cases[] = {
        {"2025-03-14 09:30:00+02:00", (kDueSeconds - 7200) * 1000},
        {"2025-03-14T09:30:00.9999Z", kDueSeconds * 1000 + 999},
        {"2025-03-14t09:30:00z", kDueSeconds * 1000},
        {"2025-03-14", std::nullopt},
        {"tomorrow", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.due);
        std::string text =
            "note\n\n" + block(std::string(R"({"timeframe":"today","dueDate":")") + c.due + "\"}");
        auto parsed = parse_scheduling_metadata(text);
        EXPECT_EQ(parsed.due_date_epoch_ms, c.ms);
        // An unreadable due date is dropped on its own; the block still counts and its other keys
        // are kept.
        EXPECT_EQ(parsed.timeframe, "today");
        if (c.ms) {
            // The seconds form drops the fraction, so 1741944600999 ms is expected as 1741944600.
            EXPECT_EQ(metadata_due_seconds(text),
                      static_cast<double>(*c.ms / 1000 - (*c.ms % 1000 < 0 ? 1 : 0)));
        } else {
            EXPECT_FALSE(metadata_due_seconds(text).has_value());
        }
    }
}

TEST(SchedulingMetadata, CleaningAndReEncoding) {
    // No block: unchanged, untrimmed.
    EXPECT_EQ(clean_scheduling_description("  text  "), "  text  ");
    // Without a terminator there is no block to remove, so cleaning leaves the marker as it is.
    // Only the encoder breaks such markers.
    EXPECT_EQ(clean_scheduling_description("a " + kM + "{}"), "a " + kM + "{}");
    // A block: removed, Unicode white space trimmed, only the first.
    EXPECT_EQ(clean_scheduling_description("\u3000 a \n\n" + block("{}") + "\u00a0"), "a");
    // The text on both sides of the removed block is joined directly, and the second block stays
    // in the result.
    EXPECT_EQ(clean_scheduling_description("a" + block("{}") + "b" + block("{}")),
              "ab" + block("{}"));

    // The first write finds no block and so keeps the outer spaces. The second removes that block,
    // which trims the text; later writes with the same metadata then give the same string.
    auto once = encode_scheduling_metadata(std::string("  text  "), {});
    EXPECT_EQ(once, "  text  \n\n" + block("{}"));
    auto twice = encode_scheduling_metadata(once, {});
    EXPECT_EQ(twice, "text\n\n" + block("{}"));

    // Two blocks: only the first is replaced.
    std::string two =
        "a\n\n" + block(R"({"timeframe":"one"})") + "\n" + block(R"({"timeframe":"two"})");
    auto re = encode_scheduling_metadata(two, {std::nullopt, "three", std::nullopt, false});
    // Removing block one leaves "a\n\n" followed by "\n", which makes the three newlines before
    // block two. Block three goes last, where the parser looks first.
    EXPECT_EQ(re, "a\n\n\n" + block(R"({"timeframe":"two"})") + "\n\n" +
                      block(R"({"timeframe":"three"})"));
    // What was just written is what reads back.
    EXPECT_EQ(parse_metadata_block(re).timeframe, "three");

    // The internal form writes the due text back unchanged.
    SchedulingMetadata raw{std::nullopt, std::nullopt, "2025-03-14 09:30:00+02:00", false};
    // The exported form would turn this date into UTC whole seconds, "2025-03-14T07:30:00Z". The
    // internal form keeps the text, so a caller that changes only another field does not alter the
    // due date.
    EXPECT_EQ(encode_metadata_block(std::string("x"), raw),
              "x\n\n" + block(R"({"dueDate":"2025-03-14 09:30:00+02:00"})"));
}

// A user text holding the marker without a terminator must not swallow the block written after
// it: the encoder breaks such a marker (a space after "<!--"), and the reader takes the last
// well-formed block.
TEST(SchedulingMetadata, UnterminatedMarkerInTheUserTextIsNeutralised) {
    const std::string broken = "<!-- corvanta-metadata:";
    struct Case {
        std::string text;
        std::string cleaned;
    };
    // Each case pairs the user's text with what cleaning must return after encoding. Every open
    // marker gets its own space, even two in one text. In the last case the marker is closed, so
    // the whole block goes and the spaces on either side of it remain.
    const Case cases[] = {
        {"notes " + kM + " half", "notes " + broken + " half"},
        {kM, broken},
        {kM + "x" + kM, broken + "x" + broken},
        {"a " + kM + "{} b " + kM + "{\"timeframe\":",
         "a " + broken + "{} b " + broken + "{\"timeframe\":"},
        {"\u00e9 " + kM + R"({"timeframe":"x"} no end)",
         "\u00e9 " + broken + R"({"timeframe":"x"} no end)"},
        // Terminated after the marker: a block of the user text, removed by cleaning as before.
        {"a " + block("{}") + " b", "a  b"},
    };
    const ActivitySchedulingMetadata m{"scheduled", "today", kDueSeconds * 1000, true};
    // Leaves out the timeframe and due date that the first write sets, so a value carried over
    // from the older block would fail the comparison.
    const ActivitySchedulingMetadata later{"auto-scheduled", std::nullopt, std::nullopt, false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto encoded = encode_scheduling_metadata(c.text, m);
        ASSERT_TRUE(encoded.has_value());
        EXPECT_EQ(parse_scheduling_metadata(encoded), m);
        // Cleaning removes the first block, so this holds only if no marker in the user's text can
        // still pair with the new terminator.
        EXPECT_EQ(clean_scheduling_description(*encoded), c.cleaned);
        // Further writes keep both the user text and the newest values.
        auto again = encode_scheduling_metadata(encoded, later);
        ASSERT_TRUE(again.has_value());
        // On the second write the broken markers no longer match, so the first block found is the
        // one written before. It is replaced, and no second space is added to the user's text.
        EXPECT_EQ(parse_scheduling_metadata(again), later);
        EXPECT_EQ(clean_scheduling_description(*again), c.cleaned);
    }
}

}  // namespace
}  // namespace corvanta_core::store
