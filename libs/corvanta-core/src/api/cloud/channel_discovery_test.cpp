// Channel discovery against a local provider and the local cloud: what is posted (never the
// access token), how the cloud's rows are stored, capabilities that fail on their own, the cloud
// answers that fail the call, and the push watches that follow.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "api/cloud/channels_testutil.hpp"

namespace corvanta_core {
namespace {

namespace json = corvanta_base::json;
namespace log = corvanta_base::log;
using cloud::testing::FakeResponse;
using json::Value;
using ::testing::HasSubstr;

class DiscoveryTest : public testutil::CloudChannelsFixture {
  protected:
    std::expected<std::uint32_t, ApiError> discover(const std::string& connection = "conn-1") {
        return api->discover_channels(connection, testutil::kAccessToken);
    }

    void add_calendars() {
        provider.mailbox().add_calendar(
            Value::object({{"id", "c1"},
                           {"summary", "Work"},
                           {"on", true},
                           {"meta", Value::object({{"tz", "UTC"}, {"color", "red"}})}}));
        provider.mailbox().add_calendar(
            Value::object({{"id", "c2"}, {"summary", "Home"}, {"on", false}}));
    }
};

TEST_F(DiscoveryTest, ChannelsFoundOnTheDeviceArePostedAndTheCloudsRowsStored) {
    add_capability("cap-cal", "calendar", config(discovery_blocks()));
    add_calendars();
    // Known from an earlier discovery: its sync progress and watch marks must survive.
    Channel known = put_channel("ch-c1", "calendar", R"({"webhook_id":"w1","tz":"CET"})");

    auto count = discover();
    ASSERT_TRUE(count.has_value()) << count.error().display();
    EXPECT_EQ(*count, 2U);

    const auto listed = provider.requests_to("/calendars");
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0].header("authorization"), std::string("Bearer ") + testutil::kAccessToken);
    const auto posted = server.http().requests_to("/channels/discover");
    ASSERT_EQ(posted.size(), 1U);
    EXPECT_EQ(posted[0].method, "POST");
    EXPECT_EQ(posted[0].header("authorization"), "Bearer acct");
    EXPECT_EQ(posted[0].header("x-corvanta-device"), "dev-1");
    EXPECT_EQ(posted[0].header("content-type"), "application/json");
    EXPECT_EQ(posted[0].body,
              R"({"connection_id":"conn-1","channels":[)"
              R"({"capability":"calendar","name":"Work","external_id":"c1","enabled":true,)"
              R"("metadata":{"tz":"UTC","color":"red"}},)"
              R"({"capability":"calendar","name":"Home","external_id":"c2","enabled":false,)"
              R"("metadata":{}}]})");
    expect_token_stayed_on_device();

    auto c1 = handle->get_channel("ch-c1");
    ASSERT_TRUE(c1.has_value());
    EXPECT_EQ(c1->source_id, "src-g");
    EXPECT_EQ(c1->name, "Work");
    EXPECT_EQ(c1->state, known.state);
    EXPECT_EQ(c1->last_sync_at, known.last_sync_at);
    EXPECT_EQ(c1->created_at, known.created_at);
    EXPECT_EQ(c1->updated_at, testutil::kChannelsNow);
    EXPECT_EQ(metadata_of("ch-c1"),
              Value::object({{"webhook_id", "w1"}, {"tz", "UTC"}, {"color", "red"}}));
    auto c2 = handle->get_channel("ch-c2");
    ASSERT_TRUE(c2.has_value());
    EXPECT_FALSE(c2->enabled);
    EXPECT_EQ(c2->metadata, "{}");
    EXPECT_EQ(c2->status, "active");
    EXPECT_EQ(c2->created_at, testutil::kChannelsNow);
    EXPECT_EQ(c2->state, std::nullopt);
}

TEST_F(DiscoveryTest, OneCapabilitysFailureLeavesTheOthers) {
    // In list order (by capability id): unparseable, failing at the provider, no configuration,
    // no discovery block, working.
    add_capability("cap-a", "broken", "{not json");
    std::string failing = config(discovery_blocks());
    failing.replace(failing.find("/calendars"), 10, "/missing");
    add_capability("cap-b", "tasks", failing);
    add_capability("cap-c", "bare", std::nullopt);
    add_capability("cap-d", "plain", config(""));
    add_capability("cap-e", "calendar", config(discovery_blocks()));
    add_calendars();

    auto count = discover();
    ASSERT_TRUE(count.has_value()) << count.error().display();
    EXPECT_EQ(*count, 2U);

    auto unparseable =
        logs.find(log::Level::Warn, "discovery: skipping capability with unparseable config: ");
    ASSERT_TRUE(unparseable.has_value());
    EXPECT_EQ(unparseable->field("capability_id"), "cap-a");
    EXPECT_TRUE(logs.contains(log::Level::Warn,
                              "discovery: capability 'tasks' failed: discovery fetch failed: "));
    EXPECT_EQ(logs.count(log::Level::Warn, "discovery: "), 2U);
    const auto posted = server.http().requests_to("/channels/discover");
    ASSERT_EQ(posted.size(), 1U);
    EXPECT_THAT(posted[0].body, HasSubstr(R"("external_id":"c1")"));
    EXPECT_TRUE(handle->get_channel("ch-c2").has_value());
}

