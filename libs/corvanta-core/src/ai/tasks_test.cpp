/*
 * Checks the public functions declared in ai/tasks.hpp against literal inputs and outputs: the
 * dated instructions, the preparation of long content and the parsers of model answers. Most tests
 * loop over a table of rows and report the row's name or input on a mismatch, so a failure points
 * at its case. Expected results are whole strings or records compared exactly, which pins spacing,
 * order and the difference between an empty and an absent value. The last test feeds malformed and
 * very large text to the answer parsers and to the content preparation, and checks bounds rather
 * than exact results.
 */
#include "ai/tasks.hpp"

#include "base/text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::ai {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Items = std::vector<std::string>;

// This is 22 characters but 26 bytes, since each ellipsis takes three bytes in UTF-8. Budgets
// count characters, so size() of this constant must not stand in for the 22.
constexpr std::string_view kMarker = " \u2026 [middle omitted] \u2026 ";
// The leading blank line belongs to the header, so it follows the content directly with nothing
// added between them.
constexpr std::string_view kIdsHeader = "\n\nVERBATIM IDENTIFIERS DETECTED:\n";

TEST(Templates, DateIsFilledEverywhere) {
    const std::string nl = natural_language_template("2026-12-17");
    EXPECT_TRUE(nl.starts_with("You are a productivity assistant. Parse the following"));
    EXPECT_NE(nl.find("Today's date is 2026-12-17. Respond in this exact format:\nTITLE: The "),
              std::string::npos);
    EXPECT_TRUE(nl.ends_with("\nEND: ISO 8601 datetime or empty"));
    EXPECT_EQ(nl.find("{{today}}"), std::string::npos);
    // Five newlines mean six lines, as the last line has no newline after it.
    EXPECT_EQ(std::count(nl.begin(), nl.end(), '\n'), 5);

    // The date itself contains the placeholder here. It must come out as given: inserted text is
    // not searched again, and a replacement loop that restarted at the inserted text would not
    // end.
    const std::string ad = activity_details_template("{{today}}x");
    EXPECT_NE(ad.find("Today's date is {{today}}x."), std::string::npos);
    EXPECT_EQ(std::count(ad.begin(), ad.end(), '\n'), 15);
    EXPECT_NE(ad.find("(e.g., \"(10m)\", \" - 1h\", \"(2 hours)\", etc.)"), std::string::npos);
    EXPECT_TRUE(
        ad.ends_with("\nTITLE:\nDESCRIPTION:\nESTIMATE:\nDUE_DATE:\nITEMS:\n\n"
                     "If no action items are needed, list:\nITEMS:\n- none"));
}

TEST(PrepareSourceText, Identifiers) {
    // Details the rows pin: the full stop after "ABC-123." is trimmed, and the id is listed once
    // although two patterns match it. Patterns run one after another over the whole text, so OPS-7
    // is listed before #12345 although it stands later. "#12" and the labelled value "ab" are too
    // short to count.
    const struct {
        std::string_view name;
        std::string_view content;
        Items ids;
    } rows[] = {
        {"labelled and project patterns find one id once", "Ticket: ABC-123.", {"ABC-123"}},
        {"labelled forms",
         "order no. 55-A1; invoice #INV/2026.7, ref=xy9 and case id 4711",
         {"55-A1", "INV/2026.7", "xy9", "4711"}},
        {"label case does not matter", "REFERENCE NUMBER: q1w2e3", {"q1w2e3"}},
        {"labelled value too short", "bug: ab", {}},
        {"project keys and hash ids, in pattern order",
         "see #12345 and OPS-7, #12",
         {"OPS-7", "#12345"}},
        {"lower-case key is no project id", "ops-7", {}},
        {"a closing bracket ends an id", "(reservation: K9X2Z)", {"K9X2Z"}},
        {"nothing", "hello there", {}},
    };
    for (const auto& row : rows) {
        // The budget of 1000 is above the length of each row, so nothing is cut and the output
        // must begin with the content unchanged.
        const std::string out = prepare_source_text(row.content, 1000);
        std::string expected(row.content);
        // Without identifiers the header is left out too, and the output equals the content.
        if (!row.ids.empty()) {
            expected.append(kIdsHeader);
            for (std::size_t i = 0; i < row.ids.size(); ++i) {
                // The newline goes before each entry except the first, so the expected text has
                // none at its end.
                expected.append(i ? "\n- " : "- ").append(row.ids[i]);
            }
        }
        EXPECT_EQ(out, expected) << row.name;
    }
}

