#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "provider_sync/http/clients.hpp"
#include "provider_sync/http/discovery.hpp"
#include "provider_sync/http/fake_provider_server_testutil.hpp"
#include "provider_sync/http/fake_timer_testutil.hpp"
#include "provider_sync/http/watches.hpp"

namespace corvanta_core::provider_http {
namespace {

namespace json = corvanta_base::json;
using provider_config::CapabilityConfig;
using testing::FakeProviderServer;
using testing::FakeResponse;

json::Value parse(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? std::move(*v) : json::Value();
}

CapabilityConfig config_for(const FakeProviderServer& server, const std::string& rest) {
    const std::string text = R"({"api":{"baseUrl":")" + server.base_url() +
                             R"(","endpoints":{"calendars":{"path":"/calendars"},
                                 "watch":{"path":"/watch","method":"POST"}}})" +
                             rest + "}";
    auto c = CapabilityConfig::deserialize(text, provider_config::ReadOptions{true});
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().display());
    return c ? std::move(*c) : CapabilityConfig{};
}

std::shared_ptr<ProviderHttpClient> client_for(const FakeProviderServer& server) {
    auto c =
        build_bearer_client(server.base_url(), {}, "access-token",
                            HttpClientOptions{std::make_shared<testing::FakeRequestTimer>(), true});
    EXPECT_TRUE(c.has_value());
    return *c;
}

std::string compact(const std::vector<DiscoveredChannel>& channels) {
    std::string out;
    for (const DiscoveredChannel& c : channels) {
        out += c.external_id + "|" + c.capability + "|" + c.name + "|" +
               json::write_sorted(c.metadata).value() + "|" + (c.enabled ? "on" : "off") + ";";
    }
    return out;
}

constexpr const char* kMappings =
    R"([{"target":"external_id","source":"id"},{"target":"name","source":"summary"},
        {"target":"enabled","source":"on"},{"target":"metadata","source":"meta"},
        {"target":"capability","source":"cap"}])";

TEST(HttpDiscovery, MapsEachListedItemToAChannel) {
    struct Case {
        const char* label;
        const char* entity_type;  // nullptr: none
        const char* answer;
        const char* channels;
    };
    const std::vector<Case> cases = {
        {"a list", "calendar",
         R"({"items":[{"id":"c1","summary":"Work","on":false,"meta":{"tz":"UTC"}},
                      {"id":"","summary":"blank id"},{"summary":"no id"},{"id":7},
                      {"id":"c2","on":"yes","cap":"tasks"}]})",
         R"(c1|calendar|Work|{"tz":"UTC"}|off;c2|tasks||{}|on;)"},
        {"no entity type", nullptr, R"({"items":[{"id":"c1"}]})", "c1|channel||{}|on;"},
        {"one object instead of a list", "calendar", R"({"id":"primary","summary":"Me"})",
         "primary|calendar|Me|{}|on;"},
        {"a list under another name", "calendar", R"({"calendars":[{"id":"x"}]})", ""},
        {"an empty object", "calendar", R"({})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeProviderServer server;
        const json::Value answer = parse(c.answer);
        server.on("GET", "/calendars",
                  [answer](const testing::FakeRequest&) { return FakeResponse::json(answer); });
        const std::string entity = c.entity_type != nullptr
                                       ? std::string(R"("entityType":")") + c.entity_type + "\","
                                       : "";
        const CapabilityConfig config =
            config_for(server, R"(,"discovery":{"endpoint":"calendars","transformation":"ch"},
                    "transformations":{"ch":{)" +
                                   entity + R"("mappings":)" + kMappings + "}}");
        auto channels = discover_channels_for_capability(config, *client_for(server));
        ASSERT_TRUE(channels.has_value()) << channels.error();
        EXPECT_EQ(compact(*channels), c.channels);
        EXPECT_EQ(server.count("/calendars"), 1U);
    }
}