TEST_F(DiscoveryTest, AFailedCapabilityIsNamedByItsIdWhenItsRowIsGone) {
    std::string failing = config(discovery_blocks());
    failing.replace(failing.find("/calendars"), 10, "/missing");
    // A source capability whose capability row does not exist.
    side_exec(
        "PRAGMA foreign_keys = OFF; INSERT INTO source_capability (id, source_id, "
        "capability_id, configuration, created_at) VALUES ('link-b', 'src-g', 'cap-b', '" +
        failing + "', 0);");
    ASSERT_TRUE(discover().has_value());
    EXPECT_TRUE(logs.contains(log::Level::Warn, "discovery: capability 'cap-b' failed: "));
}

TEST_F(DiscoveryTest, NothingDiscoverableStillAsksTheCloud) {
    add_capability("cap-d", "plain", config(""));
    auto count = discover();
    ASSERT_TRUE(count.has_value()) << count.error().display();
    EXPECT_EQ(*count, 0U);
    EXPECT_EQ(server.http().requests_to("/channels/discover")[0].body,
              R"({"connection_id":"conn-1","channels":[]})");
    EXPECT_EQ(provider.requests().size(), 0U);
}

TEST_F(DiscoveryTest, HowTheCloudsRowsAreStored) {
    struct Case {
        const char* label;
        const char* answer;
        std::uint32_t count;
        const char* id;  // the row checked
        std::string name;
        std::string external_id;
        bool enabled;
        std::optional<std::string> metadata;
        std::optional<std::string> state;
    };
    const std::vector<Case> cases = {
        {"bare row", R"({"items":[{"id":"r1","connection_id":"conn-1","capability":"calendar"}]})",
         1, "r1", "", "", true, std::nullopt, std::nullopt},
        {"nulls",
         R"({"items":[{"id":"r2","connection_id":"conn-1","capability":"calendar","name":null,
             "external_id":null,"enabled":null,"metadata":null,"state":null}]})",
         1, "r2", "", "", true, std::nullopt, std::nullopt},
        {"values, JSON written compact with sorted members",
         R"({"extra":1,"items":[{"id":"r3","connection_id":"conn-1","capability":"calendar",
             "name":"N","external_id":"E","enabled":false,"metadata":{ "z" : 1, "a" : [true] },
             "state":{"page":"p"},"unknown":"skipped"}]})",
         1, "r3", "N", "E", false, R"({"a":[true],"z":1})", R"({"page":"p"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.http().script("/channels/discover", {FakeResponse::text(c.answer)});
        auto count = discover();
        ASSERT_TRUE(count.has_value()) << count.error().display();
        EXPECT_EQ(*count, c.count);
        auto row = handle->get_channel(c.id);
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->name, c.name);
        EXPECT_EQ(row->external_id, c.external_id);
        EXPECT_EQ(row->enabled, c.enabled);
        EXPECT_EQ(row->metadata, c.metadata);
        EXPECT_EQ(row->state, c.state);
        EXPECT_EQ(row->source_id, "src-g");
        EXPECT_EQ(row->last_sync_at, std::nullopt);
    }
}