TEST(PrepareSourceText, KeepsAtMostSixteenIdentifiers) {
    std::string content;
    // Twenty different ids, ID-100 to ID-119, are offered. The first sixteen found are kept, which
    // ends the list at ID-115.
    for (int i = 0; i < 20; ++i) {
        content += "ID-" + std::to_string(100 + i) + " ";
    }
    const std::string out = prepare_source_text(content, 10000);
    const std::string list = out.substr(out.find(kIdsHeader) + kIdsHeader.size());
    // Sixteen entries are separated by fifteen newlines, with none after the last.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 15);
    EXPECT_TRUE(list.starts_with("- ID-100\n"));
    EXPECT_TRUE(list.ends_with("- ID-115"));
}

TEST(PrepareSourceText, CutsTheMiddle) {
    namespace text = corvanta_base::text;
    std::string five_hundred;
    // Neighbouring letters differ, so a cut that is off by one character shows up in the
    // comparison. Lower-case letters alone also match no identifier pattern, which keeps the
    // identifier list out of the output.
    for (int i = 0; i < 500; ++i) {
        five_hundred.push_back(static_cast<char>('a' + i % 26));
    }
    // Head and tail share what the marker leaves. For budget 100 that is 100 - 22 = 78: the head
    // gets 78 * 2 / 5 = 31, rounded down, and the tail the other 47. For 499 it is 477, split into
    // 190 and 287. At 22 or below nothing is left for either.
    const struct {
        std::string_view name;
        std::string content;
        std::size_t budget;
        std::size_t head;
        std::size_t tail;
    } rows[] = {
        {"budget 100 of 500", five_hundred, 100, 31, 47},
        {"budget under the marker", five_hundred, 10, 0, 0},
        {"budget 0", five_hundred, 0, 0, 0},
        {"budget exactly the marker", five_hundred, 22, 0, 0},
        {"budget one short of the length", five_hundred, 499, 190, 287},
    };
    for (const auto& row : rows) {
        const std::string out = prepare_source_text(row.content, row.budget);
        // Bytes and characters coincide in this content, so substr can use the character counts.
        // With a tail of 0 the start equals the size, which substr accepts and answers with an
        // empty string.
        const std::string expected = row.content.substr(0, row.head) + std::string(kMarker) +
                                     row.content.substr(row.content.size() - row.tail);
        EXPECT_EQ(out, expected) << row.name;
        // Below 22 the marker is still written whole, so the result is longer than the budget: 22
        // characters for budgets of 10 and 0.
        EXPECT_EQ(text::length_chars(out), std::max<std::size_t>(row.budget, 22)) << row.name;
    }
    // Content of exactly the budget's length is not over it and stays whole. By the same rule
    // empty content under budget 0 gets no marker.
    EXPECT_EQ(prepare_source_text(five_hundred, 500), five_hundred);
    EXPECT_EQ(prepare_source_text("", 0), "");

    // Characters, not bytes: a cut never splits one.
    std::string wide;
    // Each round adds one two-byte and one four-byte character, giving 120 characters in 360
    // bytes.
    for (int i = 0; i < 60; ++i) {
        wide += "\u00e9\U0001F600";
    }
    // Of 32 characters the marker takes 22. The other 10 split into 4 at the head and 6 at the
    // tail, that is two pairs and three pairs.
    const std::string cut = prepare_source_text(wide, 32);
    EXPECT_TRUE(text::is_valid_utf8(cut));
    EXPECT_EQ(cut, "\u00e9\U0001F600\u00e9\U0001F600" + std::string(kMarker) +
                       "\u00e9\U0001F600\u00e9\U0001F600\u00e9\U0001F600");
}