TEST(HttpDiscovery, ReportsWhatFails) {
    struct Case {
        const char* label;
        std::string rest;
        std::optional<FakeResponse> reply;
        const char* error;  // nullptr: an empty list
        std::size_t requests;
    };
    const std::string transformations =
        R"(,"transformations":{"ch":{"mappings":[{"target":"external_id","source":"id",
                                                  "transforms":["base64_decode"]}]}})";
    const std::vector<Case> cases = {
        {"no discovery block", "", std::nullopt, nullptr, 0},
        {"unknown endpoint",
         R"(,"discovery":{"endpoint":"nope","transformation":"ch"})" + transformations,
         std::nullopt, "discovery endpoint not configured: nope", 0},
        {"provider error",
         R"(,"discovery":{"endpoint":"calendars","transformation":"ch"})" + transformations,
         FakeResponse::status(500),
         "discovery fetch failed: request failed (500): the provider refused the request", 1},
        {"expired token",
         R"(,"discovery":{"endpoint":"calendars","transformation":"ch"})" + transformations,
         FakeResponse::status(401), "discovery fetch failed: OAuth token expired", 1},
        {"not JSON",
         R"(,"discovery":{"endpoint":"calendars","transformation":"ch"})" + transformations,
         FakeResponse::text("<html/>"), "discovery fetch failed: invalid response from provider",
         1},
        {"unknown transformation",
         R"(,"discovery":{"endpoint":"calendars","transformation":"nope"})" + transformations,
         FakeResponse::json(parse(R"({"items":[]})")),
         "discovery transformation not configured: nope", 1},
        {"transform failure",
         R"(,"discovery":{"endpoint":"calendars","transformation":"ch"})" + transformations,
         FakeResponse::json(parse(R"({"items":[{"id":5}]})")),
         "discovery transform failed: base64_decode expects string", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeProviderServer server;
        if (c.reply) {
            server.script("/calendars", {*c.reply});
        }
        auto r = discover_channels_for_capability(config_for(server, c.rest), *client_for(server));
        if (c.error == nullptr) {
            ASSERT_TRUE(r.has_value()) << r.error();
            EXPECT_TRUE(r->empty());
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), c.error);
        }
        EXPECT_EQ(server.requests().size(), c.requests);
    }
}

TEST(Watches, MintsIndependentCredentials) {
    auto a = mint_webhook_credentials();
    auto b = mint_webhook_credentials();
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(b.has_value());
    EXPECT_NE(a->webhook_id, b->webhook_id);
    EXPECT_NE(a->webhook_id, a->secret);
    EXPECT_EQ(a->webhook_id.size(), 36U);
    EXPECT_EQ(a->webhook_id[14], '4');
}

