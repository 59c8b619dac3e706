/*
 * Pins down the JSON readers, the writers, the value type and the typed accessors, mostly through
 * tables of inputs with the exact result or error text. Three readers are covered: parse refuses a
 * repeated name, parse_record passes over members it was not told of, and parse_located keeps the
 * last of repeated names and records byte offsets. Many writer tests parse the output again and
 * compare values, so a fault in parse can show up as a writer failure. Error texts are often
 * compared whole, so rewording a message means changing the tables.
 */
#include "base/json.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

namespace corvanta_base::json {
namespace {

using JsonKind = JsonError::Kind;

// nested(3) is "[[[]]]": three levels, the innermost array empty. Depth 0 gives an empty text,
// which is not JSON.
std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// An object too large for the pairwise check, with one name repeated near the end.
std::string many_members_with_duplicate() {
    std::string text = "{";
    // Each member ends in a comma, so the closing piece can follow directly. The names run from m0
    // to m39, which puts 32 other members between the first m7 and its repeat.
    for (int i = 0; i < 40; ++i) {
        text += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    }
    return text + "\"m7\":0}";
}

// ---- Reader --------------------------------------------------------------------------------

struct JsonRejection {
    const char* name;
    std::string text;
    JsonKind kind;
    std::string must_not_echo;  // a piece of the input that the error text must not repeat
};

TEST(JsonParse, RejectsWhatIsNotStrictJson) {
    const std::vector<JsonRejection> cases = {
        {"duplicate member", R"({"a":1,"a":2})", JsonKind::DuplicateMember, ""},
        {"duplicate member far apart", R"({"a":1,"b":2,"c":3,"a":4})", JsonKind::DuplicateMember,
         ""},
        {"nested duplicate", R"({"x":[{"b":1,"b":true}]})", JsonKind::DuplicateMember, ""},
        {"duplicate among many members", many_members_with_duplicate(), JsonKind::DuplicateMember,
         ""},
        {"trailing value", "1 2", JsonKind::Syntax, ""},
        {"trailing word", "{} x", JsonKind::Syntax, ""},
        {"trailing bracket", "[]]", JsonKind::Syntax, ""},
        {"trailing NUL", std::string("{}\0", 3), JsonKind::Syntax, ""},
        {"text after a NUL", std::string("[1]\0[2]", 7), JsonKind::Syntax, ""},
        {"NUL in a string", std::string("\"a\0b\"", 5), JsonKind::Syntax, ""},
        {"byte order mark", "\xEF\xBB\xBF{}", JsonKind::Syntax, ""},
        {"empty text", "", JsonKind::Syntax, ""},
        {"only white space", " \n\t ", JsonKind::Syntax, ""},
        {"NaN literal", "NaN", JsonKind::Syntax, ""},
        {"Infinity literal", "[Infinity]", JsonKind::Syntax, ""},
        {"negative Infinity", "-Infinity", JsonKind::Syntax, ""},
        {"comment", "/* c */ 1", JsonKind::Syntax, ""},
        {"single quotes", "['a']", JsonKind::Syntax, ""},
        {"leading zero", "01", JsonKind::Syntax, ""},
        {"plus sign", "+1", JsonKind::Syntax, ""},
        {"bare fraction", ".5", JsonKind::Syntax, ""},
        {"trailing dot", "1.", JsonKind::Syntax, ""},
        {"trailing comma in array", "[1,]", JsonKind::Syntax, ""},
        {"trailing comma in object", R"({"a":1,})", JsonKind::Syntax, ""},
        {"unescaped control character", "\"a\x01\"", JsonKind::Syntax, ""},
        {"unknown escape", R"("\q")", JsonKind::Syntax, ""},
        {"float overflow", "1e400", JsonKind::Range, "1e400"},
        {"negative float overflow", "[-1e400]", JsonKind::Range, "1e400"},
        {"integer above uint64", "18446744073709551616", JsonKind::Range, "18446744073709551616"},
        {"integer below int64", "-9223372036854775809", JsonKind::Range, "9223372036854775809"},
        {"huge integer member", R"({"n":123456789012345678901234567890})", JsonKind::Range,
         "1234567890"},
        {"lone high surrogate", R"("\ud800")", JsonKind::InvalidUtf8, ""},
        {"high surrogate then letter", R"("\ud800\u0041")", JsonKind::InvalidUtf8, ""},
        {"lone low surrogate", R"("\udc00")", JsonKind::InvalidUtf8, ""},
        {"invalid byte", "\"\xff\"", JsonKind::InvalidUtf8, ""},
        {"overlong encoding", "\"\xc0\xaf\"", JsonKind::InvalidUtf8, ""},
        {"encoded surrogate", "\"\xed\xa0\x80\"", JsonKind::InvalidUtf8, ""},
        {"above U+10FFFF", "\"\xf4\x90\x80\x80\"", JsonKind::InvalidUtf8, ""},
        {"truncated sequence", "\"\xe2\x82\"", JsonKind::InvalidUtf8, ""},
        {"invalid UTF-8 in a name", "{\"\xfe\":1}", JsonKind::InvalidUtf8, ""},
        {"nesting too deep", nested(kMaxDepth + 1), JsonKind::TooDeep, ""},
        {"hostile nesting", std::string(100000, '['), JsonKind::TooDeep, ""},
        {"secret in a broken literal", R"({"password":"hunter2" x})", JsonKind::Syntax, "hunter2"},
        {"secret in a broken string", "{\"token\":\"sk-live-abc\x01\"}", JsonKind::Syntax,
         "sk-live-abc"},
        {"secret in a bad literal", R"({"token":sk-live-abc})", JsonKind::Syntax, "live-abc"},
    };
    for (const JsonRejection& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = parse(c.text);
        // ASSERT leaves the whole test, not just this case, because the lines below read an error
        // that exists only when there is no value.
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, c.kind) << r.error().display();
        EXPECT_TRUE(r.error().display().starts_with("invalid JSON: ")) << r.error().display();
        // Searching for an empty string finds it at position 0 of every text, so without this
        // guard the cases with nothing to hide would fail.
        if (!c.must_not_echo.empty()) {
            EXPECT_EQ(r.error().display().find(c.must_not_echo), std::string::npos)
                << r.error().display();
        }
    }
}

TEST(JsonParse, ErrorTextsNameTheProblemAndWhere) {
    struct Case {
        std::string text;
        std::string display;
    };
    // Bytes count from 1: in {"n":1e999} the number fills bytes 6 to 10 and the report gives 10,
    // its last digit. The integer that is too wide is reported by its member name instead of a
    // position.
    const std::vector<Case> cases = {
        {R"({"x":{"id":1,"id":2}})", R"(invalid JSON: duplicate member "id")"},
        {R"({"n":1e999})", "invalid JSON: number out of range at byte 10"},
        {R"({"n":99999999999999999999})", R"(invalid JSON: integer out of range in member "n")"},
        {nested(600), "invalid JSON: nesting deeper than 512 levels"},
        {"\xEF\xBB\xBF{}", "invalid JSON: a byte order mark is not allowed at byte 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        auto r = parse(c.text);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().display(), c.display);
    }
    // nlohmann's syntax texts are kept, with the position and without the echoed input.
    auto r = parse("[1,]");
    ASSERT_FALSE(r.has_value());
    // Byte 4 of "[1,]" is the ']' found where a value was due. Only fragments are compared, as the
    // rest of the wording belongs to the library.
    EXPECT_NE(r.error().display().find("at byte 4"), std::string::npos) << r.error().display();
    EXPECT_EQ(r.error().display().find("last read"), std::string::npos) << r.error().display();
}

TEST(JsonParse, KeepsIntegersAndFloatsApart) {
    struct Case {
        std::string text;
        Value expected;
    };
    // A number is an integer only when written without fraction or exponent, so 1e2 is the float
    // 100.0. "-0" is the plain integer 0. 9223372036854775808 is one above the int64 maximum and
    // becomes unsigned. 1e-400 is too small for a double and reads as 0.0, whereas 1e400 is a
    // Range error.
    const std::vector<Case> cases = {
        {"0", Value(0)},
        {"-0", Value(0)},
        {"1", Value(1)},
        {"1.0", Value(1.0)},
        {"1e2", Value(100.0)},
        {"1E2", Value(100.0)},
        {"1e-2", Value(0.01)},
        {"-5", Value(-5)},
        {"9223372036854775807", Value(std::numeric_limits<std::int64_t>::max())},
        {"-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
        {"9223372036854775808", Value(std::uint64_t{9223372036854775808ULL})},
        {"18446744073709551615", Value(std::numeric_limits<std::uint64_t>::max())},
        {"1e-400", Value(0.0)},
        {R"("\u00e9\ud83d\ude00")", Value("\xC3\xA9\xF0\x9F\x98\x80")},
        {" \t\r\n[ true , false , null ] \n", Value::array({true, false, nullptr})},
        {"{}", Value::object()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse(c.text);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_EQ(*r, c.expected);
    }
    EXPECT_EQ(parse("9223372036854775807")->type(), Value::Type::Int);
    EXPECT_EQ(parse("9223372036854775808")->type(), Value::Type::UInt);
    // An integer never equals a float here; the table above relies on that to notice a number read
    // as the wrong kind.
    EXPECT_NE(*parse("1"), *parse("1.0"));
    auto neg_zero = parse("-0.0");
    ASSERT_TRUE(neg_zero.has_value());
    ASSERT_TRUE(neg_zero->is_float());
    // Comparing doubles would hold -0.0 equal to 0.0, so only signbit shows that the sign was
    // kept.
    EXPECT_TRUE(std::signbit(*neg_zero->if_float()));
}

TEST(JsonParse, AcceptsNestingUpToTheCap) {
    auto r = parse(nested(kMaxDepth));
    ASSERT_TRUE(r.has_value()) << r.error().display();
    // Counts from 1 for the outermost array and steps into the first element until an array is
    // empty: "[[[]]]" takes two steps and gives 3. Each level of this text is an array, so
    // if_array needs no check.
    std::size_t depth = 1;
    for (const Value* v = &*r; !v->if_array()->empty(); v = &v->if_array()->front()) {
        ++depth;
    }
    EXPECT_EQ(depth, kMaxDepth);
    EXPECT_EQ(write_sorted(*r).value(), nested(kMaxDepth));
}

TEST(JsonParse, KeepsMemberOrderAsRead) {
    // Neither z, a, m nor the inner y, b is in sorted order, so an object that sorted its members
    // would fail.
    auto r = parse(R"({"z":1,"a":{"y":2,"b":3},"m":[]})");
    ASSERT_TRUE(r.has_value());
    std::vector<std::string> names;
    for (const Member& m : *r->if_object()) {
        names.push_back(m.first);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"z", "a", "m"}));
    EXPECT_EQ(write_ordered(*r).value(), R"({"z":1,"a":{"y":2,"b":3},"m":[]})");
}

// ---- Reading a record form -------------------------------------------------------------------

TEST(JsonParseRecord, SkipsUnknownMembersWhateverTheyHold) {
    // The names a record keeps. They apply to the members of the top-level object, not to objects
    // deeper down.
    const std::string_view known[] = {"id", "name"};
    struct Case {
        const char* name;
        std::string text;
        std::string kept;  // the known members as written back in order, when accepted
    };
    // A skipped value may repeat names and hold integers beyond 64 bits, as nothing of it is kept.
    // The outer object counts as one level, so nested(kMaxDepth - 1) under "x" just reaches the
    // cap. With an array at the top the known names filter nothing: "k" is kept.
    const Case accepted[] = {
        {"unknown name repeated", R"({"id":"a","x":1,"x":2})", R"({"id":"a"})"},
        {"repeated names inside", R"({"x":{"k":1,"k":[{"j":1,"j":2}]},"name":"n"})",
         R"({"name":"n"})"},
        {"integer beyond 64 bits", R"({"x":[123456789012345678901234567890],"id":"a"})",
         R"({"id":"a"})"},
        {"skipped containers of every kind", R"({"x":[{},[],null,true,"s",1.5,{"a":[1]}],"id":1})",
         R"({"id":1})"},
        {"only unknown members", R"({"x":1})", "{}"},
        {"empty object", "{}", "{}"},
        {"skipped value nested to the cap", "{\"x\":" + nested(kMaxDepth - 1) + ",\"id\":0}",
         R"({"id":0})"},
        {"arrays read as parse does", R"(["a",{"k":1}])", R"(["a",{"k":1}])"},
    };
    for (const Case& c : accepted) {
        SCOPED_TRACE(c.name);
        auto r = parse_record(c.text, known);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_EQ(write_ordered(*r).value(), c.kept);
    }

    struct Refusal {
        const char* name;
        std::string text;
        JsonKind kind;
        // Set when a known top-level name is repeated; empty for the other refusals, even for a
        // name repeated inside a known value.
        std::string member;
    };
    // Skipping still checks grammar, UTF-8, depth and the range of floats. Inside a known value or
    // a top-level array the strict rules hold, so a repeated name or a 30-digit integer is refused
    // there. nested(kMaxDepth) under "x" makes one level too many, because the outer object counts
    // too.
    const Refusal refused[] = {
        {"known name repeated", R"({"id":"a","x":1,"id":"b"})", JsonKind::DuplicateMember, "id"},
        {"known name repeated as null", R"({"name":null,"name":"n"})", JsonKind::DuplicateMember,
         "name"},
        {"repeated name inside a known value", R"({"name":{"id":1,"id":2}})",
         JsonKind::DuplicateMember, ""},
        {"repeated name in an array", R"([{"id":1,"id":2}])", JsonKind::DuplicateMember, ""},
        {"integer beyond 64 bits in a known value", R"({"id":123456789012345678901234567890})",
         JsonKind::Range, ""},
        {"float beyond a double in a skipped value", R"({"x":1e400})", JsonKind::Range, ""},
        {"broken skipped value", R"({"x":[1,,2],"id":"a"})", JsonKind::Syntax, ""},
        {"invalid UTF-8 in a skipped value", "{\"x\":\"\xC3\"}", JsonKind::InvalidUtf8, ""},
        {"text after the object", R"({"x":1} 2)", JsonKind::Syntax, ""},
        {"skipped value nested too deep", "{\"x\":" + nested(kMaxDepth) + "}", JsonKind::TooDeep,
         ""},
    };
    for (const Refusal& c : refused) {
        SCOPED_TRACE(c.name);
        auto r = parse_record(c.text, known);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, c.kind) << r.error().display();
        EXPECT_EQ(r.error().member, c.member);
    }
    // The strict reader itself is unchanged.
    EXPECT_EQ(parse(R"({"id":"a","x":1,"x":2})").error().kind, JsonKind::DuplicateMember);
}

// ---- Writers -------------------------------------------------------------------------------

// ---- Located reader ------------------------------------------------------------------------

struct LocatedRejection {
    const char* name;
    std::string text;
    std::string message;
    std::size_t line;
    // Counts the characters of the line up to and including the one where reading stopped, so
    // empty text gives 0.
    std::size_t column;
};

TEST(JsonParseLocated, ErrorsGiveAShortTextAndWhereReadingStopped) {
    const std::vector<LocatedRejection> cases = {
        {"empty text", "", "EOF while parsing a value", 1, 0},
        {"only white space", " \n\t", "EOF while parsing a value", 2, 1},
        {"trailing text", "{} x", "trailing characters", 1, 4},
        {"second value", "1\n2", "trailing characters", 2, 1},
        {"open object", "{\"a\":1", "EOF while parsing an object", 1, 6},
        {"open list", "[1,", "EOF while parsing a value", 1, 3},
        {"open string", "[\"ab", "EOF while parsing a string", 1, 4},
        {"wide integer", "[1,\n 123456789012345678901234]", "invalid value: integer out of range",
         2, 25},
        {"huge float", "[1e400]", "invalid value: number out of range", 1, 6},
        {"invalid UTF-8", "[\"a\xFF\"]", "invalid unicode code point", 1, 4},
        {"lone surrogate", R"(["\ud800"])", "invalid unicode code point", 1, 9},
        {"raw control byte", "[\"a\x01\"]",
         "control character (\\u0000-\\u001F) found while parsing a string", 1, 4},
        {"NUL byte", std::string("[1,\0]", 5), "invalid character: NUL byte", 1, 4},
        {"too deep", nested(4), "recursion limit exceeded", 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the last case goes past this lowered cap: nested(4) stops at its fourth '['.
        auto r = parse_located(c.text, LocatedOptions{.max_depth = 3});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, c.message);
        // The error holds a byte offset, which has a meaning only together with the text that was
        // parsed.
        const LineColumn at = line_column(c.text, r.error().offset);
        EXPECT_EQ(at.line, c.line);
        EXPECT_EQ(at.column, c.column);
    }
}

TEST(JsonParseLocated, RecordsWhereValuesAndNamesEnd) {
    // Recorded ends are one past the last byte, counted from 0: the 2.5 fills bytes 34 to 36 and
    // ends at 37. The two "a" members hold different kinds, a list and then a number, so a
    // position left over from the first would show.
    const std::string text = "{\"a\": [10, true],\n \"b\": \"x\", \"a\": 2.5}";
    auto r = parse_located(text);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    // The repeated name replaced the earlier value in its place and is listed.
    EXPECT_EQ(r->value, Value::object({{"a", 2.5}, {"b", "x"}}));
    ASSERT_EQ(r->where.repeated.size(), 1U);
    EXPECT_EQ(r->where.repeated[0].first, "a");
    // The offset belongs to the later occurrence and marks the end of its name: it starts at 29
    // and takes 3 bytes with its quotes, giving 32.
    EXPECT_EQ(r->where.repeated[0].second, text.find("\"a\": 2.5") + 3);
    // Two and not three: the repeat reuses the slot of the first "a", so items and name_ends stay
    // in step with the members of the value.
    ASSERT_EQ(r->where.items.size(), 2U);
    EXPECT_EQ(r->where.items[0].end, text.find("2.5") + 3);    // a number: its last digit
    EXPECT_EQ(r->where.items[1].end, text.find("\"x\"") + 3);  // a string: its closing quote
    EXPECT_EQ(r->where.name_ends[1], text.find("\"b\"") + 3);
    EXPECT_EQ(r->where.end, text.size());
    // The first "a" was a list with two recorded elements; they have to go when the number takes
    // its slot.
    EXPECT_TRUE(r->where.items[0].items.empty());

    // Here 10 fills bytes 1 and 2 and ends at 3, true fills 6 to 9 and ends at 10, and the inner
    // ']' is byte 10, so that list ends at 11.
    auto list = parse_located("[10, [true]]");
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->where.items.size(), 2U);
    EXPECT_EQ(list->where.items[0].end, 3U);
    EXPECT_EQ(list->where.items[1].end, 11U);
    EXPECT_EQ(list->where.items[1].items[0].end, 10U);
}