TEST(PrepareSourceText, IdentifierInTheOmittedMiddleIsListed) {
    // The id sits behind 200 filler characters, while budget 60 leaves 60 - 22 = 38, a head of 15
    // and a tail of 23. It can reach the output only because identifiers are collected before the
    // cut.
    const std::string content =
        std::string(200, 'x') + " incident: INC-0042 " + std::string(200, 'y');
    const std::string out = prepare_source_text(content, 60);
    // find returns the first occurrence, so this also shows that the id is absent from the
    // shortened content. The 2 skips the "- " of its list line.
    EXPECT_EQ(out.find("INC-0042"), out.find(kIdsHeader) + kIdsHeader.size() + 2);
    EXPECT_TRUE(out.ends_with("- INC-0042"));
}

TEST(ParseActionItems, Table) {
    // Only the two characters "- " are taken off an item, so a second space stays in " Call Bob",
    // while trailing blanks and carriage returns go. "ITEMS: none" ends parsing altogether: a
    // SUMMARY after it is not read, whereas one after a real list replaces the earlier summary.
    // The prompt's example lines are recognised in another case and with a final full stop.
    const struct {
        std::string_view name;
        std::string_view answer;
        ExtractedActionItems out;
    } rows[] = {
        {"summary and items",
         "SUMMARY: Pay it.\nITEMS:\n- Pay invoice\n-  Call Bob \nignored\n- x",
         {"Pay it.", {"Pay invoice", " Call Bob", "x"}}},
        {"items none stops everything", "SUMMARY: a\nITEMS: none\n- x\nSUMMARY: b", {"a", {}}},
        {"items NONE in any case", "ITEMS:   NoNe  \n- x", {"", {}}},
        {"items with other text still starts the list", "ITEMS: below\n- x", {"", {"x"}}},
        {"dashes before ITEMS are not items",
         "- early\nSUMMARY: s\nITEMS:\n- late",
         {"s", {"late"}}},
        {"a later summary replaces", "SUMMARY: a\nITEMS:\n- x\nSUMMARY: b", {"b", {"x"}}},
        {"prefixes are case-sensitive", "summary: a\nitems:\n- x", {"", {}}},
        {"a bare dash is no item", "ITEMS:\n-\n- \n-x", {"", {}}},
        {"carriage returns", "SUMMARY: s\r\nITEMS:\r\n- a\r\n", {"s", {"a"}}},
        {"the format's example lines handed back say nothing",
         "SUMMARY: A one-sentence summary of the message\nITEMS:\n- First action item\n"
         "- Second action item.\n- Pay invoice 2291",
         {"", {"Pay invoice 2291"}}},
        {"the example summary in another case, with its full stop",
         "SUMMARY: a one-sentence summary of the message.\nITEMS: none",
         {"", {}}},
        {"empty", "", {"", {}}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(parse_action_items_output(row.answer), row.out) << row.name;
    }
}

TEST(ParseActivity, Table) {
    // TYPE must equal a known kind once case is ignored: "Event" gives "event", but "event." falls
    // back to "task". A field with nothing but blanks after its label counts as absent, except the
    // title, which is an empty string.
    const struct {
        std::string_view name;
        std::string_view answer;
        ParsedActivity out;
    } rows[] = {
        {"event in any case",
         "TITLE: Lunch\nTYPE: Event\nDESCRIPTION: with Ana\nSTART: 2026-12-18T12:00\nEND: "
         "2026-12-18T13:00",
         {"Lunch", "event", "with Ana", "2026-12-18T12:00", "2026-12-18T13:00"}},
        {"reminder", "TYPE:REMINDER\nTITLE: x", {"x", "reminder", {}, {}, {}}},
        {"unknown type is a task", "TYPE: meeting", {"", "task", {}, {}, {}}},
        {"no type is a task", "TITLE: t", {"t", "task", {}, {}, {}}},
        {"empty values are absent", "DESCRIPTION:\nSTART:  \nEND:", {"", "task", {}, {}, {}}},
        {"the last occurrence wins",
         "TITLE: a\nTITLE: b\nTYPE: event\nTYPE: task",
         {"b", "task", {}, {}, {}}},
        {"field names are case-sensitive", "title: a\nType: event", {"", "task", {}, {}, {}}},
        {"type with extra words", "TYPE: event.", {"", "task", {}, {}, {}}},
        {"empty", "", {"", "task", {}, {}, {}}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(parse_activity_output(row.answer), row.out) << row.name;
    }
}

TEST(ParseCommitments, Table) {
    // Parsing starts right behind the first marker, so an item on the marker's own line counts and
    // a second "ITEMS:" line is just a line that is no item. No space is needed after the dash:
    // "-1" gives "1". Blank lines are skipped before looking for "none", and when it is found the
    // items after it are ignored.
    const struct {
        std::string_view name;
        std::string_view answer;
        Items out;
    } rows[] = {
        {"items",
         "Sure.\nITEMS:\n- Send the deck by Friday\n* Review PR\nnot an item\n-none\n- ",
         {"Send the deck by Friday", "Review PR"}},
        {"rest of the ITEMS line counts", "ITEMS: - first\n- second", {"first", "second"}},
        {"rest of the ITEMS line counts as a line", "ITEMS:\n- a\nITEMS:\n- b", {"a", "b"}},
        {"none found", "ITEMS: None found.\n- x", {}},
        {"none on the next line", "ITEMS:\n\n  none\n- x", {}},
        {"no ITEMS marker", "- a\n- b", {}},
        {"no limit",
         "ITEMS:\n-1\n-2\n-3\n-4\n-5\n-6\n-7\n-8",
         {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"the format's example lines handed back",
         "ITEMS:\n- First commitment\n- Second commitment\n- Send the contract",
         {"Send the contract"}},
        {"empty", "", {}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(parse_commitments_output(row.answer), row.out) << row.name;
    }
}

TEST(ParseTaskSteps, Table) {
    // Stricter than the commitments parser: a line needs a dash and then a space, so "-x", "* y"
    // and a dash with a tab are passed over. Entries that are empty or "none" do not use up one of
    // the six places, which is why a to f are returned and g is not.
    const struct {
        std::string_view name;
        std::string_view answer;
        Items out;
    } rows[] = {
        {"first six of eight",
         "ITEMS:\n- 1\n- 2\n- 3\n- 4\n- 5\n- 6\n- 7\n- 8",
         {"1", "2", "3", "4", "5", "6"}},
        {"only dash-space lines", "ITEMS:\n-x\n* y\n- z\n-\t w", {"z"}},
        {"none and empty skipped without counting",
         "ITEMS:\n- none\n-  \n- a\n- NONE\n- b\n- c\n- d\n- e\n- f\n- g",
         {"a", "b", "c", "d", "e", "f"}},
        {"before ITEMS ignored", "- pre\nITEMS:\n- post", {"post"}},
        {"no marker", "- a", {}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(parse_task_steps_output(row.answer), row.out) << row.name;
    }
}

TEST(LabeledValue, Table) {
    // The two empty results differ: "TITLE:" is the field with an empty value, while a line that
    // is not the field gives nullopt. The label must match in full, so "TITLES" is not TITLE, and
    // the value starts after the first colon, which leaves "a: b" intact.
    const struct {
        std::string_view line;
        std::string_view key;
        std::optional<std::string> value;
    } rows[] = {
        {"TITLE: Fix login", "TITLE", "Fix login"},
        {"**TITLE:** Fix login", "TITLE", "Fix login"},
        {"## Title: Fix login", "TITLE", "Fix login"},
        {"  _title_ :  `Fix login`  ", "TITLE", "Fix login"},
        {"TITLE:", "TITLE", ""},
        {"TITLE: a: b", "TITLE", "a: b"},
        {"TITLES: x", "TITLE", std::nullopt},
        {"TITLE x", "TITLE", std::nullopt},
        {"# ", "TITLE", std::nullopt},
        {"", "TITLE", std::nullopt},
        {"due_date: 2026-12-20", "DUE_DATE", "2026-12-20"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(labeled_value(row.line, row.key), row.value) << row.line;
    }
}

TEST(ParseEstimate, NumberAndUnit) {
    // Parts with their own units add up: "2h 30m" is 2 * 60 + 30 = 150. A range takes its upper
    // end, so "1-2 hours" is 120. The largest hour count that fits is 153722867280912930, which
    // makes 9223372036854775800 minutes. One hour more passes the int64 maximum of
    // 9223372036854775807 and gives nullopt instead of wrapping.
    const struct {
        std::string_view value;
        std::optional<std::int64_t> minutes;
    } rows[] = {
        {"45", 45},
        {"45 minutes", 45},
        {"about 30min", 30},
        {"1.5 hours", 90},
        {"1.5h", 90},
        {"2 HRS", 120},
        {"2h 30m", 150},
        {"1 hour 15 minutes", 75},
        {"1-2 hours", 120},
        {"30 \u2013 45 min", 45},
        {"1 to 2 hours", 120},
        {"2 days", 2880},
        {"0", 0},
        {"0.4", 0},
        {"10 mangoes", 10},
        {"about an hour", std::nullopt},
        {"", std::nullopt},
        {"1.", 1},
        {".5 hours", 300},
        {"99999999999999999999", std::nullopt},
        {"153722867280912931 hours", std::nullopt},
        {"9223372036854775807", 9223372036854775807},
        {"9223372036854775808", std::nullopt},
        {"153722867280912930 hours", 9223372036854775800},
        {"1e9 hours", 1},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(parse_estimate_minutes(row.value), row.minutes) << row.value;
    }
}

TEST(ParseActivityDetails, Fields) {
    const ExtractedActivityDetails out = parse_activity_details_output(
        "**TITLE:** Fix login ABC-1\n"
        "## Description: Users cannot sign in\n"
        "ESTIMATE: 1.5 hours\n"
        "DUE_DATE: 2026-12-20\n"
        "ITEMS:\n"
        "- Reproduce the bug (30m)\n"
        "* Patch the session code - 1h\n"
        "\u2022 Deploy: 15 min\n"
        "2) Email the vendor (15 min)\n"
        "3. Close ABC-1 [1 hour 30 minutes]\n"
        "random prose line\n"
        "- none\n"
        "- (10m)\n");
    EXPECT_EQ(out.title, "Fix login ABC-1");
    EXPECT_EQ(out.description, "Users cannot sign in");
    // The estimate comes from the ESTIMATE field alone. The durations in the items would add up to
    // 210 minutes, but they are dropped, not summed.
    EXPECT_EQ(out.estimated_minutes, 90);
    EXPECT_EQ(out.due_date, "2026-12-20");
    // Prose between items is skipped without ending the list. "- none" gives no item, and neither
    // does "- (10m)", because nothing remains once its tag is removed.
    EXPECT_THAT(out.items, ElementsAre("Reproduce the bug", "Patch the session code", "Deploy",
                                       "Email the vendor", "Close ABC-1"));
}

// The shape SmolLM2 360M answers in: labels on lines of their own, the values below them.
TEST(ParseActivityDetails, ValuesOnTheLinesBelowTheirLabels) {
    const ExtractedActivityDetails out = parse_activity_details_output(
        "Here is the task:\n"
        "TITLE:\n"
        "Revised budget for the spring conference\n"
        "Second title line\n"
        "DESCRIPTION:\n"
        "\n"
        "Update the budget for the new venue costs.\n"
        "Send it to Maria by Friday.\n"
        "ESTIMATE: 45\n"
        "stray prose\n"
        "ITEMS:\n"
        "- Update the budget\n"
        "DESCRIPTION: Kept as written\n"
        "not a continuation\n");
    // A title takes just one line from below its label, so the second line is ignored.
    EXPECT_EQ(out.title, "Revised budget for the spring conference");
    // The later DESCRIPTION has its value on the label's line. It replaces the text gathered
    // earlier, and the line below it is not appended.
    EXPECT_EQ(out.description, "Kept as written");
    EXPECT_EQ(out.estimated_minutes, 45);
    EXPECT_THAT(out.items, ElementsAre("Update the budget"));

    const ExtractedActivityDetails below = parse_activity_details_output(
        "TITLE: Budget\nDESCRIPTION:\nThe venue costs went\nup.\n- Update the budget\n2. Send it "
        "by Friday\nITEMS:\n- a\n");
    EXPECT_EQ(below.title, "Budget");
    // Lines below an empty DESCRIPTION are joined into one text, with list marks removed. A list
    // line starts a new sentence: a full stop is added after "budget", but not after "up.", which
    // already has one.
    EXPECT_EQ(below.description, "The venue costs went up. Update the budget. Send it by Friday");
    // List lines that stand before ITEMS went into the description and must not turn up here as
    // well.
    EXPECT_THAT(below.items, ElementsAre("a"));
}

TEST(ParseActivityDetails, Table) {
    // An ESTIMATE line closes the list, so "- b" after it is lost, while an unknown label such as
    // NOTE leaves it open. For numbered lines the text before the first dot is tried as a number,
    // then the text before the parenthesis: "1) a. b" fails on "1) a", passes on "1" and gives "a.
    // b". "1.5 c" is no item, as no space follows the dot.
    const struct {
        std::string_view name;
        std::string_view answer;
        std::int64_t minutes;
        std::optional<std::string> due;
        Items items;
    } rows[] = {
        {"defaults", "", 60, {}, {}},
        {"estimate without digits keeps 60", "ESTIMATE: about an hour", 60, {}, {}},
        {"bare digits are minutes", "ESTIMATE: 25", 25, {}, {}},
        {"empty due date is absent", "DUE_DATE:", 60, {}, {}},
        {"a field ends the list", "ITEMS:\n- a\nESTIMATE: 5\n- b", 5, {}, {"a"}},
        {"ITEMS with a value still starts the list", "ITEMS: see below\n- a", 60, {}, {"a"}},
        {"lines before ITEMS are no items", "- a\nITEMS:\n- b", 60, {}, {"b"}},
        {"numbered shapes need digits only before the separator",
         "ITEMS:\n12. a\nx1. b\n1.5 c\n3) d\n) e\n. f",
         60,
         {},
         {"a", "d"}},
        {"paren when the text before the dot is no number", "ITEMS:\n1) a. b", 60, {}, {"a. b"}},
        {"first dot when not a number, then paren", "ITEMS:\nv2. x\n4) y. z", 60, {}, {"y. z"}},
        {"unrelated fields do not end the list", "ITEMS:\n- a\nNOTE: x\n- b", 60, {}, {"a", "b"}},
        {"due date later wins", "DUE_DATE: a\nDUE_DATE: b", 60, "b", {}},
    };
    for (const auto& row : rows) {
        const ExtractedActivityDetails out = parse_activity_details_output(row.answer);
        EXPECT_EQ(out.estimated_minutes, row.minutes) << row.name;
        EXPECT_EQ(out.due_date, row.due) << row.name;
        EXPECT_EQ(out.items, row.items) << row.name;
    }
}

TEST(ParseActivityDetails, DurationTagsAreStripped) {
    // In brackets a bare number is enough, so "(45)" goes. After a dash or colon a time unit
    // decides: " - 20 mins" is removed, but "- 3 files" and the clock time 10:30 stay. Digits
    // outside ASCII count in a tag too, and removing a tag from the middle leaves a single space,
    // as in "Email Ana".
    const struct {
        std::string_view line;
        std::string item;
    } rows[] = {
        {"- Write tests (2 hours)", "Write tests"},
        {"- Write tests [1.5h]", "Write tests"},
        {"- Write tests (1h 30m)", "Write tests"},
        {"- Write tests (45)", "Write tests"},
        {"- Write tests - 20 mins", "Write tests"},
        {"- Write tests: 3 days", "Write tests"},
        {"- Call at 10:30", "Call at 10:30"},
        {"- Review v2 - 3 files", "Review v2 - 3 files"},
        {"- Check  (\u0663 min)", "Check"},
        {"- Email (5m) Ana (10m)", "Email Ana"},
    };
    for (const auto& row : rows) {
        const std::string answer = "ITEMS:\n" + std::string(row.line);
        EXPECT_THAT(parse_activity_details_output(answer).items, ElementsAre(row.item)) << row.line;
    }
}

// Model output is untrusted: none of these may crash, hang or throw.
TEST(Parsers, HostileInput) {
    // The first entry passes its length of 13 because building a string from the literal alone
    // would stop at the first NUL byte and leave it empty. The second holds broken UTF-8: stray
    // bytes, a sequence cut short and an encoded surrogate. The long runs of one character aim at
    // scans that would take quadratic time or recurse deeply.
    std::vector<std::string> inputs = {
        std::string("\0\0ITEMS:\0- a\0", 13),
        "\xff\xfe\xc0\x80 TITLE: \xe2\x82\nITEMS:\n- \xed\xa0\x80\n",
        std::string(100000, '\n'),
        std::string(100000, '-'),
        "ITEMS:" + std::string(50000, ':'),
        "ESTIMATE: " + std::string(5000, '9') + "." + std::string(5000, '9') + " hours",
        "ITEMS:\n- " + std::string(20000, '(') + "1 h" + std::string(20000, ')'),
        "TICKET: " + std::string(30000, 'a'),
        "ITEMS:\n" + std::string(10000, '#') + ":",
    };
    std::string many;
    for (int i = 0; i < 5000; ++i) {
        // Repeated 5000 times, this reopens the list and replaces the summary over and over, and
        // offers far more steps than the limit of six.
        many += "ITEMS:\n- x\nSUMMARY: y\n1. z (5m)\n";
    }
    inputs.push_back(many);
    for (const std::string& in : inputs) {
        (void)parse_action_items_output(in);
        (void)parse_activity_output(in);
        (void)parse_commitments_output(in);
        EXPECT_LE(parse_task_steps_output(in).size(), 6u);
        const ExtractedActivityDetails d = parse_activity_details_output(in);
        EXPECT_GE(d.estimated_minutes, 0);
        const std::string prepared = prepare_source_text(in, 100);
        // The budget covers the content and the marker, not the identifier list, so only the text
        // before the header is measured. If there is no header, find gives npos and substr returns
        // the whole output.
        EXPECT_LE(corvanta_base::text::length_chars(prepared.substr(0, prepared.find(kIdsHeader))),
                  100u);
    }
    // A number of 5000 digits does not fit in the minutes, so the estimate is treated as missing
    // and the default of 60 stays.
    EXPECT_EQ(parse_activity_details_output("ESTIMATE: " + std::string(5000, '9') + "." +
                                            std::string(5000, '9') + " hours")
                  .estimated_minutes,
              60);
}

}  // namespace
}  // namespace corvanta_core::ai
