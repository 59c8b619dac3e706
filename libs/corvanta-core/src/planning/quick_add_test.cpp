/*
 * Feeds quick-capture lines to quick_add_parse and compares what comes back with a written record,
 * so that a wrong title, a stray tag or a missing end shows up the same way. Tables of input and
 * expected record go through expect_cases, while the limits of the calendar are checked field by
 * field. Expected instants come from local(), which applies the same +02:00 the parser is given,
 * and expected repeats from rule(), which runs the production rule reader. The tables share one
 * fixed clock, which gives a phrase such as "tomorrow" a single right answer.
 */
#include "planning/quick_add.hpp"

#include "planning/calendar.hpp"
#include "planning/recurrence.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace corvanta_core {

// GoogleTest finds this overload by argument-dependent lookup, so it has to stand in the namespace
// of QuickAddResult and not in the anonymous one below. The printed rule leaves out
// dropped_components, so a difference there does not show in this text.
void PrintTo(const QuickAddResult& r, std::ostream* os) {
    // An empty optional prints as "-", which keeps "no start" apart from a start of 0, the first
    // instant of 1970.
    auto opt = [](const auto& v) { return v ? std::to_string(*v) : std::string("-"); };
    *os << "{title '" << r.title << "', " << r.intent << ", start " << opt(r.start_epoch_ms)
        << ", end " << opt(r.end_epoch_ms) << ", location '" << r.location.value_or("-")
        << "', link '" << r.conference_url.value_or("-") << "', rule '"
        << (r.recurrence
                ? planning::recurrence_rule_to_string(planning::planning_recurrence(*r.recurrence))
                : "-")
        << "', text '" << r.recurrence_rule.value_or("-") << "', tags [";
    // Entries end in ";" instead of being joined, so an empty list prints as [] and a repeated tag
    // stays visible: "#Work #work notes" gives [work;work;].
    for (const auto& t : r.tags) {
        *os << t << ";";
    }
    *os << "], attendees [";
    for (const auto& a : r.attendees) {
        *os << a << ";";
    }
    *os << "], explicit " << r.has_explicit_time << ", assist " << r.needs_ai_assist << "}";
}