TEST(JsonParseLocated, KeepsTheReaderKindsAndTheDepthCap) {
    auto r = parse_located(R"({"i":-1,"u":18446744073709551615,"f":1.0})");
    ASSERT_TRUE(r.has_value());
    const Object& o = *r->value.if_object();
    EXPECT_EQ(o.find("i")->type(), Value::Type::Int);
    EXPECT_EQ(o.find("u")->type(), Value::Type::UInt);
    EXPECT_EQ(o.find("f")->type(), Value::Type::Float);
    // The cap itself is allowed and one more level is not. Without options the cap is kMaxDepth,
    // as for parse.
    EXPECT_TRUE(parse_located(nested(3), LocatedOptions{.max_depth = 3}).has_value());
    EXPECT_TRUE(parse_located(nested(kMaxDepth)).has_value());
    EXPECT_FALSE(parse_located(nested(kMaxDepth + 1)).has_value());
}

TEST(JsonLineColumn, CountsCharactersNotBytes) {
    // The five bytes are two characters of two bytes each and one letter, hence column 3.
    EXPECT_EQ(line_column("\xC3\xA9\xC3\xA9x", 5).column, 3U);
    EXPECT_EQ(line_column("ab\ncd", 5).line, 2U);
    EXPECT_EQ(line_column("ab\ncd", 5).column, 2U);
    // An offset past the end counts as the end of the text.
    EXPECT_EQ(line_column("ab", 99).column, 2U);
}