TEST_F(DiscoveryTest, CloudFailuresStoreNothingAndRegisterNoWatches) {
    add_capability("cap-cal", "calendar", config(discovery_blocks() + subscription_block(topic())));
    add_calendars();
    struct Case {
        const char* label;
        FakeResponse reply;
        std::chrono::milliseconds delay;
        ApiErrorKind kind;
        std::string message;  // a prefix of the display text
    };
    const std::vector<Case> cases = {
        {"not found", FakeResponse::status(404), std::chrono::milliseconds(0), ApiErrorKind::Http,
         "http error: 404 Not Found POST " + server.base_url() + "/channels/discover"},
        {"unknown status", FakeResponse::status(599), std::chrono::milliseconds(0),
         ApiErrorKind::Http, "http error: 599 <unknown status code> POST "},
        {"not JSON", FakeResponse::text("<html>"), std::chrono::milliseconds(0),
         ApiErrorKind::Decode, "decode error: "},
        {"empty 204", FakeResponse::status(204), std::chrono::milliseconds(0), ApiErrorKind::Decode,
         "decode error: "},
        {"a bare array", FakeResponse::text("[]"), std::chrono::milliseconds(0),
         ApiErrorKind::Decode, "decode error: "},
        {"items not an array", FakeResponse::text(R"({"items":{}})"), std::chrono::milliseconds(0),
         ApiErrorKind::Decode, "decode error: "},
        {"a row without its id",
         FakeResponse::text(R"({"items":[{"connection_id":"conn-1","capability":"c"}]})"),
         std::chrono::milliseconds(0), ApiErrorKind::Decode, "decode error: "},
        {"enabled as text",
         FakeResponse::text(
             R"({"items":[{"id":"r","connection_id":"conn-1","capability":"c","enabled":"yes"}]})"),
         std::chrono::milliseconds(0), ApiErrorKind::Decode, "decode error: "},
        {"items twice", FakeResponse::text(R"({"items":[],"items":[]})"),
         std::chrono::milliseconds(0), ApiErrorKind::Decode, "decode error: "},
        {"no answer in time", FakeResponse::text(R"({"items":[]})"),
         std::chrono::milliseconds(2500), ApiErrorKind::Http, "http error: "},
    };
    auto quick = make_api(server.base_url(), std::chrono::seconds(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const FakeResponse reply = c.reply;
        const auto delay = c.delay;
        server.http().on("POST", "/channels/discover",
                         [reply, delay](const cloud::testing::FakeRequest&) {
                             std::this_thread::sleep_for(delay);
                             return reply;
                         });
        auto r = quick->discover_channels("conn-1", testutil::kAccessToken);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, c.kind);
        EXPECT_THAT(r.error().display(), ::testing::StartsWith(c.message));
        EXPECT_TRUE(handle->list_channels(ChannelFilter{})->empty());
        EXPECT_EQ(provider.count("/watch"), 0U);
    }
}

TEST_F(DiscoveryTest, StorageFailures) {
    // An unknown connection: nothing is asked of anyone.
    auto unknown = discover("nope");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().kind, ApiErrorKind::Storage);
    EXPECT_THAT(unknown.error().display(), ::testing::StartsWith("storage error: not found: "));
    EXPECT_TRUE(server.http().requests().empty());
    EXPECT_TRUE(provider.requests().empty());

    // A row that cannot be stored: the rows before it stay, no watches follow.
    add_capability("cap-cal", "calendar", config(discovery_blocks() + subscription_block(topic())));
    add_calendars();
    inject_fault("BEFORE INSERT", "channel", "NEW.id = 'ch-c2'");
    auto failed = discover();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, ApiErrorKind::Storage);
    EXPECT_THAT(failed.error().display(), HasSubstr("injected"));
    EXPECT_TRUE(handle->get_channel("ch-c1").has_value());
    EXPECT_FALSE(handle->get_channel("ch-c2").has_value());
    EXPECT_EQ(provider.count("/watch"), 0U);
}

TEST_F(DiscoveryTest, WatchesFollowDiscoveryWithTheSameToken) {
    add_capability("cap-cal", "calendar", config(discovery_blocks() + subscription_block(topic())));
    add_calendars();
    // An answer without items still leads to the watch pass (here: for a channel stored before).
    put_channel("ch-old", "calendar", std::nullopt);
    server.http().script("/channels/discover", {FakeResponse::json(Value::object())});
    auto none = discover();
    ASSERT_TRUE(none.has_value()) << none.error().display();
    EXPECT_EQ(*none, 0U);
    EXPECT_EQ(provider.count("/watch"), 1U);

    auto count = discover();
    ASSERT_TRUE(count.has_value()) << count.error().display();
    EXPECT_EQ(*count, 2U);
    // ch-c2 is disabled; ch-old is registered and not due.
    EXPECT_EQ(provider.count("/watch"), 2U);
    for (const auto& r : provider.requests_to("/watch")) {
        EXPECT_EQ(r.header("authorization"), std::string("Bearer ") + testutil::kAccessToken);
    }
    EXPECT_TRUE(metadata_of("ch-c1").if_object()->contains("webhook_id"));
    expect_token_stayed_on_device();
}

// The public factory reaches a provider on plain http only when its options allow loopback http.
TEST_F(DiscoveryTest, ThePublicOptionsDecideWhetherALoopbackHttpProviderIsAsked) {
    add_capability("cap-cal", "calendar", config(discovery_blocks()));
    add_calendars();
    struct Case {
        const char* name;
        std::optional<CorvantaApiOptions> options;
        std::size_t provider_requests;  // so far
    };
    const Case cases[] = {
        {"defaults", std::nullopt, 0},
        {"loopback http off", CorvantaApiOptions{}, 0},
        {"loopback http on", CorvantaApiOptions{.allow_loopback_http = true}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto made =
            c.options ? CorvantaApi::create(handle, server.base_url(), "acct", "dev-1", *c.options)
                      : CorvantaApi::create(handle, server.base_url(), "acct", "dev-1");
        auto count = made->discover_channels("conn-1", testutil::kAccessToken);
        ASSERT_TRUE(count.has_value()) << count.error().display();
        EXPECT_EQ(provider.requests_to("/calendars").size(), c.provider_requests);
    }
}

}  // namespace
}  // namespace corvanta_core
