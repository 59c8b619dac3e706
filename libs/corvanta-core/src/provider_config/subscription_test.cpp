/*
 * Pins down how a push watch is built, registered, read back and renewed, without touching a
 * network. The first tests take the pure steps one at a time: filling the body's placeholders,
 * minting identifiers, building the request, reading expiry and resource id, and deciding on
 * renewal. The last one runs `register_watch` as a whole against `FakeProviderClient`, which
 * supplies the answers and records the requests. Most tests are tables of cases compared with
 * literal results, and they share one fixed request time, so the day-ahead expiry is a constant
 * text.
 */
#include "provider_config/subscription.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/uuid.hpp"
#include "provider_config/fakes_testutil.hpp"

namespace corvanta_core::provider_config {
namespace {

namespace json = corvanta_base::json;
using testing::config_of;
using testing::FakeProviderClient;
using testing::json_of;
using testing::read_testdata;

// 2023-11-14T22:13:20Z.
constexpr std::int64_t kRequestedAt = 1'700'000'000;
// Each value is different, so a placeholder filled from the wrong field shows up in the result.
// The struct holds only views; they stay valid here because they refer to string literals.
const WatchVariables kVars{"wid", "https://cb.example/webhook/a/b/wid", "s3cret", "topic",
                           kRequestedAt};

// Covers where replacement happens (strings at any depth) and where it does not (member names,
// unknown placeholders, values that are not strings).
TEST(WatchBody, ReplacesThePlaceholdersInEveryString) {
    struct Case {
        const char* name;
        const char* body;
        const char* expected;
    };
    // The expected texts must list members in ascending byte order, because the result is written
    // sorted: `a` comes before `{{secret}}` since `{` sorts after the letters. The last case keeps
    // `{{now}}`, which is no known name, and `{{ {{secret}`, which lacks its second closing brace.
    const std::vector<Case> cases = {
        {"nested strings, names untouched",
         R"({"{{secret}}":"{{secret}}","a":[{"b":"{{webhook_id}}"},"x{{pubsub_topic}}y"]})",
         R"({"a":[{"b":"wid"},"xtopicy"],"{{secret}}":"s3cret"})"},
        {"adjacent placeholders replaced in place", R"("{{callback_url}}{{webhook_id}}")",
         R"("https://cb.example/webhook/a/b/widwid")"},
        {"the expiry asked for: a day from now, in UTC",
         R"({"expirationDateTime":"{{now_plus_1d}}","until":["by {{now_plus_1d}}."]})",
         R"({"expirationDateTime":"2023-11-15T22:13:20Z","until":["by 2023-11-15T22:13:20Z."]})"},
        {"other placeholders and values are copied",
         R"({"at":"{{now}}","n":5,"t":true,"z":null,"open":"{{ {{secret}"})",
         R"({"at":"{{now}}","n":5,"open":"{{ {{secret}","t":true,"z":null})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing sorted text makes the check independent of the order in which rendering stores
        // the members.
        EXPECT_EQ(json::write_sorted(render_watch_body(json_of(c.body), kVars)).value(),
                  c.expected);
    }
}

TEST(WatchBody, AReplacementIsNotSearchedForPlaceholders) {
    // A callback address holding a placeholder's text must not pull the secret into it.
    const WatchVariables vars{"wid", "https://cb.example/{{secret}}", "s3cret", "", kRequestedAt};
    // The empty topic becomes empty text, so nothing follows the bar; its placeholder does not
    // stay behind.
    EXPECT_EQ(render_watch_body(json::Value("{{callback_url}}|{{pubsub_topic}}"), vars),
              json::Value("https://cb.example/{{secret}}|"));
}

// Two mints give four texts. Parsing each one and writing it back must return the same text, which
// rules out upper case, braces or missing hyphens.
TEST(WatchIds, AreFreshVersionFourUuids) {
    auto a = mint_watch_ids();
    auto b = mint_watch_ids();
    ASSERT_TRUE(a.has_value() && b.has_value());
    for (const std::string& text : {a->id, a->secret, b->id, b->secret}) {
        auto parsed = corvanta_base::uuid::parse(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(parsed->version(), 4);
        EXPECT_EQ(parsed->to_string(), text);  // lower case, hyphenated
    }
    // The callback addresses used in these tests end in the watch id, so a secret equal to the id
    // could be read from the address.
    EXPECT_NE(a->id, a->secret);
    EXPECT_NE(a->id, b->id);
}

// Goes through a configuration from test data, an inline one that sets its own method and query
// parameters, and the ways the endpoint lookup can fail.
TEST(WatchRequest, IsBuiltFromTheSubscriptionEndpoint) {
    const WatchIds ids{"wid", "s3cret"};
    auto gmail =
        watch_request(config_of(read_testdata("gmail.json")), ids, "https://cb/x", kRequestedAt);
    // The assertion has to come first: the lines below dereference the result, which is undefined
    // when it holds an error.
    ASSERT_TRUE(gmail.has_value()) << gmail.error().display();
    EXPECT_EQ(gmail->method, "POST");
    EXPECT_EQ(gmail->url, "https://gmail.googleapis.com/gmail/v1/users/me/watch");
    EXPECT_EQ(json::write_sorted(*gmail->body).value(),
              R"({"labelIds":["INBOX"],"topicName":"projects/corvanta/topics/gmail-push"})");

    // Endpoint `w` names its own method, which replaces the default POST, and its numeric
    // parameter `v` ends up in the query as `?v=2`.
    const char* put = R"({"api":{"baseUrl":"https://api.example.com",
        "endpoints":{"w":{"path":"/hooks","method":"PUT","params":{"v":2}}}},
        "subscription":{"endpoint":"w","body":{"k":"{{secret}}"},"tokenLocation":"header"}})";
    auto named = watch_request(config_of(put), ids, "https://cb/x", kRequestedAt);
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->method, "PUT");
    EXPECT_EQ(named->url, "https://api.example.com/hooks?v=2");

    struct Failure {
        const char* doc;
        const char* message;
    };
    // A document without an `api` block and one whose `api` has no endpoints give the same
    // message, so a caller sees one error for both. The first document fails earlier, for want of
    // a subscription.
    const std::vector<Failure> failures = {
        {"{}", "capability declares no subscription block"},
        {R"({"subscription":{"endpoint":"w","body":{},"tokenLocation":"h"}})",
         "subscription endpoint 'w' not in api.endpoints"},
        {R"({"api":{"baseUrl":"https://a.example"},
             "subscription":{"endpoint":"w","body":{},"tokenLocation":"h"}})",
         "subscription endpoint 'w' not in api.endpoints"},
    };
    for (const auto& f : failures) {
        auto r = watch_request(config_of(f.doc), ids, "https://cb/x", kRequestedAt);
        ASSERT_FALSE(r.has_value()) << f.doc;
        EXPECT_EQ(r.error().display(), f.message);
    }
}

// Without the "rfc3339" format the value is read as a whole number, from a JSON integer or from
// text; with it only a date text counts.
TEST(WatchResponse, ReadsTheExpiry) {
    struct Case {
        const char* format;  // nullptr: absent
        const char* response;
        std::optional<std::int64_t> expected;
    };
    // The limits are exact: the text for INT64_MIN is accepted, while 9223372036854775808, one
    // above INT64_MAX, gives none. A lone sign, a leading space or trailing letters also give none
    // instead of a partial number. The offset case converts 02:00:00.250 at +02:00 to midnight UTC
    // plus 250 ms, hence 1735689600250.
    const std::vector<Case> cases = {
        {nullptr, R"({"exp":1735689600000})", 1735689600000},
        {nullptr, R"({"exp":-5})", -5},
        {nullptr, R"({"exp":"1735689600000"})", 1735689600000},
        {nullptr, R"({"exp":"+42"})", 42},
        {nullptr, R"({"exp":"-42"})", -42},
        {nullptr, R"({"exp":"-9223372036854775808"})", INT64_MIN},
        {nullptr, R"({"exp":"9223372036854775808"})", std::nullopt},
        {nullptr, R"({"exp":18446744073709551615})", std::nullopt},
        {nullptr, R"({"exp":"+"})", std::nullopt},
        {nullptr, R"({"exp":"-"})", std::nullopt},
        {nullptr, R"({"exp":""})", std::nullopt},
        {nullptr, R"({"exp":"12a"})", std::nullopt},
        {nullptr, R"({"exp":" 12"})", std::nullopt},
        {nullptr, R"({"exp":1.5})", std::nullopt},
        {nullptr, R"({"exp":true})", std::nullopt},
        {nullptr, R"({"other":1})", std::nullopt},
        {"epoch", R"({"exp":"2025-01-01T00:00:00Z"})", std::nullopt},
        {"rfc3339", R"({"exp":"2025-01-01T02:00:00.250+02:00"})", 1735689600250},
        {"rfc3339", R"({"exp":"2025-01-01T00:00:00Z"})", 1735689600000},
        {"rfc3339", R"({"exp":1735689600000})", std::nullopt},
        {"rfc3339", R"({"exp":"tomorrow"})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        SubscriptionConfig s;
        s.expiration_path = "exp";
        // Leaving the field unset is a case of its own, different from setting some other format
        // name such as "epoch".
        if (c.format != nullptr) {
            s.expiration_format = c.format;
        }
        EXPECT_EQ(watch_expiry_ms(s, json_of(c.response)), c.expected);
    }
    // Without a configured path there is no expiry, even though the response has a usable number.
    SubscriptionConfig no_path;
    EXPECT_EQ(watch_expiry_ms(no_path, json_of(R"({"exp":1})")), std::nullopt);
}

// Numbers become their JSON text, so 9182736 is returned as "9182736"; null, arrays and a missing
// member give none.
TEST(WatchResponse, ReadsTheResourceIdentifier) {
    struct Case {
        const char* response;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {R"({"r":{"id":"abc"}})", "abc"},
        {R"({"r":{"id":9182736}})", "9182736"},
        {R"({"r":{"id":1.5}})", "1.5"},
        {R"({"r":{"id":null}})", std::nullopt},
        {R"({"r":{"id":["abc"]}})", std::nullopt},
        {R"({"r":{}})", std::nullopt},
    };
    // The path is dotted: `r.id` steps into object `r` and reads its member `id`.
    SubscriptionConfig s;
    s.resource_id_path = "r.id";
    for (const auto& c : cases) {
        EXPECT_EQ(watch_resource_id(s, json_of(c.response)), c.expected) << c.response;
    }
    // One byte over the limit, 1,025 in all. The identifier is refused outright and not cut short,
    // since a shortened one would name a different resource.
    const std::string huge(kMaxWatchResourceIdBytes + 1, 'x');
    EXPECT_EQ(
        watch_resource_id(s, json::Value::object({{"r", json::Value::object({{"id", huge}})}})),
        std::nullopt);
}

// Expiry and current time are in milliseconds, the window in seconds, so the default of 86,400 s
// is 86,400,000 ms.
TEST(WatchRenewal, FollowsTheRenewalWindow) {
    constexpr std::int64_t kRenewalNow = 1'000'000'000;
    struct Case {
        const char* name;
        std::optional<std::int64_t> renew_before;
        std::optional<std::string> id;
        std::optional<std::int64_t> expires;
        bool expected;
    };
    // The edge is inclusive: an expiry exactly 86,400,000 ms ahead is due, one millisecond more is
    // not. The empty id has an expiry far outside the window, so only the id can make it due. In
    // the last case, turning INT64_MAX seconds into milliseconds would overflow a signed 64-bit
    // integer, yet the answer must still be true.
    const std::vector<Case> cases = {
        {"nothing recorded", std::nullopt, std::nullopt, std::nullopt, true},
        {"no expiry", std::nullopt, "w", std::nullopt, true},
        {"empty id", std::nullopt, "", kRenewalNow + 999'999'999, true},
        {"default window, far", std::nullopt, "w", kRenewalNow + 86'400'001, false},
        {"default window, edge", std::nullopt, "w", kRenewalNow + 86'400'000, true},
        {"zero window, not reached", 0, "w", kRenewalNow + 1, false},
        {"zero window, reached", 0, "w", kRenewalNow, true},
        {"huge window does not overflow", INT64_MAX, "w", INT64_MAX, true},
    };
    for (const auto& c : cases) {
        SubscriptionConfig s;
        s.renew_before_seconds = c.renew_before;
        EXPECT_EQ(watch_needs_registration(s, c.id, c.expires, kRenewalNow), c.expected) << c.name;
    }
}

TEST(WatchRegistration, ChecksThePushTarget) {
    struct Case {
        std::optional<std::string> topic;
        const char* callback;
        const char* error;  // nullptr: accepted
    };
    // A usable topic makes the callback irrelevant, so even an empty address passes. A topic that
    // is present but empty, or still holds `{{`, is refused, and a valid https callback does not
    // make up for it.
    const std::vector<Case> cases = {
        {std::nullopt, "https://cb.example/webhook/a/b/c", nullptr},
        {std::nullopt, "http://cb.example/webhook/a/b/c", "callback URL is not HTTPS"},
        {"projects/p/topics/t", "", nullptr},
        {"", "https://cb.example/x", "no Pub/Sub topic configured"},
        {"projects/{{project}}/topics/t", "https://cb.example/x", "no Pub/Sub topic configured"},
    };
    for (const auto& c : cases) {
        SubscriptionConfig s;
        s.pubsub_topic = c.topic;
        auto r = check_push_target(s, c.callback);
        if (c.error == nullptr) {
            EXPECT_TRUE(r.has_value()) << c.callback;
        } else {
            ASSERT_FALSE(r.has_value()) << c.callback;
            EXPECT_EQ(r.error().display(), c.error);
        }
    }
}

// Runs the accepted, the refused and the never-sent registration in turn, each with its own fake
// client so that recorded requests do not mix.
TEST(WatchRegistration, SendsTheWatchAndReadsTheRecord) {
    const CapabilityConfig graph = config_of(read_testdata("graph_mail.json"));
    FakeProviderClient client;
    client.route("https://graph.microsoft.com/v1.0/subscriptions",
                 {json_of(R"({"id":"sub-1","expirationDateTime":"2025-01-02T00:00:00Z"})")});
    const WatchIds ids{"wid", "s3cret"};
    auto record =
        register_watch(graph, client, ids, "https://cb.example/webhook/a/b/wid", kRequestedAt);
    ASSERT_TRUE(record.has_value()) << record.error().display();
    // 2025-01-02T00:00:00Z in milliseconds. The expiry kept is the one the provider granted, not
    // the one the request asked for.
    EXPECT_EQ(record->expires_at_ms, 1735776000000);
    EXPECT_EQ(record->resource_id, "sub-1");
    EXPECT_EQ(record->id, "wid");
    EXPECT_EQ(record->secret, "s3cret");
    EXPECT_EQ(record->token_location, "clientState");
    ASSERT_EQ(client.requests.size(), 1U);
    EXPECT_EQ(client.requests[0].method, "POST");
    EXPECT_EQ(client.requests[0].minimum_interval_ms, 1000U);
    const json::Value& body = *client.requests[0].body;
    // The secret goes out under `clientState`, the same name the record reports as its token
    // location.
    EXPECT_EQ(*transform::extract_value(body, "clientState"), json::Value("s3cret"));
    EXPECT_EQ(*transform::extract_value(body, "notificationUrl"),
              json::Value("https://cb.example/webhook/a/b/wid"));
    // The subscription lasts a day from the request.
    EXPECT_EQ(*transform::extract_value(body, "expirationDateTime"),
              json::Value("2023-11-15T22:13:20Z"));

    // A refused watch names the provider error, never the secret.
    FakeProviderClient refusing;
    // The failure's detail repeats the secret, as a provider echoing the request might. The exact
    // text expected below shows that this detail is left out.
    refusing.route("https://", {std::unexpected(testing::http_error(403, "s3cret echoed"))});
    auto failed =
        register_watch(graph, refusing, ids, "https://cb.example/webhook/a/b/wid", kRequestedAt);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().display(),
              "watch request failed: request failed (403): provider refused");

    // A plain-http callback never reaches the provider.
    FakeProviderClient unused;
    auto plain =
        register_watch(graph, unused, ids, "http://cb.example/webhook/a/b/wid", kRequestedAt);
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error().kind, SubscriptionError::Kind::CallbackNotHttps);
    // The error kind alone would not show when the check ran; the empty request list proves it
    // comes before sending.
    EXPECT_TRUE(unused.requests.empty());
}

}  // namespace
}  // namespace corvanta_core::provider_config