TEST(JsonWrite, FloatsUseTheShortestRoundTripFormAndStayFloats) {
    struct Case {
        double value;
        const char* text;
    };
    // Whole numbers get ".0" so that they read back as floats, not integers; 1e+16 needs none, as
    // its exponent already makes it a float. 5e-324 is the smallest double above zero and
    // 1.7976931348623157e308 the largest, so both ends of the range are covered.
    const std::vector<Case> cases = {
        {0.1, "0.1"},
        {1e-7, "1e-07"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {1.0, "1.0"},
        {-3.0, "-3.0"},
        {100.0, "100.0"},
        {1e16, "1e+16"},
        {1e21, "1e+21"},
        {0.30000000000000004, "0.30000000000000004"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {123456.789, "123456.789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto text = write_sorted(Value(c.value));
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.text);
        auto back = parse(*text);
        ASSERT_TRUE(back.has_value()) << back.error().display();
        ASSERT_TRUE(back->is_float());
        // Compares bits, because -0.0 read back as 0.0 would pass as an equal double.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*back->if_float()),
                  std::bit_cast<std::uint64_t>(c.value));
    }
}

TEST(JsonWrite, IntegersAtTheLimits) {
    // The uint64 maximum tells signed from unsigned output: taken as a signed 64-bit integer it
    // would be written as -1.
    const std::vector<std::pair<Value, const char*>> cases = {
        {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Value(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
        {Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {Value(0), "0"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(write_sorted(value).value(), text);
        EXPECT_EQ(parse(text).value(), value);
    }
}

TEST(JsonWrite, EscapesOnlyWhatJsonRequires) {
    const std::string raw = std::string("q\" b\\ s/ \b\f\n\r\t \x01\x1f\x7f ") + '\0' +
                            " \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE2\x80\xA8";
    const std::string expected = R"("q\" b\\ s/ \b\f\n\r\t \u0001\u001f)"
                                 "\x7f"
                                 R"( \u0000)"
                                 " \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE2\x80\xA8\"";
    auto text = write_ordered(Value(raw));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, expected);
    EXPECT_EQ(parse(*text).value(), Value(raw));
    // Member names are escaped the same way.
    EXPECT_EQ(write_sorted(Value::object({{"a\"\n", 1}})).value(), R"({"a\"\n":1})");
}

// The names are out of byte order both at the top (b, é, a, B) and inside "a" (z, Z, m), so sorted
// and declared order give different texts at both levels.
Value sample() {
    Value v = Value::object({
        {"b", 1},
        {"\xC3\xA9", "e-acute"},
        {"a", Value::object({{"z", true}, {"Z", nullptr}, {"m", Value::array()}})},
        {"B", Value::array({2.5, "x", Value::object()})},
    });
    return v;
}

TEST(JsonWrite, SortedWriterOrdersNamesByBytesAtEveryLevel) {
    // Byte order: "B" (0x42) < "a" (0x61) < "b" < "é" (0xC3 0xA9).
    EXPECT_EQ(write_sorted(sample()).value(),
              "{\"B\":[2.5,\"x\",{}],\"a\":{\"Z\":null,\"m\":[],\"z\":true},\"b\":1,"
              "\"\xC3\xA9\":\"e-acute\"}");
}

TEST(JsonWrite, OrderedWriterKeepsDeclarationOrder) {
    EXPECT_EQ(write_ordered(sample()).value(),
              "{\"b\":1,\"\xC3\xA9\":\"e-acute\",\"a\":{\"z\":true,\"Z\":null,\"m\":[]},"
              "\"B\":[2.5,\"x\",{}]}");
}

TEST(JsonWrite, PrettyWriterIndentsByTwoWithSortedNames) {
    // Empty arrays and objects stay on one line, and no newline follows the last brace.
    const std::string expected =
        "{\n"
        "  \"B\": [\n"
        "    2.5,\n"
        "    \"x\",\n"
        "    {}\n"
        "  ],\n"
        "  \"a\": {\n"
        "    \"Z\": null,\n"
        "    \"m\": [],\n"
        "    \"z\": true\n"
        "  },\n"
        "  \"b\": 1,\n"
        "  \"\xC3\xA9\": \"e-acute\"\n"
        "}";
    EXPECT_EQ(write_pretty(sample()).value(), expected);
    EXPECT_EQ(write_pretty(Value(3)).value(), "3");
    // The names in `expected` are sorted and those of sample() are not; the two are equal only
    // because objects compare without regard to member order.
    EXPECT_EQ(parse(expected).value(), sample());
}

TEST(JsonWrite, RefusesWhatItCannotWriteFaithfully) {
    struct Case {
        const char* name;
        Value value;
        std::string display;
    };
    // The path starts at $, a member adds its quoted name and an element its index from 0: the
    // infinity is the second element of "list", hence $."list"[1]. A bad name is part of its own
    // path, so its byte 0xC0 appears as U+FFFD (EF BF BD), which keeps the error text valid UTF-8.
    const std::vector<Case> cases = {
        {"NaN", Value(std::nan("")), "cannot write JSON: a NaN or infinite number at $"},
        {"infinity in an array",
         Value::object({{"list", Value::array({1, std::numeric_limits<double>::infinity()})}}),
         R"(cannot write JSON: a NaN or infinite number at $."list"[1])"},
        {"invalid UTF-8 in a string", Value::array({Value::object({{"s", "\xff"}})}),
         R"(cannot write JSON: text that is not valid UTF-8 at $[0]."s")"},
        {"invalid UTF-8 in a name", Value::object({{"k\xc0", 1}}),
         "cannot write JSON: text that is not valid UTF-8 at $.\"k\xEF\xBF\xBD\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A braced list of pointers compiles only while all three writers have the same signature.
        for (auto* writer : {&write_sorted, &write_ordered, &write_pretty}) {
            auto r = (*writer)(c.value);
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind, JsonKind::Unwritable);
            EXPECT_EQ(r.error().display(), c.display);
        }
    }
}

TEST(JsonWrite, EveryWriterReadsBackToAnEqualValue) {
    // Holds values that are easily changed on the way: NUL and U+2028 in a string, an empty name,
    // -0.0 beside 0, the uint64 maximum and the int64 minimum.
    const std::vector<std::string> corpus = {
        R"({"a":[1,-2,3.5,"x",null,true,false,{"b":{}}],"c":"\u0000\u2028","d":1e-300})",
        R"([[],{},[[]],"",0,-0.0,18446744073709551615,-9223372036854775808])",
        R"({"\u00e9":1,"e":2,"E":3,"":4})",
    };
    for (const std::string& text : corpus) {
        SCOPED_TRACE(text);
        auto v = parse(text);
        ASSERT_TRUE(v.has_value()) << v.error().display();
        for (auto* writer : {&write_sorted, &write_ordered, &write_pretty}) {
            auto out = (*writer)(*v);
            ASSERT_TRUE(out.has_value()) << out.error().display();
            auto back = parse(*out);
            ASSERT_TRUE(back.has_value()) << back.error().display();
            EXPECT_EQ(*back, *v);
            // Stricter than the line before: equal objects may differ in member order, equal texts
            // may not.
            EXPECT_EQ((*writer)(*back).value(), *out);
        }
    }
}

// ---- Values and the builder ----------------------------------------------------------------

TEST(JsonValue, BuilderAndEquality) {
    Value v = Value::object({{"a", 1}, {"b", "x"}});
    // Setting a name that is already there replaces the value but keeps its place, so "a" stays
    // first, now with 7.
    v.set("c", Value::array({1, 2.5, nullptr, true})).set("a", 7);
    // A default-made Value becomes an array at its first push, just as it becomes an object at its
    // first set further down.
    Value list;
    list.push("one").push(2);
    v.set("d", std::move(list));
    EXPECT_EQ(write_ordered(v).value(), R"({"a":7,"b":"x","c":[1,2.5,null,true],"d":["one",2]})");

    EXPECT_EQ(write_ordered(Value::array().push(1).push("x")).value(), R"([1,"x"])");
    EXPECT_EQ(write_ordered(Value().set("b", 1).set("a", 2).set("b", 3)).value(),
              R"({"b":3,"a":2})");

    Object o{{"k", 1}, {"k", 2}};  // later wins, as with set
    EXPECT_EQ(o.size(), 1u);
    EXPECT_EQ(*o.find("k"), Value(2));
    // The result tells whether the name was there, so the second call gives false.
    EXPECT_TRUE(o.erase("k"));
    EXPECT_FALSE(o.erase("k"));

    // Unsigned values that fit int64 are the same integers as signed ones.
    EXPECT_EQ(Value(std::uint64_t{5}), Value(5));
    EXPECT_EQ(Value(std::uint64_t{5}).type(), Value::Type::Int);
    EXPECT_EQ(Value(std::numeric_limits<std::uint64_t>::max()).type(), Value::Type::UInt);

    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value("1"), Value(1));
    // Member order does not count for objects, but element order does for arrays.
    EXPECT_EQ(Value::object({{"a", 1}, {"b", 2}}), Value::object({{"b", 2}, {"a", 1}}));
    EXPECT_NE(Value::object({{"a", 1}}), Value::object({{"a", 1}, {"b", 2}}));
    EXPECT_NE(Value::array({1, 2}), Value::array({2, 1}));
    // Unlike plain doubles, two NaN values compare equal.
    EXPECT_EQ(Value(std::nan("")), Value(std::nan("")));
}

// ---- Typed access --------------------------------------------------------------------------

class JsonAccess : public ::testing::Test {
  protected:
    // obj_ is taken from doc_ after the move, since a pointer into *v would refer to a local that
    // ends with this method. If parsing fails, the fatal assertion keeps the test body from
    // running, so the null obj_ is never dereferenced.
    void SetUp() override {
        auto v = parse(R"({"s":"text","i":5,"neg":-1,"big":18446744073709551615,"f":1.5,)"
                       R"("fi":1.0,"b":true,"n":null,"a":[1,"two"],"o":{"x":1},)"
                       R"("token":"sk-live-123"})");
        ASSERT_TRUE(v.has_value()) << v.error().display();
        doc_ = std::move(*v);
        obj_ = *as_object(doc_);
    }
    // Owns what obj_ points into, so it must not be replaced once SetUp is done.
    Value doc_;
    const Object* obj_ = nullptr;
};

TEST_F(JsonAccess, ReadsMembersOfTheRightKind) {
    const Object& o = *obj_;
    EXPECT_EQ(get_string(o, "s").value(), "text");
    EXPECT_EQ(get_integer<std::int64_t>(o, "i").value(), 5);
    // The type asked for sets the range: 5 fits a uint8 as well as an int64.
    EXPECT_EQ(get_integer<std::uint8_t>(o, "i").value(), 5);
    EXPECT_EQ(get_integer<std::int32_t>(o, "neg").value(), -1);
    EXPECT_EQ(get_integer<std::uint64_t>(o, "big").value(),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(get_double(o, "f").value(), 1.5);
    EXPECT_EQ(get_double(o, "i").value(), 5.0);  // a float member accepts an integer
    EXPECT_EQ(get_bool(o, "b").value(), true);
    EXPECT_EQ(get_array(o, "a").value()->size(), 2u);
    EXPECT_EQ(get_integer<int>(*get_object(o, "o").value(), "x").value(), 1);

    // For the optional getters null and a missing member are the same: nullopt for strings,
    // numbers and booleans, a null pointer for arrays and objects.
    EXPECT_EQ(optional_string(o, "s").value(), "text");
    EXPECT_EQ(optional_string(o, "n").value(), std::nullopt);
    EXPECT_EQ(optional_string(o, "absent").value(), std::nullopt);
    EXPECT_EQ(optional_integer<std::uint16_t>(o, "i").value(), 5);
    EXPECT_EQ(optional_integer<std::uint16_t>(o, "n").value(), std::nullopt);
    EXPECT_EQ(optional_double(o, "absent").value(), std::nullopt);
    EXPECT_EQ(optional_bool(o, "b").value(), true);
    EXPECT_EQ(optional_array(o, "n").value(), nullptr);
    EXPECT_EQ(optional_object(o, "absent").value(), nullptr);
    EXPECT_NE(optional_object(o, "o").value(), nullptr);

    const Array& a = *get_array(o, "a").value();
    EXPECT_EQ(as_integer<int>(a[0]).value(), 1);
    EXPECT_EQ(as_string(a[1]).value(), "two");
}

TEST_F(JsonAccess, ErrorsNameTheMemberAndTheExpectedKind) {
    const Object& o = *obj_;
    // The getters return different result types; this brings them to one type that the table can
    // hold. Empty means that the call succeeded, which the loop counts as a failure.
    const auto err = [](auto r) -> std::optional<JsonError> {
        if (r.has_value()) {
            return std::nullopt;
        }
        return r.error();
    };
    struct Case {
        const char* name;
        // Kept as a call, so that each getter runs inside the loop under its own trace. The
        // lambdas capture by reference and must not outlive the test body.
        std::function<std::optional<JsonError>()> call;
        JsonKind kind;
        std::string display;
    };
    // Range is for integers that do not fit the type asked for, such as -1 as uint32; a float is a
    // Type error even when whole, as 1.0 is. An array element or a top-level value has no member
    // to name, so those texts go straight to the expected kind. The last name is 101 bytes long,
    // and the text shows its first 64 and then "...".
    const std::vector<Case> cases = {
        {"string from integer", [&] { return err(get_string(o, "i")); }, JsonKind::Type,
         R"(invalid JSON: member "i": expected a string, found an integer)"},
        {"required string is null", [&] { return err(get_string(o, "n")); }, JsonKind::Type,
         R"(invalid JSON: member "n": expected a string, found null)"},
        {"required string absent", [&] { return err(get_string(o, "nope")); }, JsonKind::Missing,
         R"(invalid JSON: missing member "nope" (expected a string))"},
        {"integer from 1.0", [&] { return err(get_integer<std::int64_t>(o, "fi")); },
         JsonKind::Type, R"(invalid JSON: member "fi": expected an integer, found a float)"},
        {"integer absent", [&] { return err(get_integer<int>(o, "nope")); }, JsonKind::Missing,
         R"(invalid JSON: missing member "nope" (expected an integer))"},
        {"int64 from above INT64_MAX", [&] { return err(get_integer<std::int64_t>(o, "big")); },
         JsonKind::Range,
         R"(invalid JSON: member "big": integer out of range for a 64-bit signed integer)"},
        {"uint32 from negative", [&] { return err(get_integer<std::uint32_t>(o, "neg")); },
         JsonKind::Range,
         R"(invalid JSON: member "neg": integer out of range for a 32-bit unsigned integer)"},
        {"int32 from uint64 max", [&] { return err(get_integer<std::int32_t>(o, "big")); },
         JsonKind::Range,
         R"(invalid JSON: member "big": integer out of range for a 32-bit signed integer)"},
        {"optional integer of wrong kind",
         [&] { return err(optional_integer<std::int16_t>(o, "s")); }, JsonKind::Type,
         R"(invalid JSON: member "s": expected an integer, found a string)"},
        {"double from string", [&] { return err(get_double(o, "s")); }, JsonKind::Type,
         R"(invalid JSON: member "s": expected a number, found a string)"},
        {"bool from integer", [&] { return err(get_bool(o, "i")); }, JsonKind::Type,
         R"(invalid JSON: member "i": expected a boolean, found an integer)"},
        {"array from object", [&] { return err(get_array(o, "o")); }, JsonKind::Type,
         R"(invalid JSON: member "o": expected an array, found an object)"},
        {"object from array", [&] { return err(get_object(o, "a")); }, JsonKind::Type,
         R"(invalid JSON: member "a": expected an object, found an array)"},
        {"optional string of wrong kind", [&] { return err(optional_string(o, "b")); },
         JsonKind::Type, R"(invalid JSON: member "b": expected a string, found a boolean)"},
        {"optional object of wrong kind", [&] { return err(optional_object(o, "s")); },
         JsonKind::Type, R"(invalid JSON: member "s": expected an object, found a string)"},
        {"secret value never echoed", [&] { return err(get_integer<int>(o, "token")); },
         JsonKind::Type, R"(invalid JSON: member "token": expected an integer, found a string)"},
        {"element of an array", [&] { return err(as_string((*get_array(o, "a").value())[0])); },
         JsonKind::Type, "invalid JSON: expected a string, found an integer"},
        {"top-level value", [&] { return err(as_object(Value::array())); }, JsonKind::Type,
         "invalid JSON: expected an object, found an array"},
        {"hostile member name is escaped and cut",
         [&] { return err(get_string(o, std::string(100, 'k') + "\n")); }, JsonKind::Missing,
         "invalid JSON: missing member \"" + std::string(64, 'k') + "\"... (expected a string)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<JsonError> e = c.call();
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->kind, c.kind);
        EXPECT_EQ(e->display(), c.display);
    }
}

}  // namespace
}  // namespace corvanta_base::json
