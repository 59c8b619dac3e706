/*
 * Runs `discover_capability` against a fake client that answers by address prefix. One test maps
 * realistic responses through configurations from the test data directory and compares the records
 * as sorted JSON. The other builds small configurations inline and checks the exact error text of
 * each failure.
 */
#include "provider_config/discovery.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "provider_config/fakes_testutil.hpp"

namespace corvanta_core::provider_config {
namespace {

namespace json = corvanta_base::json;
using testing::config_of;
using testing::FakeProviderClient;
using testing::json_of;
using testing::read_testdata;

TEST(Discovery, ListsTheChannelsOfTheFirstPage) {
    struct Case {
        const char* config;
        const char* response;
        const char* expected;  // the channel records, compact and sorted
    };
    // The two responses differ in shape: the first is an object with its items under a member, the
    // second a bare array. The first also carries a `nextPageToken`, which must not lead to a
    // second request.
    const std::vector<Case> cases = {
        {"gmail.json",
         R"({"labels":[{"id":"INBOX","name":"Inbox","type":"SYSTEM"},{"id":"L1","name":"Work",
             "type":"USER"}],"nextPageToken":"ignored"})",
         R"([{"external_id":"INBOX","kind":"system","name":"Inbox"},)"
         R"({"external_id":"L1","kind":"user","name":"Work"}])"},
        {"github.json", R"([{"full_name":"octo-org/octo-repo","name":"octo-repo"}])",
         R"([{"external_id":"octo-org/octo-repo","name":"octo-repo"}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        FakeProviderClient client;
        // The prefix matches any https address, so a single route serves every configuration.
        client.route("https://", {json_of(c.response)});
        auto channels = discover_capability(config_of(read_testdata(c.config)), client);
        ASSERT_TRUE(channels.has_value()) << channels.error().display();
        EXPECT_EQ(json::write_sorted(json::Value(json::Array(*channels))).value(), c.expected);
        // The size check is fatal because the next lines index the first request. It also fails if
        // the configuration could not be read: `config_of` then returns an empty one, for which
        // nothing is sent.
        ASSERT_EQ(client.requests.size(), 1U);
        EXPECT_EQ(client.requests[0].method, "GET");
        EXPECT_EQ(client.requests[0].url.find("pageToken"), std::string::npos);
    }
}

TEST(Discovery, ReportsWhatIsMissing) {
    // This text is deliberately left open after a comma. Each case appends its own `discovery`
    // member and the closing brace.
    const char* base = R"({"api":{"baseUrl":"https://api.example.com",
        "endpoints":{"list":{"path":"/channels"}}},
        "transformations":{"ch":{"mappings":[{"target":"x","source":"v",
                                              "transforms":["base64_decode"]}]}},)";
    struct Case {
        std::string doc;
        testing::Response response;
        const char* error;  // nullptr: an empty list
    };
    // The cases follow the order of the steps in the code. The missing transformation needs a good
    // response, since the fetch comes before that lookup, and the last case gives the number 5 to
    // a transform that takes strings.
    const std::vector<Case> cases = {
        {"{}", json_of("[]"), nullptr},
        {std::string(base) + R"("discovery":{"endpoint":"nope","transformation":"ch"}})",
         json_of("[]"), "discovery endpoint not configured: nope"},
        {std::string(base) + R"("discovery":{"endpoint":"list","transformation":"ch"}})",
         std::unexpected(testing::http_error(500)),
         "discovery fetch failed: request failed (500): provider refused"},
        {std::string(base) + R"("discovery":{"endpoint":"list","transformation":"nope"}})",
         json_of("[]"), "discovery transformation not configured: nope"},
        {std::string(base) + R"("discovery":{"endpoint":"list","transformation":"ch"}})",
         json_of(R"([{"v":5}])"), "discovery transform failed: base64_decode expects string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        FakeProviderClient client;
        client.route("https://", {c.response});
        auto r = discover_capability(config_of(c.doc), client);
        // Without a `discovery` block the result is success with no channels, not an error.
        if (c.error == nullptr) {
            ASSERT_TRUE(r.has_value());
            EXPECT_TRUE(r->empty());
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().display(), c.error);
        }
    }
}

}  // namespace
}  // namespace corvanta_core::provider_config
