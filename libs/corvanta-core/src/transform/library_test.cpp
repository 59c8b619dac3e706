/*
 * Checks the parameterised transforms through tables of rows that are handed to check_rows. A row
 * gives the transform name, the input as JSON text, the expected outcome and, optionally, the
 * step's argument list as a JSON array. An expected outcome beginning with "error: " stands for a
 * failed transform and its message. Rows share no state, so one can be added or moved without
 * touching its neighbours. Many of them pin down how malformed parameters are tolerated, so a
 * change there shows up as a changed result.
 */
#include <gtest/gtest.h>

#include "transform/transform_testutil.hpp"

namespace {

using corvanta_core::transform::testutil::check_rows;
using corvanta_core::transform::testutil::Row;

TEST(LibraryTransforms, EqualsAndMapValue) {
    // Number kinds matter: integer 1 differs from 1.0, and -1 must not equal 18446744073709551615
    // although both have the same 64-bit pattern. {"x":1} has no "value" key, so it is compared
    // whole. In the map_value rows, "[1]" as a table key is not reached by the array [1], and a
    // table that is an array yields the default.
    const Row rows[] = {
        {"equals", R"("x")", "true", R"([{"value":"x"}])"},
        {"equals", R"("x")", "true", R"(["x"])"},
        {"equals", "1.0", "false", "[1]"},
        {"equals", "1", "true", "[1]"},
        {"equals", "-1", "false", "[18446744073709551615]"},
        {"equals", R"({"a":[1,{"b":null}]})", "true", R"([{"value":{"a":[1,{"b":null}]}}])"},
        {"equals", R"({"x":1})", "true", R"([{"x":1}])"},
        {"equals", "null", "false"},
        {"equals", "null", "true", "[null]"},
        {"map_value", "1", R"("one")", R"([{"table":{"1":"one","true":"yes","null":"none"}}])"},
        {"map_value", "true", R"("yes")", R"([{"table":{"1":"one","true":"yes","null":"none"}}])"},
        {"map_value", "null", R"("none")", R"([{"table":{"1":"one","true":"yes","null":"none"}}])"},
        {"map_value", "1.0", R"("float")", R"([{"table":{"1":"one","1.0":"float"}}])"},
        {"map_value", "[1]", R"("d")", R"([{"table":{"[1]":"no"},"default":"d"}])"},
        {"map_value", R"("x")", "null", R"([{"table":{"y":1}}])"},
        {"map_value", R"("x")", R"("d")", R"([{"table":["x"],"default":"d"}])"},
        {"map_value", R"("x")", "null", R"(["table"])"},
    };
    check_rows(rows);
}

TEST(LibraryTransforms, LookupTable) {
    // Three entries make 1 to 3 the valid positions, with 0 and 4 just outside. The "?" default
    // tells a miss apart from a null result.
    constexpr std::string_view kTable = R"([{"table":["a","b","c"],"default":"?"}])";
    // The two huge numbers fail at different steps: 18446744073709551615 is a valid position
    // beyond the end of the table, while the 23-digit text overflows in parse_u64. The "#7" row
    // has a one-entry table, so its result can come only from the prefix rule. A table of 5 with
    // no default gives null.
    const Row rows[] = {
        {"lookup_table", "1", R"("a")", kTable},
        {"lookup_table", R"("  3 ")", R"("c")", kTable},
        {"lookup_table", R"("+2")", R"("b")", kTable},
        {"lookup_table", "0", R"("?")", kTable},
        {"lookup_table", "4", R"("?")", kTable},
        {"lookup_table", R"("-1")", R"("?")", kTable},
        {"lookup_table", "2.0", R"("?")", kTable},
        {"lookup_table", "18446744073709551615", R"("?")", kTable},
        {"lookup_table", R"("99999999999999999999999")", R"("?")", kTable},
        {"lookup_table", R"("#7")", R"("#7")",
         R"([{"passthrough_prefix":"#","table":["a"],"default":"?"}])"},
        {"lookup_table", R"("x")", "1", R"([{"table":{"x":1},"default":"?"}])"},
        {"lookup_table", "[]", R"("?")", R"([{"table":{"[]":1},"default":"?"}])"},
        {"lookup_table", "1", "null", R"([{"table":5}])"},
        {"lookup_table", "1", "null"},
    };
    check_rows(rows);
}

TEST(LibraryTransforms, ExtractByPath) {
    // Two "work" entries let a row prove that the first match is taken. The null under "n" and the
    // scalar under "five" serve the rows about skipping null and about an array path that leads to
    // something else.
    constexpr std::string_view kDoc =
        R"({"emails":[{"kind":"home","address":"h@x"},{"kind":"work","address":"w@x"},{"kind":"work","address":"w2@x"}],
            "n":null,"five":5,"nested":{"v":[0,"z"]}})";
    // The fallback_first row on "five" stays null because the fallback needs an array to choose
    // from. With "array":5 the parameter is not text, so the transform switches to "paths" and
    // finds 5. The path "nested.v.1" shows that a numeric segment is a zero-based array index: it
    // picks "z" from [0,"z"].
    const Row rows[] = {
        {"extract_by_path", kDoc, R"("w@x")",
         R"([{"array":"emails","where":{"field":"kind","equals":"work"},"pick":"address"}])"},
        {"extract_by_path", kDoc, R"("h@x")",
         R"([{"array":"emails","where":{"field":"kind","equals":"other"},"pick":"address","fallback_first":true}])"},
        {"extract_by_path", kDoc, "null",
         R"([{"array":"emails","where":{"field":"kind","equals":"other"},"pick":"address"}])"},
        {"extract_by_path", kDoc, R"({"kind":"home","address":"h@x"})",
         R"([{"array":"emails","fallback_first":true,"pick":3}])"},
        {"extract_by_path", kDoc, "null",
         R"([{"array":"emails","where":{"field":"kind","equals":"home"},"pick":"missing"}])"},
        {"extract_by_path", kDoc, "null", R"([{"array":"five","fallback_first":true}])"},
        {"extract_by_path", kDoc, "5", R"([{"paths":["n","missing","five","nested"]}])"},
        {"extract_by_path", kDoc, R"("z")", R"([{"paths":[1,"nested.v.1"]}])"},
        {"extract_by_path", kDoc, "null", R"([{"paths":"five"}])"},
        {"extract_by_path", kDoc, "5", R"([{"array":5,"paths":["five"]}])"},
        {"extract_by_path", kDoc, "null"},
    };
    check_rows(rows);
}

