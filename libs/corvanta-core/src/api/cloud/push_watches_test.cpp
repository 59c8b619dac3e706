// Push watches against a local provider and the local cloud: which channels are due, what the
// provider and the cloud are sent, the marks kept in the channel's metadata, refusals that rest
// a channel, and failures that leave it on polling.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "api/cloud/channels_testutil.hpp"

namespace corvanta_core {
namespace {

namespace json = corvanta_base::json;
namespace log = corvanta_base::log;
using cloud::testing::FakeRequest;
using cloud::testing::FakeResponse;
using json::Value;
using ::testing::HasSubstr;

class PushWatchTest : public testutil::CloudChannelsFixture {
  protected:
    void SetUp() override {
        CloudChannelsFixture::SetUp();
        add_capability("cap-cal", "calendar", config(subscription_block(topic())));
    }

    std::uint32_t pass() { return api->register_webhooks("conn-1", testutil::kAccessToken); }

    // The requests that reached the cloud's registration endpoint.
    std::vector<FakeRequest> registrations() {
        std::vector<FakeRequest> out;
        for (auto& r : server.http().requests()) {
            if (r.path.starts_with("/webhook-registrations/")) {
                out.push_back(std::move(r));
            }
        }
        return out;
    }

    static const Value& member(const Value& object, const char* name) {
        static const Value kNull;
        const json::Object* o = object.if_object();
        const Value* v = o != nullptr ? o->find(name) : nullptr;
        return v != nullptr ? *v : kNull;
    }
};

TEST_F(PushWatchTest, ADueChannelGetsAWatchARoutingEntryAndItsMarks) {
    put_channel("ch-1", "calendar", R"({"color":"blue","webhook_unsupported_at_ms":1})");
    EXPECT_EQ(pass(), 1U);

    const auto watches = provider.requests_to("/watch");
    ASSERT_EQ(watches.size(), 1U);
    EXPECT_EQ(watches[0].header("authorization"), std::string("Bearer ") + testutil::kAccessToken);
    const Value sent = *json::parse(watches[0].body);
    const std::string id = *member(sent, "id").if_string();
    const std::string secret = *member(sent, "token").if_string();
    EXPECT_EQ(id.size(), 36U);
    EXPECT_EQ(secret.size(), 36U);
    EXPECT_NE(id, secret);
    EXPECT_EQ(member(sent, "address"), Value(server.base_url() + "/webhook/gcal/calendar/" + id));
    EXPECT_EQ(member(sent, "topic"), Value("projects/p/topics/t"));

    const auto put = registrations();
    ASSERT_EQ(put.size(), 1U);
    EXPECT_EQ(put[0].method, "PUT");
    EXPECT_EQ(put[0].path, "/webhook-registrations/" + id);
    EXPECT_EQ(put[0].header("content-type"), "application/json");
    EXPECT_EQ(put[0].header("x-corvanta-device"), "dev-1");
    EXPECT_EQ(put[0].body,
              R"({"channel_id":"ch-1","capability":"calendar","source":"gcal",)"
              R"("secret":")" +
                  secret + R"(","token_location":"header","expires_at":"2026-01-01T00:00:00Z"})");
    expect_token_stayed_on_device();

    const Value marks = metadata_of("ch-1");
    EXPECT_EQ(member(marks, "color"), Value("blue"));
    EXPECT_EQ(member(marks, "webhook_id"), Value(id));
    EXPECT_EQ(member(marks, "webhook_expires_at_ms"), Value(testutil::kProviderWatchExpiryMs));
    EXPECT_EQ(member(marks, "webhook_resource_id"), Value("resource-" + id));
    // A success leaves the marks of an earlier refusal alone.
    EXPECT_EQ(member(marks, "webhook_unsupported_at_ms"), Value(1));
    auto stored = handle->get_channel("ch-1");
    EXPECT_EQ(stored->updated_at, testutil::kChannelsNow);
    EXPECT_EQ(stored->state, "cursor-1");
    EXPECT_EQ(stored->last_sync_at, 5.0);

    // Registered and far from expiry: the next pass sends nothing.
    EXPECT_EQ(pass(), 0U);
    EXPECT_EQ(provider.count("/watch"), 1U);
}

TEST_F(PushWatchTest, TheMarksDoNotOverwriteSyncStateWrittenMeanwhile) {
    put_channel("ch-1", "calendar", R"({"color":"blue"})");
    server.set_delay("/webhook-registrations", std::chrono::milliseconds(300));
    std::uint32_t count = 0;
    std::thread registering([&] { count = pass(); });
    while (registrations().empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The sync engine stores its progress while the routing entry is on its way.
    side_exec(
        "UPDATE channel SET state = 'cursor-2', last_sync_at = 77, name = 'Renamed', "
        "metadata = json_set(metadata, '$.color', 'green') WHERE id = 'ch-1'");
    registering.join();
    EXPECT_EQ(count, 1U);
    auto stored = handle->get_channel("ch-1");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->state, "cursor-2");
    EXPECT_EQ(stored->last_sync_at, 77.0);
    EXPECT_EQ(stored->name, "Renamed");
    const Value marks = metadata_of("ch-1");
    EXPECT_EQ(member(marks, "color"), Value("green"));
    EXPECT_TRUE(member(marks, "webhook_id").is_string());
}

