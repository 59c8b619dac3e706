/*
 * Checks the request builders against fixed inputs and exact output strings, without a network.
 * Path encoding runs from a table in which a row either gives its encoded text or expects a
 * refusal. The URL and request-part tests reuse one endpoint object and change it between checks,
 * so the order of their statements matters.
 */
#include "provider_config/request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::provider_config {
namespace {

struct PathCase {
    const char* value;
    const char* encoded;  // nullptr: refused
};

TEST(PathEncoding, KeepsSafeCharactersAndRefusesReaiming) {
    // The dot rows mark the border of the rule: "." and ".." as whole segments are refused, while
    // "..." and ".hidden" are ordinary names. "%2e%2e" shows that "%" is encoded rather than read
    // as an escape.
    const std::vector<PathCase> cases = {
        {"msg-1_a.b~c", "msg-1_a.b~c"},
        {"people/c1", "people/c1"},
        {"owner/repo", "owner/repo"},
        {"a:b@c!$&'()*+,;=", "a:b@c!$&'()*+,;="},
        {"id#frag", "id%23frag"},
        {"id?x=1", "id%3Fx=1"},
        {"100%", "100%25"},
        {"%2e%2e", "%252e%252e"},
        {"a b", "a%20b"},
        {"a\r\nb", "a%0D%0Ab"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"{id}", "%7Bid%7D"},
        {"back\\slash", "back%5Cslash"},
        {"..", nullptr},
        {".", nullptr},
        {"a/../b", nullptr},
        {"a/./b", nullptr},
        {"../x", nullptr},
        {"x/..", nullptr},
        {"", nullptr},
        {"/abs", nullptr},
        {"a//b", nullptr},
        {"trailing/", nullptr},
        {"...", "..."},
        {".hidden", ".hidden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto r = encode_path_value(c.value, "id");
        if (c.encoded == nullptr) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind, RequestError::Kind::UnsafePathValue);
            // The message must not echo the refused value. An empty string is found in any text,
            // so the empty case searches for "\x01" instead, which the message does not contain.
            EXPECT_EQ(r.error().message.find(c.value[0] == '\0' ? "\x01" : c.value),
                      std::string::npos);
        } else {
            ASSERT_TRUE(r.has_value()) << r.error().message;
            EXPECT_EQ(*r, c.encoded);
        }
    }
}

TEST(PathParams, FilledEncodedOrLeftAsWritten) {
    // "{id}" stands twice to show that each occurrence is filled, and the slash in "a/b" survives
    // as a separator.
    auto r = fill_path_params("/users/me/messages/{id}/attachments/{aid}/{id}",
                              {{"id", "42"}, {"aid", "a/b"}});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, "/users/me/messages/42/attachments/a/b/42");
    EXPECT_EQ(*fill_path_params("/m/{id}", {}), "/m/{id}");
    // A value cannot carry another placeholder or a query into the path.
    EXPECT_EQ(*fill_path_params("/m/{a}/{b}", {{"a", "{b}?x"}, {"b", "2"}}), "/m/%7Bb%7D%3Fx/2");
    EXPECT_FALSE(fill_path_params("/m/{id}", {{"id", ".."}}).has_value());
}

TEST(RequestAddress, BaseUrlPathAndQuery) {
    ApiConfig api{"https://api.example.com/v1", {}, {}};
    EndpointConfig e;
    e.path = "/list";
    // The names are given as q, n, z, f, o, and the expected URL has them sorted. The null `z`
    // still appears, as "z=", and the object `o` is sent as encoded JSON text.
    e.params = {{"q", Value("a b&c")},
                {"n", Value(5)},
                {"z", Value()},
                {"f", Value(false)},
                {"o", Value::object({{"a", 1}})}};
    auto url = request_url(api, e, "/list", std::string("tok/1"));
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(*url,
              "https://api.example.com/v1/list?f=false&n=5&o=%7B%22a%22%3A1%7D&q=a%20b%26c&z=&"
              "pageToken=tok%2F1");
    // With no params left, the cursor is the first pair and takes "?" as its separator.
    e.params.clear();
    e.pagination = PaginationConfig{"cursor", "after", "next", std::nullopt, std::nullopt};
    EXPECT_EQ(*request_url(api, e, "/list", std::string("c")),
              "https://api.example.com/v1/list?after=c");
    EXPECT_EQ(*request_url(api, e, "", std::nullopt), "https://api.example.com/v1");

    // With a base URL that ends at the host, a path must start with "/".
    ApiConfig bare{"https://api.example.com", {}, {}};
    // The base has no slash after its host, so this path would extend the host name itself.
    EXPECT_FALSE(request_url(bare, e, ".evil.example/x", std::nullopt).has_value());
    EXPECT_TRUE(request_url(bare, e, "/x", std::nullopt).has_value());
}

TEST(RequestParts, MethodHeadersAndNextPage) {
    EndpointConfig e;
    EXPECT_EQ(request_method(e, "POST"), "POST");
    e.method = "PATCH";
    EXPECT_EQ(request_method(e, "POST"), "PATCH");
    // A space, an empty text, a line break and a parenthesis each make a set method invalid, which
    // yields "GET" and not the fallback "POST".
    for (const char* bad : {"GE T", "", "GET\r\n", "P(ST"}) {
        e.method = bad;
        EXPECT_EQ(request_method(e, "POST"), "GET") << bad;
    }

    ApiConfig api{"https://h.example",
                  {{"authorization", "Bearer {{access_token}}"},
                   {"X-Token", "t={{access_token}};v=1"},
                   {"Accept", "application/json"}},
                  {}};
    // The lower-case "authorization" entry is dropped, which leaves two of three; they follow the
    // map's name order.
    const auto headers = configured_headers(api, "AT");
    ASSERT_EQ(headers.size(), 2U);
    EXPECT_EQ(headers[0], (std::pair<std::string, std::string>{"Accept", "application/json"}));
    EXPECT_EQ(headers[1], (std::pair<std::string, std::string>{"X-Token", "t=AT;v=1"}));

    const Value response = Value::object({{"next", "p2"}, {"num", 3}});
    EXPECT_FALSE(next_page_cursor(e, response));  // no pagination
    e.pagination = PaginationConfig{"token", std::nullopt, "next", std::nullopt, std::nullopt};
    EXPECT_EQ(next_page_cursor(e, response), "p2");
    // The member exists but holds the integer 3, and only strings count as cursors.
    e.pagination->response_field = "num";
    EXPECT_FALSE(next_page_cursor(e, response));
    e.pagination->response_field = "missing";
    EXPECT_FALSE(next_page_cursor(e, response));

    EXPECT_EQ(query_param_text(Value()), "");
    EXPECT_EQ(query_param_text(Value(5)), "5");
    EXPECT_EQ(query_param_text(Value(1.5)), "1.5");
    EXPECT_EQ(query_param_text(Value("s")), "s");
}

}  // namespace
}  // namespace corvanta_core::provider_config
