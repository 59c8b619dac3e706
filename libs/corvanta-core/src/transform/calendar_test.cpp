/*
 * Runs the calendar and contact transforms over tables of rows, each naming a transform with its
 * JSON input, the expected JSON and, for some, a JSON array of arguments. The tables go to
 * `check_rows`, so a new case is normally one more row. The reader of exception lines is driven
 * directly instead, because a caller steps it with `next()` and its end has to be checked as well
 * as its lines.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "transform/calendar.hpp"
#include "transform/transform_testutil.hpp"

namespace {

using corvanta_core::transform::testutil::check_rows;
using corvanta_core::transform::testutil::Row;

// `extract_rrule` takes the first string that starts with "RRULE:", even with nothing after the
// colon, so the third row gives an empty string and not null. `recurrence_rule_with_exceptions`
// puts that rule first wherever it stands in the list, then adds the exception pieces in list
// order. Its null means that the joined text came out empty.
TEST(CalendarTransforms, RecurrenceAndTimes) {
    // Two filters act on the joined text. "EXRULE:FREQ=DAILY" and "EXDATEX:1" pass the reader,
    // which looks at the prefix alone, but `exception_piece` turns them down: it wants EXDATE or
    // RDATE followed at once by ";" or ":". In TZID="a:b" the quoted colon doesn't end the
    // parameters, so that line is kept, while the ";" in "Zone; odd" drops its whole line. For the
    // all-day flag the presence of the key counts, so a null date still gives true.
    const Row rows[] = {
        {"extract_rrule", R"(["EXDATE:20240101T000000Z","RRULE:FREQ=WEEKLY;BYDAY=MO"])",
         R"("FREQ=WEEKLY;BYDAY=MO")"},
        {"extract_rrule", R"(["rrule:FREQ=DAILY"])", "null"},
        {"extract_rrule", R"(["RRULE",5,"RRULE:","RRULE:X"])", R"("")"},
        {"extract_rrule", R"([5,"RRULE:FREQ=DAILY","RRULE:FREQ=YEARLY"])", R"("FREQ=DAILY")"},
        {"extract_rrule", R"("RRULE:FREQ=DAILY")", "null"},
        {"extract_recurrence_exceptions", R"(["RRULE:FREQ=DAILY"])", "null"},
        {"extract_recurrence_exceptions",
         R"(["RDATE","EXDATE;TZID=X:20240101T000000",1,"RDATE;VALUE=DATE:20240102","EXRULE:FREQ=DAILY","exdate:x"])",
         R"(["RDATE","EXDATE;TZID=X:20240101T000000","RDATE;VALUE=DATE:20240102","EXRULE:FREQ=DAILY"])"},
        {"extract_recurrence_exceptions", "[]", "null"},
        {"extract_recurrence_exceptions", "{}", "null"},
        // The rule and its exception and extra dates as one stored rule text.
        {"recurrence_rule_with_exceptions",
         R"(["EXDATE:20260210T090000Z","RRULE:FREQ=MONTHLY;BYDAY=2TU","EXDATE;TZID=Europe/Berlin:20260310T100000,20260414T100000"])",
         R"("FREQ=MONTHLY;BYDAY=2TU;EXDATE=20260210T090000Z;EXDATE=TZID=Europe/Berlin:20260310T100000,20260414T100000")"},
        {"recurrence_rule_with_exceptions",
         R"(["RRULE:FREQ=WEEKLY","RDATE;VALUE=PERIOD;TZID=\"Zone; odd\":20240110T090000/PT1H","RDATE;VALUE=DATE:20240102","EXDATE;TZID=\"a:b\":20240108T090000"])",
         R"("FREQ=WEEKLY;RDATE=VALUE=DATE:20240102;EXDATE=TZID=\"a:b\":20240108T090000")"},
        {"recurrence_rule_with_exceptions", R"(["RDATE:20240110T090000Z","RRULE:FREQ=DAILY"])",
         R"("FREQ=DAILY;RDATE=20240110T090000Z")"},
        {"recurrence_rule_with_exceptions", R"(["RDATE;VALUE=DATE:20240110,20240112"])",
         R"("RDATE=VALUE=DATE:20240110,20240112")"},
        // Lines the rule text cannot carry: no dates, a ";" among them, another property.
        {"recurrence_rule_with_exceptions",
         R"(["RRULE:FREQ=DAILY","EXDATE","EXDATE:","EXDATE;TZID=X","RDATE:1;2","EXRULE:FREQ=DAILY","EXDATEX:1"])",
         R"("FREQ=DAILY")"},
        {"recurrence_rule_with_exceptions", R"(["RRULE:FREQ=DAILY"])", R"("FREQ=DAILY")"},
        {"recurrence_rule_with_exceptions", R"(["EXRULE:FREQ=DAILY"])", "null"},
        {"recurrence_rule_with_exceptions", "[]", "null"},
        {"recurrence_rule_with_exceptions", R"("RRULE:FREQ=DAILY")", "null"},
        {"is_all_day_event", R"({"date":"2024-01-01"})", "true"},
        {"is_all_day_event", R"({"date":null})", "true"},
        {"is_all_day_event", R"({"date":"2024-01-01","dateTime":"2024-01-01T00:00:00Z"})", "false"},
        {"is_all_day_event", R"("2024-01-01")", "false"},
        {"extract_timezone", R"({"timeZone":"Europe/Lisbon"})", R"("Europe/Lisbon")"},
        {"extract_timezone", R"({"timeZone":1})", "null"},
        {"extract_timezone", "[]", "null"},
    };
    check_rows(rows);
}

// Matching is by prefix and letter case, so "RDATEX" is returned while "exdate:20240101" and
// "Exrule:FREQ=DAILY" are skipped. An object with an "EXDATE" key is skipped too, since the reader
// looks only at string elements.
TEST(CalendarTransforms, RecurrenceExceptionLinesReader) {
    const struct {
        std::string_view elements;
        std::vector<std::string_view> lines;
    } rows[] = {
        {R"(["RRULE:FREQ=WEEKLY","EXDATE;TZID=Europe/Berlin:20240108T090000",7,"RDATE:20240110T090000Z"])",
         {"EXDATE;TZID=Europe/Berlin:20240108T090000", "RDATE:20240110T090000Z"}},
        {R"(["RRULE:FREQ=DAILY","RRULE:FREQ=WEEKLY"])", {}},
        {R"(["exdate:20240101","Exrule:FREQ=DAILY","EXRULE:FREQ=DAILY",null,{"EXDATE":1}])",
         {"EXRULE:FREQ=DAILY"}},
        {R"(["EXDATE","RDATEX",""])", {"EXDATE", "RDATEX"}},
        {"[]", {}},
    };
    for (const auto& r : rows) {
        // `parsed` has to stay alive for the whole pass: the reader holds a span over its array,
        // not a copy.
        const auto parsed = corvanta_base::json::parse(r.elements);
        // Stops the test before a failed parse is dereferenced below. The text of a row must also
        // be a JSON array, because `if_array()` gives null for other values.
        ASSERT_TRUE(parsed) << r.elements;
        auto reader = corvanta_core::transform::recurrence_exception_lines(*parsed->if_array());
        // Owns its strings, since each `line` is destroyed at the end of its turn of the loop.
        std::vector<std::string> got;
        while (const std::optional<corvanta_base::json::Value> line = reader.next()) {
            ASSERT_TRUE(line->is_string());
            got.push_back(*line->if_string());
        }
        // The loop has already used up the first empty answer, so this second call checks that the
        // reader stays at its end.
        EXPECT_FALSE(reader.next());
        // The expected views are turned into strings first, as vectors of different element types
        // can't be compared with `==`.
        EXPECT_EQ(got, std::vector<std::string>(r.lines.begin(), r.lines.end())) << r.elements;
    }
}

// `extract_attendee_emails` drops entries without a string email, whereas
// `normalize_calendar_attendees` gives one result for each entry, even for a plain string, whose
// email becomes "". Organizer is tested before optional, so "o@x", which has both, becomes chair.
// An unknown status string such as "DECLINED" turns into needs_action, but a status that isn't a
// string leaves the key out.
TEST(CalendarTransforms, AttendeesAndReminders) {
    // For reminders null and [] differ: null comes from useDefault being true or from overrides
    // that are missing or no array, and [] from an empty list. The string "true" doesn't count as
    // true, so its overrides are still read, and the element 7 gets both defaults, popup and 10.
    const Row rows[] = {
        {"extract_attendee_emails", R"([{"email":"a@x"},{"email":5},{},"b@x",{"email":"c@x"}])",
         R"(["a@x","c@x"])"},
        {"extract_attendee_emails", R"({"email":"a@x"})", "[]"},
        {"normalize_calendar_attendees",
         R"([{"email":"o@x","displayName":"Org","organizer":true,"optional":true,"responseStatus":"accepted"},
             {"email":"n@x","responseStatus":"needsAction","optional":false},
             {"email":"t@x","responseStatus":"tentative","optional":true,"displayName":null},
             {"email":7,"responseStatus":"DECLINED","organizer":"yes"},
             {"email":"d@x","responseStatus":5},
             "not an object",
             {"email":"me@x","responseStatus":"needsAction","self":true},
             {"email":"s@x","self":"true"},
             {"email":"f@x","self":false}])",
         R"([{"email":"o@x","name":"Org","role":"chair","status":"accepted"},
             {"email":"n@x","role":"required","status":"needs_action"},
             {"email":"t@x","name":null,"role":"optional","status":"tentative"},
             {"email":7,"role":"required","status":"needs_action"},
             {"email":"d@x","role":"required"},
             {"email":"","role":"required"},
             {"email":"me@x","role":"required","self":true,"status":"needs_action"},
             {"email":"s@x","role":"required"},
             {"email":"f@x","role":"required"}])"},
        {"normalize_calendar_attendees", "null", "[]"},
        {"normalize_reminder_overrides",
         R"({"useDefault":true,"overrides":[{"method":"email","minutes":5}]})", "null"},
        {"normalize_reminder_overrides", R"({"useDefault":false})", "null"},
        {"normalize_reminder_overrides", R"({"overrides":[{}]})",
         R"([{"method":"popup","minutes_before":10}])"},
        {"normalize_reminder_overrides",
         R"({"useDefault":"true","overrides":[{"method":"email","minutes":2.5},7]})",
         R"([{"method":"email","minutes_before":2.5},{"method":"popup","minutes_before":10}])"},
        {"normalize_reminder_overrides", R"({"overrides":[]})", "[]"},
        {"normalize_reminder_overrides", R"({"overrides":{}})", "null"},
        {"normalize_reminder_overrides", "[]", "null"},
    };
    check_rows(rows);
}

// A date without a year is placed in 1604: -11544768000 seconds is 133620 days before 1970, which
// is 29 February 1604, a day that exists because 1604 is a leap year. The years 2000.0, "2000" and
// 18446744073709551615 land there too, while a month that isn't an integer gives null.
TEST(ContactTransforms, Birthday) {
    // The year 4294969296 is 2^32 + 2000, so cutting it to 32 bits would pass it off as 2000. The
    // rows on either side of 262143 and 262144 pin the last year accepted. Only the first element
    // is looked at, so a date in the second one gives null.
    const Row rows[] = {
        {"parse_birthday_to_epoch", R"([{"date":{"month":2,"day":29}}])", "-11544768000"},
        {"parse_birthday_to_epoch", R"([{"date":{"year":2023,"month":2,"day":29}}])", "null"},
        {"parse_birthday_to_epoch", R"([{"date":{"year":1990,"month":"5","day":1}}])", "null"},
        {"parse_birthday_to_epoch", R"([{"date":{"year":1970,"month":1,"day":2}}])", "86400"},
        {"parse_birthday_to_epoch", R"([{"date":{"year":1969,"month":12,"day":31}}])", "-86400"},
        {"parse_birthday_to_epoch", R"([{"date":{"year":2000.0,"month":2,"day":29}}])",
         "-11544768000"},
        {"parse_birthday_to_epoch", R"([{"date":{"year":"2000","month":2,"day":29}}])",
         "-11544768000"},
        {"parse_birthday_to_epoch", R"([{"date":{"year":18446744073709551615,"month":1,"day":1}}])",
         "-11549865600"},
        // Years beyond the calendar are no date; they never wrap into another year.
        {"parse_birthday_to_epoch", R"([{"date":{"year":4294969296,"month":1,"day":1}}])", "null"},
        {"parse_birthday_to_epoch", R"([{"date":{"year":262143,"month":12,"day":31}}])",
         "8210298326400"},
        {"parse_birthday_to_epoch", R"([{"date":{"year":262144,"month":1,"day":1}}])", "null"},
        {"parse_birthday_to_epoch", R"([{"date":{"month":0,"day":1}}])", "null"},
        {"parse_birthday_to_epoch", R"([{"date":{"month":1,"day":-1}}])", "null"},
        {"parse_birthday_to_epoch", R"([{"date":{"month":1.0,"day":1}}])", "null"},
        {"parse_birthday_to_epoch", R"([{"text":"Jan 1"},{"date":{"month":1,"day":1}}])", "null"},
        {"parse_birthday_to_epoch", "[]", "null"},
        {"parse_birthday_to_epoch", R"({"date":{"month":1,"day":1}})", "null"},
    };
    check_rows(rows);
}

TEST(ContactTransforms, TypedValuesAndFirstField) {
    // The first mobile number is blank and the work value is a number, not a string, so asking for
    // "mobile" gives the second one, trimmed to "2", and asking for "work" gives null.
    constexpr std::string_view kPhones =
        R"([{"type":"mobile","value":"  "},{"type":"home","value":" 1 "},{"type":"mobile","value":" 2 "},
            {"type":"assistant","value":"3"},{"value":"4"},{"type":"work","value":5}])";
    // No argument, "*" and an argument that isn't a string all give the first usable value, "1".
    // "_untyped" expects "3", from the "assistant" entry, ahead of "4", which has no type at all.
    // After "#" a plus sign is accepted, but a missing number, a minus sign, trailing letters or a
    // number of twenty digits gives null.
    const Row rows[] = {
        {"first_object_field", R"([{"x":1},{"value":2}])", "null"},
        {"first_object_field", R"([{"x":1},{"value":2}])", "null", R"(["value"])"},
        {"first_object_field", R"([{"value":{"a":1}}])", R"({"a":1})", R"(["value"])"},
        {"first_object_field", R"([5])", "null", R"(["value"])"},
        {"first_object_field", "[]", "null", R"(["value"])"},
        {"first_object_field", R"([{"1":2}])", "null", "[1]"},
        {"pick_typed_value", kPhones, R"("1")"},
        {"pick_typed_value", kPhones, R"("1")", R"(["*"])"},
        {"pick_typed_value", kPhones, R"("1")", "[7]"},
        {"pick_typed_value", kPhones, R"("2")", R"(["mobile"])"},
        {"pick_typed_value", kPhones, R"("3")", R"(["_untyped"])"},
        {"pick_typed_value", kPhones, "null", R"(["work"])"},
        {"pick_typed_value", kPhones, "null", R"(["Mobile"])"},
        {"pick_typed_value", kPhones, R"("1")", R"(["#1"])"},
        {"pick_typed_value", kPhones, R"("2")", R"(["#+2"])"},
        {"pick_typed_value", kPhones, "null", R"(["#0"])"},
        {"pick_typed_value", kPhones, "null", R"(["#-1"])"},
        {"pick_typed_value", kPhones, "null", R"(["#"])"},
        {"pick_typed_value", kPhones, "null", R"(["#+"])"},
        {"pick_typed_value", kPhones, "null", R"(["#6"])"},
        {"pick_typed_value", kPhones, "null", R"(["#99999999999999999999"])"},
        {"pick_typed_value", kPhones, "null", R"(["#1x"])"},
        {"pick_typed_value", R"([{"type":"","value":"e"}])", R"("e")", R"([""])"},
        {"pick_typed_value", R"([{"value":"\u3000x\u00a0"}])", R"("x")"},
        {"pick_typed_value", R"({"value":"x"})", "null"},
    };
    check_rows(rows);
}

}  // namespace