TEST_F(PushWatchTest, WhenAChannelIsDue) {
    const std::int64_t now = testutil::kChannelsNowMs;
    struct Case {
        const char* label;
        std::optional<std::string> metadata;
        bool registered;
        const char* renew = "";            // added to the subscription block
        const char* parked_log = nullptr;  // the debug line of a resting channel
    };
    const auto marks = [](const std::string& expiry) {
        return R"({"webhook_id":"w-old","webhook_expires_at_ms":)" + expiry + "}";
    };
    const auto refused = [&](std::int64_t ago, const char* reason) {
        std::string m = R"({"webhook_unsupported_at_ms":)" + std::to_string(now - ago);
        if (reason != nullptr) {
            m += R"(,"webhook_unsupported_reason":")" + std::string(reason) + "\"";
        }
        return m + "}";
    };
    const std::vector<Case> cases = {
        {"no marks", std::nullopt, true},
        {"unparseable metadata", "{oops", true},
        {"expiry exactly one day ahead", marks(std::to_string(now + 86'400'000)), true},
        {"expiry one day and a millisecond ahead", marks(std::to_string(now + 86'400'001)), false},
        {"an expired watch", marks(std::to_string(now - 5)), true},
        {"expiry written as a float", marks("1.7672256e12"), true},
        {"expiry written as a string", marks("\"1767225600000\""), true},
        {"an empty webhook id", R"({"webhook_id":"","webhook_expires_at_ms":1767225600000})", true},
        {"a one-minute window, 60001 ms ahead", marks(std::to_string(now + 60'001)), false,
         R"(,"renewBeforeSeconds":60)"},
        {"a one-minute window, 60000 ms ahead", marks(std::to_string(now + 60'000)), true,
         R"(,"renewBeforeSeconds":60)"},
        {"refused a moment less than 7 days ago", refused(604'799'999, "410: gone"), false, "",
         "webhooks: push parked for channel ch-1 — 410: gone; using polling"},
        {"refused without a stored reason", refused(1000, nullptr), false, "",
         "webhooks: push parked for channel ch-1 — provider rejected watch; using polling"},
        {"refused exactly 7 days ago", refused(604'800'000, "410: gone"), true},
        {"refused in the future (a clock set back)", refused(-5000, "410: gone"), false, "",
         "webhooks: push parked for channel ch-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        add_capability("cap-cal", "calendar", config(subscription_block(topic() + c.renew)));
        put_channel("ch-1", "calendar", c.metadata);
        logs.clear();
        const std::size_t before = provider.count("/watch");
        EXPECT_EQ(pass(), c.registered ? 1U : 0U);
        EXPECT_EQ(provider.count("/watch") - before, c.registered ? 1U : 0U);
        if (c.registered) {
            EXPECT_EQ(member(metadata_of("ch-1"), "webhook_expires_at_ms"),
                      Value(testutil::kProviderWatchExpiryMs));
        } else {
            EXPECT_EQ(handle->get_channel("ch-1")->metadata, c.metadata);
        }
        if (c.parked_log != nullptr) {
            EXPECT_TRUE(logs.contains(log::Level::Debug, c.parked_log));
        }
    }
}

TEST_F(PushWatchTest, AWatchWithoutExpiryOrResourceIdDropsThoseMarks) {
    provider.on("POST", "/watch", [](const provider_http::testing::FakeRequest& r) {
        return FakeResponse::json(Value::object({{"echo", r.body}}));
    });
    put_channel(
        "ch-1", "calendar",
        R"({"webhook_id":"w-old","webhook_expires_at_ms":5,"webhook_resource_id":"r-old"})");
    EXPECT_EQ(pass(), 1U);
    const auto put = registrations();
    ASSERT_EQ(put.size(), 1U);
    EXPECT_EQ(put[0].body.find("expires_at"), std::string::npos);
    const Value marks = metadata_of("ch-1");
    const std::string id = put[0].path.substr(std::string("/webhook-registrations/").size());
    EXPECT_EQ(marks, Value::object({{"webhook_id", id}}));
    // Without an expiry the watch is never seen as registered: every pass renews it.
    EXPECT_EQ(pass(), 1U);
    EXPECT_EQ(provider.count("/watch"), 2U);
}

TEST_F(PushWatchTest, MetadataThatIsNotAnObjectGetsNoMarks) {
    put_channel("ch-1", "calendar", "[1,2]");
    EXPECT_EQ(pass(), 1U);
    EXPECT_EQ(registrations().size(), 1U);
    EXPECT_EQ(handle->get_channel("ch-1")->metadata, "[1,2]");
}

TEST_F(PushWatchTest, ChannelsTheProviderCannotPushToStayOnPolling) {
    struct Case {
        const char* label;
        std::string subscription_extra;
        std::string base_url;  // empty: the local cloud's http address
        const char* reason;    // nullptr: registered
    };
    const std::string https_base = "HTTPS://127.0.0.1:" + std::to_string(server.http().port());
    const std::vector<Case> cases = {
        {"a blank topic", R"(,"pubsubTopic":" \t ")", "", "no Pub/Sub topic configured"},
        {"an unfilled topic", R"(,"pubsubTopic":"projects/{{project}}/topics/t")", "",
         "no Pub/Sub topic configured"},
        {"no topic and an http callback", "", "", "callback URL is not HTTPS"},
        {"no topic and an upper-case scheme", "", https_base, "callback URL is not HTTPS"},
        {"a usable topic with an http callback", topic(), "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        add_capability("cap-cal", "calendar", config(subscription_block(c.subscription_extra)));
        put_channel("ch-1", "calendar", std::nullopt);
        logs.clear();
        auto client = c.base_url.empty() ? api : make_api(c.base_url);
        const std::size_t before = provider.count("/watch");
        EXPECT_EQ(client->register_webhooks("conn-1", testutil::kAccessToken),
                  c.reason == nullptr ? 1U : 0U);
        if (c.reason != nullptr) {
            EXPECT_EQ(provider.count("/watch"), before);
            EXPECT_TRUE(logs.contains(log::Level::Debug,
                                      "webhooks: skipping calendar watch for channel ch-1 — " +
                                          std::string(c.reason) + "; using polling"));
        }
    }
}

TEST_F(PushWatchTest, ProviderRefusalsRestTheChannelOtherFailuresDoNot) {
    const std::string refused_text = "request failed (410): the provider refused the request";
    struct Case {
        const char* label;
        FakeResponse reply;
        std::optional<std::string> reason;  // a refusal's stored reason
        const char* warning;
    };
    const std::vector<Case> cases = {
        {"gone", FakeResponse::status(410),
         "410: request failed (410): the provider refused the request",
         "webhooks: provider rejected calendar watch for channel ch-1 (410); parking push for 7 "
         "days (polling covers it): request failed (410): the provider refused the request"},
        {"forbidden", FakeResponse::text("not allowed", 403),
         "403: request failed (403): the provider refused the request",
         "webhooks: provider rejected calendar watch for channel ch-1 (403)"},
        {"not found", FakeResponse::status(404),
         "404: request failed (404): the provider refused the request",
         "webhooks: provider rejected calendar watch for channel ch-1 (404)"},
        {"server error", FakeResponse::status(500), std::nullopt,
         "webhooks: registration failed for channel ch-1 (calendar): http error: watch request "
         "failed: request failed (500): the provider refused the request"},
        {"expired token", FakeResponse::status(401), std::nullopt,
         "webhooks: registration failed for channel ch-1 (calendar): http error: watch request "
         "failed: OAuth token expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        put_channel("ch-1", "calendar", R"({"color":"blue"})");
        provider.script("/watch", {c.reply});
        logs.clear();
        EXPECT_EQ(pass(), 0U);
        EXPECT_TRUE(logs.contains(log::Level::Warn, c.warning));
        EXPECT_TRUE(registrations().empty());
        const Value marks = metadata_of("ch-1");
        if (c.reason) {
            EXPECT_EQ(marks, Value::object({{"color", "blue"},
                                            {"webhook_unsupported_at_ms", testutil::kChannelsNowMs},
                                            {"webhook_unsupported_reason", *c.reason}}));
            EXPECT_EQ(handle->get_channel("ch-1")->updated_at, testutil::kChannelsNow);
            // Resting: the next pass does not ask the provider.
            const std::size_t before = provider.count("/watch");
            EXPECT_EQ(pass(), 0U);
            EXPECT_EQ(provider.count("/watch"), before);
        } else {
            EXPECT_EQ(marks, Value::object({{"color", "blue"}}));
        }
    }
}

TEST_F(PushWatchTest, AFailedRoutingEntryRecordsNothing) {
    struct Case {
        const char* label;
        FakeResponse reply;
        std::chrono::milliseconds delay;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {"unavailable", FakeResponse::status(503), std::chrono::milliseconds(0),
         "(calendar): http error: 503 Service Unavailable PUT " + server.base_url() +
             "/webhook-registrations/"},
        {"an answer without webhook_id", FakeResponse::json(Value::object()),
         std::chrono::milliseconds(0), "): decode error: "},
        {"an answer that is not JSON", FakeResponse::text("ok"), std::chrono::milliseconds(0),
         "): decode error: "},
        {"no answer in time", FakeResponse::json(Value::object({{"webhook_id", "w"}})),
         std::chrono::milliseconds(2500), "): http error: "},
    };
    auto quick = make_api(server.base_url(), std::chrono::seconds(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        put_channel("ch-1", "calendar", R"({"color":"blue"})");
        const FakeResponse reply = c.reply;
        const auto delay = c.delay;
        server.http().on("PUT", "/webhook-registrations/{id}", [reply, delay](const FakeRequest&) {
            std::this_thread::sleep_for(delay);
            return reply;
        });
        logs.clear();
        const std::size_t before = provider.count("/watch");
        EXPECT_EQ(quick->register_webhooks("conn-1", testutil::kAccessToken), 0U);
        EXPECT_EQ(provider.count("/watch"), before + 1);  // the provider's watch stays
        auto warning =
            logs.find(log::Level::Warn, "webhooks: registration failed for channel ch-1");
        ASSERT_TRUE(warning.has_value());
        EXPECT_THAT(warning->message, HasSubstr(c.warning));
        EXPECT_EQ(metadata_of("ch-1"), Value::object({{"color", "blue"}}));
    }
}

TEST_F(PushWatchTest, MarksThatCannotBeStoredAreReported) {
    put_channel("ch-1", "calendar", std::nullopt);
    inject_fault("BEFORE UPDATE", "channel", "1");
    EXPECT_EQ(pass(), 0U);
    EXPECT_EQ(registrations().size(), 1U);
    auto warning = logs.find(log::Level::Warn, "webhooks: registration failed for channel ch-1");
    ASSERT_TRUE(warning.has_value());
    EXPECT_THAT(warning->message, HasSubstr("(calendar): storage error: "));
    EXPECT_THAT(warning->message, HasSubstr("injected"));
}

TEST_F(PushWatchTest, WhichChannelsAndConnectionsArePassedOver) {
    put_channel("ch-on", "calendar", std::nullopt);
    put_channel("ch-off", "calendar", std::nullopt, /*enabled=*/false);
    put_channel("ch-other", "contacts", std::nullopt);
    Channel deleted = put_channel("ch-deleted", "calendar", std::nullopt);
    deleted.status = "deleted";
    ASSERT_TRUE(handle->upsert_channel(deleted).has_value());
    // An enabled channel marked deleted is still listed.
    EXPECT_EQ(pass(), 2U);
    EXPECT_EQ(metadata_of("ch-off"), Value(nullptr));
    EXPECT_EQ(metadata_of("ch-other"), Value(nullptr));
    EXPECT_TRUE(member(metadata_of("ch-deleted"), "webhook_id").is_string());

    logs.clear();
    EXPECT_EQ(api->register_webhooks("nope", testutil::kAccessToken), 0U);
    EXPECT_TRUE(logs.contains(log::Level::Warn, "webhooks: connection nope not loadable: "));

    Connection orphan;
    orphan.id = "conn-2";
    orphan.user_id = "u1";
    orphan.source_id = "src-missing";
    orphan.name = "Orphan";
    orphan.source_data = "{}";
    ASSERT_TRUE(handle->upsert_connection(orphan).has_value());
    EXPECT_EQ(api->register_webhooks("conn-2", testutil::kAccessToken), 0U);
    EXPECT_TRUE(logs.contains(log::Level::Warn, "webhooks: source for conn-2 not loadable: "));

    // Capabilities without a usable subscription block: nothing is registered.
    add_capability("cap-cal", "calendar", config(""));
    add_capability("cap-x", "contacts", "{not json");
    add_capability("cap-y", "calendar-2", std::nullopt);
    put_channel("ch-on", "calendar", std::nullopt);
    const std::size_t before = provider.count("/watch");
    EXPECT_EQ(pass(), 0U);
    EXPECT_EQ(provider.count("/watch"), before);
}

TEST_F(PushWatchTest, AProviderClientThatCannotBeBuiltIsReported) {
    std::string text = config(subscription_block(topic()));
    text.replace(text.find(R"("endpoints")"), 0, R"("headers":{"X-Bad":"a\r\nb"},)");
    add_capability("cap-cal", "calendar", text);
    put_channel("ch-1", "calendar", std::nullopt);
    EXPECT_EQ(pass(), 0U);
    EXPECT_EQ(provider.count("/watch"), 0U);
    auto warning = logs.find(log::Level::Warn, "webhooks: registration failed for channel ch-1");
    ASSERT_TRUE(warning.has_value());
    EXPECT_THAT(
        warning->message,
        HasSubstr("(calendar): http error: build provider client: Other(build http client"));
}

}  // namespace
}  // namespace corvanta_core