TEST(LibraryTransforms, MapArray) {
    // Each spec takes a different route: a mapped value, a nested source, an absent source where
    // omit_if_absent beats the default, an absent source that uses its default, and a spec without
    // a target, which is skipped.
    constexpr std::string_view kRoles =
        R"([{"fields":[{"target":"role","source":"type","value_map":{"table":{"required":"req"},"default":"other"}},
                       {"target":"email","source":"a.email"},
                       {"target":"note","source":"missing","default":"n/a","omit_if_absent":true},
                       {"target":"fallback","source":"missing","default":0},
                       {"source":"type"}]}])";
    // In the kRoles row the third item has a null type. It counts as found, its key text "null" is
    // not in the table, and so the role becomes "other". In the "bad" value_map row, the first
    // item gives null because its source exists, while 5 has no "t" and no default, leaving an
    // empty object.
    const Row rows[] = {
        {"map_array", "null", "[]"},
        {"map_array", "null", "null", R"([{"null_if_empty":true}])"},
        {"map_array", "[]", "null", R"([{"null_if_empty":true,"fields":[]}])"},
        {"map_array", R"([{"name":"  Ana "},{"name":""},{}])", R"(["Ana"])",
         R"([{"pluck":"name"}])"},
        {"map_array", R"([{"name":" "}])", "null", R"([{"pluck":"name","null_if_empty":true}])"},
        {"map_array", R"([{"a":1},2])", "[]", R"([{"require_all_objects":true,"pluck":"a"}])"},
        {"map_array",
         R"([{"type":"required","a":{"email":"x@y"}},{"type":"resource"},{"type":null}])",
         R"([{"role":"req","email":"x@y","fallback":0},{"role":"other","fallback":0},{"role":"other","fallback":0}])",
         kRoles},
        {"map_array", R"([{"t":"a"},5])", R"([{"x":null},{}])",
         R"([{"fields":[{"target":"x","source":"t","value_map":"bad"}]}])"},
        {"map_array", R"([{"t":1}])", R"([{"x":"later"}])",
         R"([{"fields":[{"target":"x","source":"t"},{"target":"x","value":"ignored","default":"later"}]}])"},
        {"map_array", R"([{"t":null}])", R"([{"x":null}])",
         R"([{"fields":[{"target":"x","source":"t","default":"d"}]}])"},
        {"map_array", R"([1,2])", "[{},{}]", R"([{"fields":[]}])"},
        {"map_array", R"([1])", "[]", R"([{"fields":"x"}])"},
    };
    check_rows(rows);
}