TEST(Watches, RendersPlaceholdersInStringValuesOnly) {
    const json::Value body = parse(
        R"({"id":"{{webhook_id}}","{{secret}}":"k","outer":{"list":["x-{{webhook_id}}",3,null,
           {"to":"{{callback_url}}?s={{secret}}","topic":"{{pubsub_topic}}","other":"{{now}}",
            "expires":"{{now_plus_1d}}"}]}})");
    // The request is made at 2023-11-14T22:13:20Z.
    const json::Value rendered = render_subscription_body(
        body, WebhookCredentials{"wh-1", "sec-1"},
        WatchTemplateVariables{"https://cb.example/p", "topic-1", 1'700'000'000});
    EXPECT_EQ(json::write_sorted(rendered).value(),
              R"({"id":"wh-1","outer":{"list":["x-wh-1",3,null,{"expires":"2023-11-15T22:13:20Z",)"
              R"("other":"{{now}}","to":"https://cb.example/p?s=sec-1","topic":"topic-1"}]},)"
              R"("{{secret}}":"k"})");
}

TEST(Watches, RegistersAndReadsTheAnswer) {
    struct Case {
        const char* label;
        const char* reading;  // the subscription's expiry and resource settings
        const char* answer;   // nullptr: the server's watch route
        std::optional<std::int64_t> expires_at_ms;
        std::optional<std::string> resource_id;
    };
    const std::vector<Case> cases = {
        {"the server's watch", R"("expirationPath":"expiration","resourceIdPath":"resourceId")",
         nullptr, 1767225600000, "resource-wh-1"},
        {"digits with a sign", R"("expirationPath":"exp")", R"({"exp":"-42"})", -42, std::nullopt},
        {"an integer", R"("expirationPath":"a.b")", R"({"a":{"b":1700000000}})", 1700000000,
         std::nullopt},
        {"a float gives none", R"("expirationPath":"exp")", R"({"exp":1.5})", std::nullopt,
         std::nullopt},
        {"rfc3339 text", R"("expirationPath":"exp","expirationFormat":"rfc3339")",
         R"({"exp":"2026-01-01T00:00:00.250Z"})", 1767225600250, std::nullopt},
        {"rfc3339 with a number", R"("expirationPath":"exp","expirationFormat":"rfc3339")",
         R"({"exp":1767225600})", std::nullopt, std::nullopt},
        {"no expiry in the answer", R"("expirationPath":"exp","resourceIdPath":"rid")",
         R"({"rid":123})", std::nullopt, "123"},
        {"empty answer", R"("expirationPath":"exp")", "", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeProviderServer server;
        if (c.answer != nullptr) {
            server.script("/watch",
                          {std::string(c.answer).empty() ? FakeResponse::status(200)
                                                         : FakeResponse::json(parse(c.answer))});
        }
        const CapabilityConfig config = config_for(
            server, std::string(R"(,"subscription":{"endpoint":"watch","tokenLocation":"header",
                       "body":{"id":"{{webhook_id}}","address":"{{callback_url}}",
                               "token":"{{secret}}"},)") +
                        c.reading + "}");
        const WatchOutcome outcome =
            register_watch(config, *client_for(server), WebhookCredentials{"wh-1", "sec-1"},
                           WatchTemplateVariables{"https://cb.example/hook", ""});
        ASSERT_TRUE(std::holds_alternative<WatchRegistered>(outcome));
        const auto& registered = std::get<WatchRegistered>(outcome);
        EXPECT_EQ(registered.expires_at_ms, c.expires_at_ms);
        EXPECT_EQ(registered.resource_id, c.resource_id);
        EXPECT_EQ(registered.webhook_id, "wh-1");
        EXPECT_EQ(registered.secret, "sec-1");
        EXPECT_EQ(registered.token_location, "header");
        const auto sent = server.requests_to("/watch");
        ASSERT_EQ(sent.size(), 1U);
        EXPECT_EQ(sent[0].method, "POST");
        EXPECT_EQ(sent[0].header("authorization"), "Bearer access-token");
        EXPECT_EQ(sent[0].body,
                  R"({"id":"wh-1","address":"https://cb.example/hook","token":"sec-1"})");
    }
}

TEST(Watches, EveryFailureIsAnOutcome) {
    FakeProviderServer server;
    auto client = client_for(server);
    const WebhookCredentials ids{"wh-1", "sec-1"};
    const WatchTemplateVariables vars{"https://cb.example/hook", ""};

    EXPECT_TRUE(std::holds_alternative<WatchNotConfigured>(
        register_watch(config_for(server, ""), *client, ids, vars)));
    const WatchOutcome missing = register_watch(
        config_for(server, R"(,"subscription":{"endpoint":"nope","body":{},"tokenLocation":"q"})"),
        *client, ids, vars);
    ASSERT_TRUE(std::holds_alternative<WatchEndpointMissing>(missing));
    EXPECT_EQ(std::get<WatchEndpointMissing>(missing).endpoint, "nope");
    EXPECT_TRUE(server.requests().empty());

    struct Case {
        FakeResponse reply;
        const char* message;
        bool detail;
        std::optional<std::uint16_t> status;
    };
    const std::vector<Case> cases = {
        {FakeResponse::status(500), "request failed (500): the provider refused the request", true,
         500},
        {FakeResponse::status(401), "OAuth token expired", false, std::nullopt},
        {testing::rate_limited(), "rate limited", false, std::nullopt},
        {FakeResponse::text("not json"), "invalid response from provider", false, std::nullopt},
    };
    const CapabilityConfig config = config_for(
        server,
        R"(,"subscription":{"endpoint":"watch","body":{"id":"{{webhook_id}}"},"tokenLocation":"q"})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        server.script("/watch", {c.reply});
        const WatchOutcome outcome = register_watch(config, *client, ids, vars);
        ASSERT_TRUE(std::holds_alternative<WatchRejected>(outcome));
        const auto& rejected = std::get<WatchRejected>(outcome);
        EXPECT_EQ(rejected.message, c.message);
        EXPECT_EQ(rejected.has_detail, c.detail);
        EXPECT_EQ(rejected.status, c.status);
    }
}

}  // namespace
}  // namespace corvanta_core::provider_http
