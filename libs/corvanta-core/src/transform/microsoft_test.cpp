/*
 * Pins what three Microsoft Graph transforms return, row by row: reminders and attendees in the
 * first table, recurrence patterns in the second. A row names the transform and gives its input
 * and its expected result, both as JSON text, so an expected text value carries its own quotes
 * inside the raw string. Both tests only build their table and hand it to the shared check_rows,
 * so a new case is one more row. Many rows hold malformed input, because the fallback for a wrong
 * shape is part of the contract.
 */
#include <gtest/gtest.h>

#include "transform/transform_testutil.hpp"

namespace {

using corvanta_core::transform::testutil::check_rows;
using corvanta_core::transform::testutil::Row;

// A reminder needs an integer that fits a signed 64-bit value: 15 and -5 are wrapped, while 15.0,
// the text "15" and 18446744073709551615 give null. Attendees fall back to an empty list instead,
// and one element that is not an object empties the whole list, as the row with the stray 5 shows.
TEST(MicrosoftTransforms, RemindersAndAttendees) {
    // The long attendee row mixes the edge cases. Names match by exact case, so
    // "tentativelyAccepted" gives "tentative" but "TentativelyAccepted" gives "needs_action". An
    // address object without an address gives an empty email, a null address stays null, and an
    // emailAddress that is a plain text gives no email member. The type "resource" counts as
    // required, and a type or response that is not a text leaves its member out.
    const Row rows[] = {
        {"wrap_minutes_reminder", "15", R"([{"method":"popup","minutes_before":15}])"},
        {"wrap_minutes_reminder", "-5", R"([{"method":"popup","minutes_before":-5}])"},
        {"wrap_minutes_reminder", "15.0", "null"},
        {"wrap_minutes_reminder", R"("15")", "null"},
        {"wrap_minutes_reminder", "null", "null"},
        {"wrap_minutes_reminder", "18446744073709551615", "null"},
        {"normalize_graph_attendees", "[]", "[]"},
        {"normalize_graph_attendees", R"([{"type":"required"},5])", "[]"},
        {"normalize_graph_attendees", R"({"type":"required"})", "[]"},
        {"normalize_graph_attendees",
         R"([{"emailAddress":{"name":"A"},"status":{"response":"tentativelyAccepted"},"type":"resource"},
             {"emailAddress":{"address":"b@x","name":"B"},"status":{"response":"TentativelyAccepted"},"type":"optional"},
             {"status":{"response":"none"}},
             {"emailAddress":"c@x","status":{"response":5},"type":5},
             {"emailAddress":{"address":null},"status":"accepted","type":"required"}])",
         R"([{"email":"","name":"A","role":"required","status":"tentative"},
             {"email":"b@x","name":"B","role":"optional","status":"needs_action"},
             {"status":"needs_action"},
             {},
             {"email":null,"role":"required"}])"},
    };
    check_rows(rows);
}