TEST(LibraryTransforms, ParseDatetime) {
    // An offset is converted, so 09:30 at -05:00 becomes 14:30 UTC, but a separate "timeZone"
    // member is not read and the bare time is taken as UTC. Ten fraction digits are cut to nine.
    // The all_day_end rows cross a leap day and the start of year 0. With "optional", "soon" still
    // fails while {} gives null, and the text "yes" does not switch the option on.
    const Row rows[] = {
        {"parse_datetime", R"({"dateTime":"2024-03-10T09:30:00-05:00"})",
         R"("2024-03-10T14:30:00+00:00")"},
        {"parse_datetime",
         R"({"dateTime":"2024-03-10T09:30:00.0000000","timeZone":"Pacific Standard Time"})",
         R"("2024-03-10T09:30:00+00:00")"},
        {"parse_datetime", R"({"dateTime":"2024-03-10T09:30:00.1234567891"})",
         R"("2024-03-10T09:30:00.123456789+00:00")"},
        {"parse_datetime", R"({"dateTime":"2024-03-10T09:30:00.5Z"})",
         R"("2024-03-10T09:30:00.500+00:00")"},
        {"parse_datetime", R"({"dateTime":"2024-03-10T09:30:00"})",
         R"("2024-03-10T09:30:00+00:00")"},
        {"parse_datetime", R"({"date":"2024-03-11"})", R"("2024-03-11T00:00:00+00:00")"},
        {"parse_datetime", R"({"date":"2024-03-11"})", R"("2024-03-10T00:00:00+00:00")",
         R"([{"all_day_end":true}])"},
        {"parse_datetime", R"({"date":"2024-03-01"})", R"("2024-02-29T00:00:00+00:00")",
         R"([{"all_day_end":true}])"},
        {"parse_datetime", R"({"date":"0000-01-01"})", R"("-0001-12-31T00:00:00+00:00")",
         R"([{"all_day_end":true}])"},
        {"parse_datetime", R"({"dateTime":5,"date":"2024-03-11"})",
         R"("2024-03-11T00:00:00+00:00")"},
        {"parse_datetime", R"({"at":"2024-03-10T09:30:00Z","day":"2024-01-01"})",
         R"("2024-03-10T09:30:00+00:00")", R"([{"datetime_field":"at","date_field":"day"}])"},
        {"parse_datetime", R"({"dateTime":"soon"})", "error: Could not parse datetime: soon"},
        {"parse_datetime", R"({"dateTime":"soon"})", "error: Could not parse datetime: soon",
         R"([{"optional":true}])"},
        {"parse_datetime", R"({"dateTime":"2024-03-10T09:30:00."})",
         "error: Could not parse datetime: 2024-03-10T09:30:00."},
        {"parse_datetime", R"({"dateTime":"2024-02-30T09:30:00"})",
         "error: Could not parse datetime: 2024-02-30T09:30:00"},
        {"parse_datetime", "{}", "error: Could not parse datetime"},
        {"parse_datetime", "{}", "null", R"([{"optional":true}])"},
        {"parse_datetime", R"({"date":"2024-3-1"})", "error: Could not parse datetime"},
        {"parse_datetime", "{}", "error: Could not parse datetime", R"([{"optional":"yes"}])"},
        {"parse_datetime", R"("2024-03-10")",
         "error: parse_datetime expects an object with a dateTime or date field"},
        {"parse_datetime", R"("2024-03-10")", "null", R"([{"optional":true}])"},
    };
    check_rows(rows);
}

}  // namespace