namespace planning {
namespace {

// East of UTC, local midnight on 11 June is 22:00 UTC on 10 June. An offset added where it has to
// be subtracted would put an instant four hours out and fail the cases.
constexpr std::int32_t kQuickAddOffset = 2 * 3600;

// Unix milliseconds of a wall time at +02:00.
std::int64_t local(int y, int mo, int d, int h = 0, int mi = 0) {
    // For 10:00 the seconds are 10 * 3600 - 7200 = 28800, which is 08:00 UTC. The day is
    // dereferenced without a check, so the date passed in must exist.
    return *detail::civil_day(y, mo, d) * detail::kMsPerDay +
           (std::int64_t{h} * 3600 + mi * 60 - kQuickAddOffset) * 1000;
}

// Wednesday 11 June 2025, 10:00 local.
const std::int64_t kNow = local(2025, 6, 11, 10);

// Builds the expected repeat from rule text. A part the reader cannot hold is no error:
// "FREQ=MONTHLY;BYDAY=2TU" comes back as a plain monthly rule with BYDAY named in
// dropped_components, which is why the cases with a position in the month also spell out
// recurrence_rule.
std::optional<corvanta_core::RecurrenceComponents> rule(std::string_view text) {
    auto parsed = parse_recurrence_rule(text);
    // A misspelt rule in a table turns into "no repeat expected" here, so the case fails later, in
    // the comparison, and not at this point.
    if (!parsed) {
        return std::nullopt;
    }
    return public_recurrence(std::move(*parsed));
}

// Fields that a case leaves out keep the record's defaults and go into the same comparison, so
// leaving out a start is itself an expectation that none was read.
struct QuickAddCase {
    std::string input;
    QuickAddResult expected;
};

// A rule the components hold whole has their printed form as its text.
template <std::size_t N>
void expect_cases(const QuickAddCase (&cases)[N]) {
    for (const auto& c : cases) {
        // The table is const, so the rule text is filled in on a copy.
        QuickAddResult expected = c.expected;
        // A text given by the case wins. Without the second test a "2TU" case would have its text
        // replaced by the printed components, "FREQ=MONTHLY", which lack the position.
        if (expected.recurrence && !expected.recurrence_rule) {
            expected.recurrence_rule =
                recurrence_rule_to_string(planning_recurrence(*expected.recurrence));
        }
        // EXPECT and not ASSERT, so that one failing line does not hide those after it. The input
        // is streamed because all cases fail at this same source line.
        EXPECT_EQ(quick_add_parse(c.input, kNow, kQuickAddOffset), expected) << c.input;
    }
}

TEST(QuickAdd, ReadsLines) {
    // In a range, one am or pm serves both ends where their order allows it: "9:30-9:45am" is all
    // morning, "12-1pm" starts at noon, and "11-1pm" starts at 11:00 because 23:00 would come
    // after 13:00. A mark on the start alone puts the end after it, so "10am to 2" ends at 14:00.
    // "9-10" has no mark and "11pm-1am" would end before it starts, so both stay in the title. A
    // time without a date goes on today even when it has passed: 9:30 lands on 11 June though the
    // clock stands at 10:00.
    const QuickAddCase cases[] = {
        {"Standup every weekday 9:30-9:45am",
         {.title = "Standup",
          .intent = "event",
          .start_epoch_ms = local(2025, 6, 11, 9, 30),
          .end_epoch_ms = local(2025, 6, 11, 9, 45),
          .recurrence = rule("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"),
          .has_explicit_time = true}},
        {"Standup every weekday 9:30-9:45am #team",
         {.title = "Standup",
          .intent = "event",
          .start_epoch_ms = local(2025, 6, 11, 9, 30),
          .end_epoch_ms = local(2025, 6, 11, 9, 45),
          .recurrence = rule("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"),
          .tags = {"team"},
          .has_explicit_time = true}},
        {"pay rent every month",
         {.title = "pay rent", .intent = "event", .recurrence = rule("FREQ=MONTHLY")}},
        {"renew insurance yearly",
         {.title = "renew insurance", .intent = "event", .recurrence = rule("FREQ=YEARLY")}},
        // Clock times as people write them.
        {"call Bob at 10 am",
         {.title = "call Bob",
          .intent = "event",
          .start_epoch_ms = local(2025, 6, 11, 10),
          .has_explicit_time = true}},
        {"call Bob at 5 PM",
         {.title = "call Bob",
          .intent = "event",
          .start_epoch_ms = local(2025, 6, 11, 17),
          .has_explicit_time = true}},
        {"call Bob at 9.30",
         {.title = "call Bob",
          .intent = "event",
          .start_epoch_ms = local(2025, 6, 11, 9, 30),
          .has_explicit_time = true}},
        {"lunch at noon",
         {.title = "lunch",
          .intent = "event",
          .start_epoch_ms = local(2025, 6, 11, 12),
          .has_explicit_time = true}},
        {"call Bob tomorrow at 9.30 pm",
         {.title = "call Bob",
          .intent = "event",
          .start_epoch_ms = local(2025, 6, 12, 21, 30),
          .has_explicit_time = true}},
        // A calendar date: the next one from today, or in the year written.
        {"dentist March 5 at 3pm",
         {.title = "dentist",
          .intent = "event",
          .start_epoch_ms = local(2026, 3, 5, 15),
          .has_explicit_time = true}},
        {"dentist 5th March 2027 at 3pm",
         {.title = "dentist",
          .intent = "event",
          .start_epoch_ms = local(2027, 3, 5, 15),
          .has_explicit_time = true}},
        {"call Bob Jun 11", {.title = "call Bob", .start_epoch_ms = local(2025, 6, 11)}},
        {"call Bob February 30", {.title = "call Bob February 30"}},
        {"pay rent every 2 months",
         {.title = "pay rent", .intent = "event", .recurrence = rule("FREQ=MONTHLY;INTERVAL=2")}},
        {"todo pay rent every 2 months",
         {.title = "pay rent", .recurrence = rule("FREQ=MONTHLY;INTERVAL=2")}},
        {"gym every other monday and wed",
         {.title = "gym",
          .intent = "event",
          .recurrence = rule("FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE")}},
        {"review every Other week",
         {.title = "review", .intent = "event", .recurrence = rule("FREQ=WEEKLY;INTERVAL=2")}},
        {"water plants daily",
         {.title = "water plants", .intent = "event", .recurrence = rule("FREQ=DAILY")}},
        {"every 99999999999 days stretch",
         {.title = "stretch", .intent = "event", .recurrence = rule("FREQ=DAILY")}},
        // A weekday glued to a letter outside ASCII is no word of its own.
        {"\u00e4daily notes", {.title = "\u00e4daily notes"}},
        {"call mom tomorrow at 5pm",
         {.title = "call mom",
          .intent = "event",
          .start_epoch_ms = local(2025, 6, 12, 17),
          .has_explicit_time = true}},
        {"call mom 5pm tomorrow",
         {.title = "call mom tomorrow",
          .intent = "event",
          .start_epoch_ms = local(2025, 6, 11, 17),
          .has_explicit_time = true}},
        {"dentist friday", {.title = "dentist", .start_epoch_ms = local(2025, 6, 13)}},
        {"review next wednesday", {.title = "review", .start_epoch_ms = local(2025, 6, 18)}},
        {"review this wednesday", {.title = "review", .start_epoch_ms = local(2025, 6, 11)}},
        {"renew passport in 2 months",
         {.title = "renew passport", .start_epoch_ms = local(2025, 8, 11)}},
        {"file taxes in -1 weeks", {.title = "file taxes", .start_epoch_ms = local(2025, 6, 4)}},
        {"tidy up yesterday", {.title = "tidy up", .start_epoch_ms = local(2025, 6, 10)}},
        {"lunch 12-1pm",
         {.title = "lunch",
          .intent = "event",
          .start_epoch_ms = local(2025, 6, 11, 12),
          .end_epoch_ms = local(2025, 6, 11, 13),
          .has_explicit_time = true}},
        {"lunch 11-1pm",
         {.title = "lunch",
          .intent = "event",
          .start_epoch_ms = local(2025, 6, 11, 11),
          .end_epoch_ms = local(2025, 6, 11, 13),
          .has_explicit_time = true}},
        {"call 10am to 2 friday",
         {.title = "call",
          .intent = "event",
          .start_epoch_ms = local(2025, 6, 13, 10),
          .end_epoch_ms = local(2025, 6, 13, 14),
          .has_explicit_time = true}},
        {"shift 9-10", {.title = "shift 9-10"}},
        {"party 11pm-1am", {.title = "party 11pm-1am"}},
        {"focus block 14:00-15:30",
         {.title = "focus block",
          .intent = "event",
          .start_epoch_ms = local(2025, 6, 11, 14),
          .end_epoch_ms = local(2025, 6, 11, 15, 30),
          .has_explicit_time = true}},
        {"deep work tomorrow 9am for 1h 30m",
         {.title = "deep work",
          .intent = "event",
          .start_epoch_ms = local(2025, 6, 12, 9),
          .end_epoch_ms = local(2025, 6, 12, 10, 30),
          .has_explicit_time = true}},
        {"task write report friday at noon for 45 minutes",
         {.title = "write report",
          .start_epoch_ms = local(2025, 6, 13, 12),
          .end_epoch_ms = local(2025, 6, 13, 12, 45),
          .has_explicit_time = true}},
        {"nap for 0m", {.title = "nap for 0m"}},
        {"coffee at Blue Bottle tomorrow",
         {.title = "coffee", .start_epoch_ms = local(2025, 6, 12), .location = "Blue Bottle"}},
        {"lunch @Cafe Rouge, friday",
         {.title = "lunch", .start_epoch_ms = local(2025, 6, 13), .location = "Cafe Rouge"}},
        {"meet @home tomorrow", {.title = "meet", .location = "home tomorrow"}},
        {"call Bob tomorrow at 9",
         {.title = "call Bob", .start_epoch_ms = local(2025, 6, 12), .location = "9"}},
        {"sync with Dana, Lee and the others", {.title = "sync", .attendees = {"Dana", "Lee"}}},
        {"bake with sugar", {.title = "bake with sugar"}},
        {"review with dana@example.com", {.title = "review", .attendees = {"dana@example.com"}}},
        {"send notes to Lee@Example.com and lee@example.COM",
         {.title = "send notes to and", .attendees = {"Lee@Example.com"}}},
        // No address is read out of the middle of a word.
        {"ping j\u00fcrgen@example.de", {.title = "ping j\u00fcrgen@example.de"}},
        {"Join https://meet.google.com/abc-defg-hij.",
         {.title = "Join",
          .intent = "event",
          .conference_url = "https://meet.google.com/abc-defg-hij"}},
        {"read https://example.com/page#section",
         {.title = "read https://example.com/page", .tags = {"section"}}},
        {"dinner tonight", {.title = "dinner", .intent = "event", .has_explicit_time = true}},
        {"plan offsite sometime next quarter",
         {.title = "plan offsite sometime next quarter", .needs_ai_assist = true}},
        {"clean garage next weekend",
         {.title = "clean garage next weekend", .needs_ai_assist = true}},
        {"   ", {.title = ""}},
        {"#Work #work notes", {.title = "notes", .tags = {"work", "work"}}},
        {"meeting budget review", {.title = "budget review", .intent = "event"}},
        {"drop off parcel by", {.title = "drop off parcel"}},
        // A time that is no time is kept in the title, never taken for a place or dropped.
        {"call Bob at 25:99", {.title = "call Bob at 25:99"}},
        {"call Bob at 99pm", {.title = "call Bob at 99pm"}},
        {"call Bob at 7:5", {.title = "call Bob at 7:5"}},
        {"call Bob tomorrow at 25:99",
         {.title = "call Bob at 25:99", .start_epoch_ms = local(2025, 6, 12)}},
        {"call Bob at 25:99 at Cafe Blue", {.title = "call Bob at 25:99", .location = "Cafe Blue"}},
    };
    // Word order matters to some expectations: "tomorrow at 5pm" is read whole, but in "5pm
    // tomorrow" the day stays in the title and the time lands on today. A date without a year
    // takes the next such day, today included: "Jun 11" is 11 June 2025, while "March 5" has
    // passed and becomes 2026. Seen from Wednesday, "this wednesday" is today and "next wednesday"
    // the 18th. A repeat number too large to read, 99999999999, is cut out with its phrase and
    // leaves a plain daily rule.
    expect_cases(cases);
}

// Dates, times and repeats are read whole or left whole: a phrase the parser does not read
// stays in the title, and no time is put on today in place of a date it could not read.
TEST(QuickAdd, ReadsPhrasesWhole) {
    // A weekday with its position in the month yields a start even without a time, at local
    // midnight: "first monday of each month" starts on 7 July, since 2 June has passed. A weekly
    // rule gets its start from a time, on its first listed day: Monday and Thursday at 7am, seen
    // from Wednesday, begin on Thursday 12 June, whereas "every other friday" alone has no start.
    const QuickAddCase cases[] = {
        // The second Tuesday of June has passed: the series starts on the one of July.
        {"Reading group on the second Tuesday of every month at 6pm",
         {.title = "Reading group",
          .intent = "event",
          .start_epoch_ms = local(2025, 7, 8, 18),
          .recurrence = rule("FREQ=MONTHLY;BYDAY=2TU"),
          .recurrence_rule = "FREQ=MONTHLY;BYDAY=2TU",
          .has_explicit_time = true}},
        {"Book club first monday of each month",
         {.title = "Book club",
          .intent = "event",
          .start_epoch_ms = local(2025, 7, 7),
          .recurrence = rule("FREQ=MONTHLY;BYDAY=1MO"),
          .recurrence_rule = "FREQ=MONTHLY;BYDAY=1MO"}},
        {"Team lunch last friday of every month at noon",
         {.title = "Team lunch",
          .intent = "event",
          .start_epoch_ms = local(2025, 6, 27, 12),
          .recurrence = rule("FREQ=MONTHLY;BYDAY=-1FR"),
          .recurrence_rule = "FREQ=MONTHLY;BYDAY=-1FR",
          .has_explicit_time = true}},
        {"sync every month on the 2nd tue",
         {.title = "sync",
          .intent = "event",
          .start_epoch_ms = local(2025, 7, 8),
          .recurrence = rule("FREQ=MONTHLY;BYDAY=2TU"),
          .recurrence_rule = "FREQ=MONTHLY;BYDAY=2TU"}},
        // "the month" says no repeat, and which month is not said: nothing is read.
        {"Team lunch last friday of the month", {.title = "Team lunch last friday of the month"}},
        {"Team lunch last friday of the month at noon",
         {.title = "Team lunch last friday of the month at noon"}},
        {"call Bob about last friday", {.title = "call Bob about last friday"}},
        {"pay rent on the 1st of every month", {.title = "pay rent on the 1st of every month"}},
        {"pay rent every month on the 15th", {.title = "pay rent every month on the 15th"}},
        {"renew lease yearly on 5 March",
         {.title = "renew lease",
          .intent = "event",
          .start_epoch_ms = local(2026, 3, 5),
          .recurrence = rule("FREQ=YEARLY")}},
        // Every other one is every second week; a time goes to the first day of the rule.
        {"Payroll every other friday",
         {.title = "Payroll",
          .intent = "event",
          .recurrence = rule("FREQ=WEEKLY;INTERVAL=2;BYDAY=FR")}},
        {"Payroll every other friday at 5pm",
         {.title = "Payroll",
          .intent = "event",
          .start_epoch_ms = local(2025, 6, 13, 17),
          .recurrence = rule("FREQ=WEEKLY;INTERVAL=2;BYDAY=FR"),
          .has_explicit_time = true}},
        {"Standup every 2 weeks on tue",
         {.title = "Standup",
          .intent = "event",
          .recurrence = rule("FREQ=WEEKLY;INTERVAL=2;BYDAY=TU")}},
        {"Swim weekly on mon and thu at 7am",
         {.title = "Swim",
          .intent = "event",
          .start_epoch_ms = local(2025, 6, 12, 7),
          .recurrence = rule("FREQ=WEEKLY;BYDAY=MO,TH"),
          .has_explicit_time = true}},
        // ISO dates, with a time, a range or none.
        {"review 2027-02-10 14:00",
         {.title = "review",
          .intent = "event",
          .start_epoch_ms = local(2027, 2, 10, 14),
          .has_explicit_time = true}},
        {"release 2027-02-10", {.title = "release", .start_epoch_ms = local(2027, 2, 10)}},
        {"meet at 2027-02-10 14:00",
         {.title = "meet",
          .intent = "event",
          .start_epoch_ms = local(2027, 2, 10, 14),
          .has_explicit_time = true}},
        {"standup 2027-02-10 9:30-9:45am",
         {.title = "standup",
          .intent = "event",
          .start_epoch_ms = local(2027, 2, 10, 9, 30),
          .end_epoch_ms = local(2027, 2, 10, 9, 45),
          .has_explicit_time = true}},
        {"dentist 10 Feb 2027 3pm",
         {.title = "dentist",
          .intent = "event",
          .start_epoch_ms = local(2027, 2, 10, 15),
          .has_explicit_time = true}},
        // A date that is not read (no such day, or day and month in an order not said) keeps
        // its time with it in the title: nothing lands on today.
        {"review 2027-02-30 14:00", {.title = "review 2027-02-30 14:00"}},
        {"call 02/10 at 9am", {.title = "call 02/10 at 9am"}},
        {"call 02/10 at noon", {.title = "call 02/10 at noon"}},
        {"call 02/10 2-3pm", {.title = "call 02/10 2-3pm"}},
        {"call Bob February 30 at 3pm", {.title = "call Bob February 30 at 3pm"}},
        // Numbers that are no dates.
        {"meet the 3 of us", {.title = "meet the 3 of us"}},
        {"ship version 2.10", {.title = "ship version 2.10"}},
        {"ship version 2.10 at 3pm",
         {.title = "ship version 2.10",
          .intent = "event",
          .start_epoch_ms = local(2025, 6, 11, 15),
          .has_explicit_time = true}},
    };
    // Whether a number counts as an unread date decides where the time goes. "02/10" could be read
    // in two orders, so "at 9am" stays beside it and no start is set. "2.10" in "ship version 2.10
    // at 3pm" is not taken for a date at all, so 3pm is read and lands on today at 15:00.
    // "2027-02-30" has the shape of a date but names no day, and it holds back its time just as
    // "02/10" does.
    expect_cases(cases);
}

// These inputs need a clock or an offset other than the tables use, or are checked on a few
// fields.
TEST(QuickAdd, CalendarEdges) {
    // A "now" the calendar cannot hold reads no dates or times, and the rest still runs.
    const auto far = quick_add_parse("call mom tomorrow at 5pm #x", std::int64_t{1} << 62, 0);
    // 2^62 milliseconds is about 146 million years after 1970. Neither "tomorrow" nor "5pm" can be
    // placed from there, so both stay, while finding the tag needs no clock and "#x" is still cut
    // out.
    EXPECT_EQ(far.title, "call mom tomorrow at 5pm");
    EXPECT_FALSE(far.start_epoch_ms.has_value());
    EXPECT_EQ(far.tags, std::vector<std::string>{"x"});
    // A date sum beyond the calendar gives no date; the words stay in the title.
    const auto huge = quick_add_parse("trip in 99999 years", kNow, kQuickAddOffset);
    // The number itself can be read here; it is the resulting year, 102024, that has no place in
    // the calendar.
    EXPECT_EQ(huge.title, "trip in 99999 years");
    EXPECT_FALSE(huge.start_epoch_ms.has_value());
    // A fixed offset holds for every date, whatever lies between.
    const auto west = quick_add_parse("call at 9am", kNow, -5 * 3600);
    // kNow is 08:00 UTC, so at -05:00 it is 03:00 on the same 11 June and the day does not change.
    // 09:00 there is 14:00 UTC, hence 9 + 5 hours after the start of the UTC day.
    EXPECT_EQ(west.start_epoch_ms, *detail::civil_day(2025, 6, 11) * detail::kMsPerDay +
                                       (9 + 5) * std::int64_t{3'600'000});
}

}  // namespace
}  // namespace planning
}  // namespace corvanta_core