// The expected rules also fix the order of the parts: FREQ, then the BY parts, INTERVAL, WKST and
// last UNTIL or COUNT. The result is null when the range is missing, the pattern is not an object,
// or its type is unknown or not a text; an empty range object is enough to get a rule.
TEST(MicrosoftTransforms, RecurrenceRules) {
    // A bad detail drops its own part and keeps the rest of the rule. Day names are lower case, so
    // "Monday" adds no BYDAY, and one number among the days drops BYDAY as a whole, while repeated
    // days are kept as FR,FR,SU. An interval of 1, 0 or 2.0 adds no INTERVAL. An end date must
    // exist in the calendar, so 2025-02-30 leaves the rule without UNTIL.
    const Row rows[] = {
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"weekly","interval":2,"daysOfWeek":["monday","wednesday"],"firstDayOfWeek":"sunday"},
             "range":{"type":"endDate","startDate":"2024-01-01","endDate":"2024-12-31"}})",
         R"("FREQ=WEEKLY;BYDAY=MO,WE;INTERVAL=2;WKST=SU;UNTIL=20241231")"},
        // The week start travels with weekly patterns; a name Graph does not write is left out.
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"weekly","interval":2,"daysOfWeek":["tuesday"],"firstDayOfWeek":"monday"},
             "range":{"type":"numbered","numberOfOccurrences":6}})",
         R"("FREQ=WEEKLY;BYDAY=TU;INTERVAL=2;WKST=MO;COUNT=6")"},
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"weekly","daysOfWeek":["tuesday"],"firstDayOfWeek":"Monday"},"range":{}})",
         R"("FREQ=WEEKLY;BYDAY=TU")"},
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"weekly","daysOfWeek":["tuesday"],"firstDayOfWeek":1},"range":{}})",
         R"("FREQ=WEEKLY;BYDAY=TU")"},
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"relativeMonthly","interval":1,"daysOfWeek":["friday"],"index":"last"},
             "range":{"type":"numbered","numberOfOccurrences":10}})",
         R"("FREQ=MONTHLY;BYDAY=FR;BYSETPOS=-1;COUNT=10")"},
        {"build_rrule_from_pattern", R"({"pattern":{"type":"daily","interval":1}})", "null"},
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"daily","interval":1},"range":{"type":"noEnd"}})",
         R"("FREQ=DAILY")"},
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"weekly","daysOfWeek":["Monday"]},"range":{}})", R"("FREQ=WEEKLY")"},
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"weekly","daysOfWeek":["monday",3]},"range":{}})",
         R"("FREQ=WEEKLY")"},
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"weekly","daysOfWeek":["friday","friday","sunday"]},"range":{}})",
         R"("FREQ=WEEKLY;BYDAY=FR,FR,SU")"},
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"relativeMonthly","index":"first"},"range":{}})",
         R"("FREQ=MONTHLY")"},
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"relativeMonthly","index":"first","daysOfWeek":["tuesday"]},"range":{}})",
         R"("FREQ=MONTHLY;BYDAY=TU;BYSETPOS=1")"},
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"relativeMonthly","index":"Second","daysOfWeek":["Tuesday"]},"range":{}})",
         R"("FREQ=MONTHLY;BYSETPOS=1")"},
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"relativeMonthly","index":1,"daysOfWeek":["tuesday"]},"range":{}})",
         R"("FREQ=MONTHLY")"},
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"absoluteMonthly","dayOfMonth":-1,"interval":3},"range":{}})",
         R"("FREQ=MONTHLY;BYMONTHDAY=-1;INTERVAL=3")"},
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"absoluteMonthly","dayOfMonth":15.0},"range":{}})",
         R"("FREQ=MONTHLY")"},
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"absoluteYearly","dayOfMonth":4,"month":7},"range":{}})",
         R"("FREQ=YEARLY;BYMONTHDAY=4;BYMONTH=7")"},
        // The fourth Thursday of November stays that, not every day of November.
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"relativeYearly","month":11,"daysOfWeek":["thursday"],"index":"fourth"},"range":{}})",
         R"("FREQ=YEARLY;BYDAY=TH;BYSETPOS=4;BYMONTH=11")"},
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"relativeYearly","month":11},"range":{}})",
         R"("FREQ=YEARLY;BYMONTH=11")"},
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"daily","interval":0},"range":{"type":"endDate","endDate":"2025-01-09"}})",
         R"("FREQ=DAILY;UNTIL=20250109")"},
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"daily","interval":2.0},"range":{"type":"numbered","numberOfOccurrences":0}})",
         R"("FREQ=DAILY;COUNT=0")"},
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"daily"},"range":{"type":"numbered","numberOfOccurrences":-2}})",
         R"("FREQ=DAILY;COUNT=-2")"},
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"daily"},"range":{"type":"numbered","numberOfOccurrences":"3"}})",
         R"("FREQ=DAILY")"},
        // Only a date reaches UNTIL: other text could smuggle rule parts in.
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"daily"},"range":{"type":"endDate","endDate":"2025-01-09;BYDAY=MO"}})",
         R"("FREQ=DAILY")"},
        {"build_rrule_from_pattern",
         R"({"pattern":{"type":"daily"},"range":{"type":"endDate","endDate":"2025-02-30"}})",
         R"("FREQ=DAILY")"},
        {"build_rrule_from_pattern", R"({"pattern":{"type":"hourly"},"range":{}})", "null"},
        {"build_rrule_from_pattern", R"({"pattern":{"type":5},"range":{}})", "null"},
        {"build_rrule_from_pattern", R"({"pattern":[],"range":{}})", "null"},
        {"build_rrule_from_pattern", "null", "null"},
    };
    check_rows(rows);
}

}  // namespace
