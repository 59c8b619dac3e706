// The request layer's pure rules: status texts, URL and header forming, and the reading of list
// envelopes and wire records.

#include "cloud/request.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace corvanta_core::cloud {
namespace {

using ::testing::HasSubstr;

TEST(CloudRequestRules, StatusTexts) {
    const struct {
        long code;
        const char* text;
    } cases[] = {{404, "404 Not Found"},
                 {409, "409 Conflict"},
                 {503, "503 Service Unavailable"},
                 {599, "599 <unknown status code>"},
                 {0, "0 <unknown status code>"}};
    for (const auto& c : cases) {
        EXPECT_EQ(status_text(c.code), c.text) << c.code;
    }
}

TEST(CloudRequestRules, BaseUrlLosesEveryTrailingSlash) {
    EXPECT_EQ(trim_base_url("https://api.example.test//") + "/sources",
              "https://api.example.test/sources");
    EXPECT_EQ(trim_base_url("https://api.example.test/v1"), "https://api.example.test/v1");
    EXPECT_EQ(trim_base_url("///"), "");
}

TEST(CloudRequestRules, PathSegmentsArePercentEncoded) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"passkey", "passkey"},       {"../claim", "..%2Fclaim"},
                 {"a b?c#d", "a%20b%3Fc%23d"}, {"pass-key_1.x~", "pass-key_1.x~"},
                 {"\xC3\xA9", "%C3%A9"},       {"", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(encode_path_segment(c.in), c.out) << c.in;
    }
}

TEST(CloudRequestRules, HeaderValuesThatCouldBreakTheRequestAreRefused) {
    const struct {
        std::string value;
        bool ok;
    } cases[] = {{"abc.DEF-123_~+/=", true}, {"", true},       {"with space\tand tab", true},
                 {"a\r\nX-Evil: 1", false},  {"a\nb", false},  {std::string("a\0b", 3), false},
                 {"a\x7F", false},           {"a\x01", false}, {"caf\xC3\xA9", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_header_value(c.value), c.ok) << c.value;
    }
}

TEST(CloudRequestRules, AuthHeadersNameTheRefusedHeaderButNotItsValue) {
    auto ok = auth_headers("", std::optional<std::string>(""));
    ASSERT_TRUE(ok.has_value());
    ASSERT_EQ(ok->size(), 2U);
    EXPECT_EQ((*ok)[0].second, "Bearer ");
    EXPECT_EQ((*ok)[1].first, "X-Corvanta-Device");
    EXPECT_EQ((*ok)[1].second, "");
    EXPECT_EQ(auth_headers("t", std::nullopt)->size(), 1U);

    auto bad_bearer = auth_headers("secret\r\nX-Injected: 1", std::nullopt);
    ASSERT_FALSE(bad_bearer.has_value());
    EXPECT_EQ(bad_bearer.error().kind, ApiErrorKind::Http);
    EXPECT_THAT(bad_bearer.error().display(), HasSubstr("Authorization"));
    EXPECT_THAT(bad_bearer.error().display(), ::testing::Not(HasSubstr("secret")));

    auto bad_device = auth_headers("t", std::optional<std::string>("dev\nsecret"));
    ASSERT_FALSE(bad_device.has_value());
    EXPECT_THAT(bad_device.error().display(), HasSubstr("X-Corvanta-Device"));
    EXPECT_THAT(bad_device.error().display(), ::testing::Not(HasSubstr("secret")));
}

TEST(CloudRequestRules, ErrorDisplayTexts) {
    EXPECT_EQ(ApiError::http("x").display(), "http error: x");
    EXPECT_EQ(ApiError::decode("x").display(), "decode error: x");
    EXPECT_EQ(ApiError::storage("storage error: x").display(), "storage error: storage error: x");
}

TEST(CloudRequestRules, ListEnvelopes) {
    const struct {
        const char* body;
        bool ok;
        std::size_t count;
    } cases[] = {
        {R"({"items":[]})", true, 0},
        {R"({"items":[1,2],"next":null})", true, 2},
        {R"( {"other":{"items":5},"items":[{}]} )", true, 1},
        {R"([1,2])", false, 0},
        {R"({})", false, 0},
        {R"({"items":null})", false, 0},
        {R"({"items":[],"items":[]})", false, 0},
        {R"({"items":[]} x)", false, 0},
        {"", false, 0},
        {"<html>", false, 0},
    };
    for (const auto& c : cases) {
        auto body = parse_body(c.body);
        auto items = body ? list_items(std::move(*body))
                          : std::expected<json::Array, ApiError>(std::unexpected(body.error()));
        ASSERT_EQ(items.has_value(), c.ok) << c.body;
        if (items) {
            EXPECT_EQ(items->size(), c.count) << c.body;
        } else {
            EXPECT_EQ(items.error().kind, ApiErrorKind::Decode) << c.body;
        }
    }
}

TEST(CloudRequestRules, RecordMembers) {
    const struct {
        const char* body;
        bool ok;
    } cases[] = {
        {R"({"s":"a","i":1,"n":1.5})", true},
        {R"({"s":"a","i":1,"n":2,"o":null,"x":[1,{"y":2}]})", true},
        {R"({"s":"a","i":1,"n":1,"o":"t","l":-5})", true},
        {R"({"i":1,"n":1})", false},                   // required string missing
        {R"({"s":null,"i":1,"n":1})", false},          // required string null
        {R"({"s":"a","i":1.0,"n":1})", false},         // integer written as float
        {R"({"s":"a","i":"1","n":1})", false},         // quoted integer
        {R"({"s":"a","i":2147483648,"n":1})", false},  // beyond 32 bits
        {R"({"s":"a","i":1,"n":"1"})", false},
        {R"({"s":"a","i":1,"n":1,"o":5})", false},  // optional string of another type
        {R"({"s":"a","i":1,"n":1,"l":9223372036854775808})", false},
    };
    for (const auto& c : cases) {
        auto v = parse_body(c.body);
        if (!v) {
            EXPECT_FALSE(c.ok) << c.body;
            continue;
        }
        RecordReader r(*v, "record");
        (void)r.required_string("s");
        (void)r.required_int32("i");
        (void)r.required_number("n");
        (void)r.optional_string("o");
        (void)r.optional_int64("l");
        EXPECT_EQ(r.finish().has_value(), c.ok) << c.body;
    }
}

}  // namespace
}  // namespace corvanta_core::cloud
