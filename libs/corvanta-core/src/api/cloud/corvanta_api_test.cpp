// The cloud client object against the local cloud server and a real account database: what the
// refreshes write, what a failed request or decoding leaves alone, the request headers, and the
// bearer token replaced while requests run.

#include "corvanta/cloud_api.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "api/handle_fixture_testutil.hpp"
#include "base/logging_testutil.hpp"
#include "cloud/fake_cloud_server_testutil.hpp"
#include "cloud/request.hpp"
#include "corvanta/storage_handle.hpp"

namespace corvanta_core {
namespace {

namespace json = corvanta_base::json;
namespace log = corvanta_base::log;
using cloud::testing::FakeCloudServer;
using cloud::testing::FakeResponse;
using json::Value;
using ::testing::HasSubstr;
using ::testing::Not;

// The configuration defaults to JSON null, which must end up as no stored configuration. Callers
// can overwrite a member with set() to make a bad entry.
Value capability(const char* id, Value configuration = nullptr) {
    return Value::object({{"id", id},
                          {"name", std::string("Cap ") + id},
                          {"slug", std::string("slug-") + id},
                          {"sync_method", "poll"},
                          {"refresh_interval_seconds", 300},
                          {"configuration", std::move(configuration)}});
}

// A null argument leaves the member out altogether rather than sending null. Any other value is
// passed through unchecked, which lets a test send an object where an array belongs.
Value source(const char* id, Value capabilities, Value categories) {
    Value s = Value::object({{"id", id},
                             {"name", std::string("Source ") + id},
                             {"slug", std::string("slug-") + id},
                             {"description", nullptr}});
    if (!capabilities.is_null()) {
        s.if_object()->set("capabilities", std::move(capabilities));
    }
    if (!categories.is_null()) {
        s.if_object()->set("categories", std::move(categories));
    }
    return s;
}

Value prompt(const char* slug, int max_tokens = 100) {
    return Value::object({{"slug", slug},
                          {"name", "Prompt"},
                          {"system_template", "Today is {{today}}"},
                          {"max_tokens", max_tokens},
                          {"temperature", 0.2}});
}

// Status and tokens are JSON values so that a test can send null for either. The source is nested,
// and its id is what refresh_connections stores as source_id.
Value server_connection(const char* id, Value status, Value tokens, const char* name = "Work") {
    return Value::object({{"id", id},
                          {"user_id", "u1"},
                          {"name", name},
                          {"status", std::move(status)},
                          {"tokens", std::move(tokens)},
                          {"source", Value::object({{"id", "src-mail"}, {"name", "Mail"}})}});
}

class CorvantaApiTest : public testutil::HandleFixture {
  protected:
    void SetUp() override {
        HandleFixture::SetUp();
        server.http().set_accepted_token("acct");
        // The two extra slashes check the trimming of the base address: requests must still arrive
        // at "/sources". No clock is given, so this client stamps rows with the system time.
        api = CorvantaApi::create(handle, server.base_url() + "//", "acct", "dev-1");
    }

    // Stores a connection and returns it as read back, ready to compare with the row after a
    // refresh. The times 100 and 150 lie far in the past, so a rewritten row shows a clearly later
    // updated_at, while the cursor and last sync time show whether local data was carried over.
    Connection local(const char* id, std::optional<std::string> tokens, const char* name = "Work") {
        Connection c;
        c.id = id;
        c.user_id = "u1";
        c.source_id = "src-mail";
        c.name = name;
        c.status = "active";
        c.created_at = 100;
        c.updated_at = 100;
        c.last_sync_at = 150;
        c.source_data = R"({"cursor":"7"})";
        c.tokens = std::move(tokens);
        EXPECT_TRUE(handle->upsert_connection(c).has_value());
        return *handle->get_connection(id);
    }

    log::CaptureLogs logs;
    FakeCloudServer server;
    std::shared_ptr<CorvantaApi> api;
};

TEST_F(CorvantaApiTest, ReferenceDataIsWrittenWithStableJunctionIds) {
    server.set_sources(Value::array(
        {source(
             "src-mail",
             Value::array({capability("cap-mail", Value::object({{"z", 1}, {"a", "x"}})),
                           capability("cap-cal")}),
             Value::array({Value::object({{"id", "cat-1"}, {"name", "Mail"}, {"slug", "mail"}})})),
         source("src-bare", nullptr, nullptr)}));
    server.set_prompts(Value::array({prompt("summary")}));

    auto count = api->refresh_reference_data();
    ASSERT_TRUE(count.has_value()) << count.error().display();
    // Two sources, although three further kinds of row were written along with them.
    EXPECT_EQ(*count, 2U);

    // The server's data holds no id for the link between source and capability. Looking it up by a
    // fixed id proves that decoding yields the same id each time, which the second refresh below
    // depends on.
    auto link = handle->get_source_capability("c8f23a9d-06e8-50f7-9daa-d2f844f6745c");
    ASSERT_TRUE(link.has_value()) << link.error().display();
    EXPECT_EQ(link->source_id, "src-mail");
    EXPECT_EQ(link->capability_id, "cap-mail");
    // Sent with z before a, stored with the keys sorted.
    EXPECT_EQ(link->configuration_json, R"({"a":"x","z":1})");
    EXPECT_EQ(link->refresh_interval_seconds, 300);
    auto links = handle->list_source_capabilities(SourceCapabilityFilter{"src-mail", std::nullopt});
    ASSERT_EQ(links->size(), 2U);
    // cap-cal was sent second but is listed first, so the index follows the storage order, not the
    // server's.
    EXPECT_EQ((*links)[0].configuration_json, std::nullopt);  // cap-cal: null configuration
    EXPECT_EQ(handle->list_source_categories(SourceCategoryFilter{})->size(), 1U);
    auto bare = handle->get_source("src-bare");
    ASSERT_TRUE(bare.has_value());
    // Both times come from the single clock reading in refresh_reference_data, and the prompt
    // checked next shares it because that reading is passed to refresh_ai_prompts.
    EXPECT_EQ(bare->created_at, bare->updated_at);
    EXPECT_EQ(handle->get_ai_prompt("summary")->updated_at, bare->created_at);

    // A second refresh rewrites the same rows: no new junction rows.
    ASSERT_TRUE(api->refresh_reference_data().has_value());
    // Still one row for each of the two capabilities; ids that changed between refreshes would
    // have made four.
    EXPECT_EQ(handle->list_source_capabilities(SourceCapabilityFilter{})->size(), 2U);

    const auto sent = server.http().requests_to("/sources");
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].target, "/sources");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer acct");
    EXPECT_EQ(sent[0].header("x-corvanta-device"), "dev-1");
    EXPECT_EQ(sent[0].header("accept"), "application/json");
}

// Each case is refused during decoding, which covers the whole list before the first write. The
// third case shows this best: its first source is valid and still must not be stored. The second
// uses 9223372036854775808, one more than a signed 64-bit integer can hold.
TEST_F(CorvantaApiTest, ABadSourceListWritesNothing) {
    const struct {
        Value items;
        const char* why;
    } cases[] = {
        {Value::array(
             {source("s1", Value::array({Value::object({{"id", "c"}, {"name", "n"}})}), nullptr)}),
         "capability without slug"},
        {Value::array({source("s1",
                              Value::array({capability("c").set("refresh_interval_seconds",
                                                                9223372036854775807ULL + 1ULL)}),
                              nullptr)}),
         "interval beyond 64 bits"},
        {Value::array({source("s1", nullptr, nullptr), Value::object({{"id", "s2"}})}),
         "second source incomplete"},
        {Value::array({source("s1", Value::object(), nullptr)}), "capabilities not an array"},
    };
    for (const auto& c : cases) {
        server.set_sources(c.items);
        auto r = api->refresh_reference_data();
        ASSERT_FALSE(r.has_value()) << c.why;
        EXPECT_EQ(r.error().kind, ApiErrorKind::Decode) << c.why;
        // Storage is checked after each case, so a row left by one case cannot be blamed on the
        // next.
        EXPECT_TRUE(handle->list_sources(SourceFilter{})->empty()) << c.why;
    }
    server.http().script("/sources", {FakeResponse::text(R"([{"id":"s1"}])")});
    EXPECT_EQ(api->refresh_reference_data().error().kind, ApiErrorKind::Decode);
    // A 204 reply counts as a successful request, but its empty body is not a JSON list, so the
    // error is Decode and not Http.
    server.http().script("/sources", {FakeResponse::status(204)});
    EXPECT_EQ(api->refresh_reference_data().error().kind, ApiErrorKind::Decode);
    server.http().script("/sources", {FakeResponse::status(404)});
    // The full text also pins the address: the client was created with "//" at the end, yet only
    // one slash stands before "sources".
    EXPECT_EQ(api->refresh_reference_data().error().display(),
              "http error: 404 Not Found GET " + server.base_url() + "/sources");
    EXPECT_TRUE(handle->list_sources(SourceFilter{})->empty());
}

// Sources are written before prompts are requested, so the 500 reply cannot undo them. The call
// reports one source and the failure shows up only as a warning.
TEST_F(CorvantaApiTest, APromptFailureIsLoggedAndTheSourcesStillCount) {
    server.set_sources(Value::array({source("s1", nullptr, nullptr)}));
    server.http().script("/ai/prompts", {FakeResponse::status(500)});
    auto r = api->refresh_reference_data();
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(*r, 1U);
    EXPECT_TRUE(logs.contains(log::Level::Warn,
                              "reference-data: ai prompts refresh skipped: http error: 500 "
                              "Internal Server Error GET"));
}

// Sources are upserted by id, but here "s2" arrives with a slug that the stored source "old"
// already holds, and storage refuses it.
TEST_F(CorvantaApiTest, ASlugTakenByAnotherSourceStopsTheRefreshWithStorage) {
    Source stored;
    stored.id = "old";
    stored.name = "Old";
    stored.slug = "slug-s2";
    ASSERT_TRUE(handle->upsert_source(stored).has_value());
    server.set_sources(Value::array({source("s1", nullptr, nullptr), source("s2", nullptr, nullptr),
                                     source("s3", nullptr, nullptr)}));
    auto r = api->refresh_reference_data();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ApiErrorKind::Storage);
    // The prefix appears twice because stored() puts the storage error's own text, which already
    // starts with it, into an ApiError that adds its own.
    EXPECT_THAT(r.error().display(), ::testing::StartsWith("storage error: storage error: "));
    // There is no rollback: s1 was written before the failure and remains, while the loop ended
    // before it reached s3.
    EXPECT_TRUE(handle->get_source("s1").has_value());
    EXPECT_FALSE(handle->get_source("s3").has_value());
}

// The times passed in are stored as they are, which shows which refresh wrote the row last: the
// second one, at 20, replaces the limit of 100 with 200.
TEST_F(CorvantaApiTest, PromptsAreUpsertedBySlug) {
    server.set_prompts(Value::array({prompt("p", 100)}));
    ASSERT_TRUE(api->refresh_ai_prompts(10.0).has_value());
    server.set_prompts(Value::array({prompt("p", 200)}));
    ASSERT_TRUE(api->refresh_ai_prompts(20.0).has_value());
    auto stored = handle->get_ai_prompt("p");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->max_tokens, 200);
    EXPECT_EQ(stored->updated_at, 20.0);
    // 2147483648 is one more than a signed 32-bit integer can hold, so decoding refuses it and the
    // stored prompt keeps its values.
    server.set_prompts(Value::array({prompt("p").set("max_tokens", 2147483648LL)}));
    EXPECT_EQ(api->refresh_ai_prompts(30.0).error().kind, ApiErrorKind::Decode);
    // An empty list is a success that removes nothing. The time is still 20, so neither the
    // refused refresh at 30 nor the empty one at 40 touched the row.
    server.set_prompts(Value::array());
    EXPECT_TRUE(api->refresh_ai_prompts(40.0).has_value());
    EXPECT_EQ(handle->get_ai_prompt("p")->updated_at, 20.0);
}

// One pass through each outcome: an unchanged row, new tokens, a new connection, one the server no
// longer lists, one marked deleted and one marked disconnected.
TEST_F(CorvantaApiTest, ConnectionsAreMadeToAgreeWithTheServer) {
    const Connection same = local("c-same", "tok-a");
    const Connection rotated = local("c-rotated", "tok-old", "Rotated");
    local("c-gone", "tok-g", "Gone");
    local("c-deleted", "tok-d", "Deleted");
    local("c-disc", "tok-x", "Disc");
    server.set_connections(Value::array({
        server_connection("c-same", "active", nullptr),  // no tokens: keeps the stored ones
        server_connection("c-rotated", "active", "tok-new", "Rotated"),
        server_connection("c-new", nullptr, "tok-n", "New"),
        server_connection("c-deleted", "deleted", nullptr, "Deleted"),
        server_connection("c-disc", "disconnected", nullptr, "Disc"),
    }));
    auto count = api->refresh_connections();
    ASSERT_TRUE(count.has_value()) << count.error().display();
    // All five listed entries count, including the deleted one; c-gone is not on the list and does
    // not.
    EXPECT_EQ(*count, 5U);

    // Compares the entire row, updated_at included. The missing tokens are filled in from the
    // stored row first, so nothing differs and no write takes place.
    EXPECT_EQ(*handle->get_connection("c-same"), same);  // not rewritten at all
    auto r = handle->get_connection("c-rotated");
    EXPECT_EQ(r->tokens, "tok-new");
    // Only the tokens and updated_at may change here. The creation time, sync time and cursor
    // exist only locally and would be lost if the row were rebuilt from the server's fields alone.
    EXPECT_EQ(r->created_at, rotated.created_at);
    EXPECT_EQ(r->last_sync_at, rotated.last_sync_at);
    EXPECT_EQ(r->source_data, rotated.source_data);
    EXPECT_GT(r->updated_at, rotated.updated_at);
    auto fresh = handle->get_connection("c-new");
    ASSERT_TRUE(fresh.has_value());
    // A connection first seen in a refresh starts with an empty JSON object, no sync time, and
    // equal creation and update times. Its null status was accepted as well.
    EXPECT_EQ(fresh->source_data, "{}");
    EXPECT_EQ(fresh->last_sync_at, std::nullopt);
    EXPECT_EQ(fresh->created_at, fresh->updated_at);
    EXPECT_EQ(fresh->source_id, "src-mail");
    EXPECT_FALSE(handle->get_connection("c-gone").has_value());
    EXPECT_FALSE(handle->get_connection("c-deleted").has_value());
    auto disc = handle->get_connection("c-disc");
    ASSERT_TRUE(disc.has_value());
    EXPECT_EQ(disc->status, "disconnected");
    // The upsert first carried "tok-x" over, since the server sent no tokens; completing the
    // disconnect then cleared them. The row itself stays, unlike that of a deleted connection.
    EXPECT_EQ(disc->tokens, std::nullopt);

    // A deleted connection listed again stays destroyed.
    ASSERT_TRUE(api->refresh_connections().has_value());
    // The second pass no longer finds the row, so it inserts and deletes it again; the outcome
    // must be the same.
    EXPECT_FALSE(handle->get_connection("c-deleted").has_value());
    // Only c-gone was missing from the list in the first pass, one of five local rows, so the
    // condition for the warning was not met.
    EXPECT_FALSE(logs.contains(log::Level::Warn, "removes every local connection"));
}

// No connections are set on the server, so its list is empty and both local rows are unlisted. The
// refresh still succeeds, and a count of 0 refers to the server's entries, not to the removals.
TEST_F(CorvantaApiTest, AnEmptyServerListRemovesEverythingWithAWarning) {
    local("c1", "t1");
    local("c2", "t2", "Other");
    auto count = api->refresh_connections();
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(*count, 0U);
    EXPECT_TRUE(handle->list_connections(ConnectionFilter{})->empty());
    auto warning = logs.find(log::Level::Warn, "refresh removes every local connection");
    ASSERT_TRUE(warning.has_value());
    EXPECT_EQ(warning->field("count"), "2");
}

TEST_F(CorvantaApiTest, AFailedConnectionListChangesNothing) {
    local("c1", "t1");
    // A refused request, an item with only an id, user id and name, a second JSON value after the
    // first, and text that breaks off with eleven arrays open. Each fails before local connections
    // are read, so the one row must survive.
    const struct {
        FakeResponse reply;
        ApiErrorKind kind;
    } cases[] = {
        {FakeResponse::status(503), ApiErrorKind::Http},
        {FakeResponse::text(R"({"items":[{"id":"c2","user_id":"u","name":"n"}]})"),
         ApiErrorKind::Decode},
        {FakeResponse::text(R"({"items":[]} {"items":[]})"), ApiErrorKind::Decode},
        {FakeResponse::text("{\"items\":[" + std::string(10, '[')), ApiErrorKind::Decode},
    };
    for (const auto& c : cases) {
        server.http().script("/connections", {c.reply});
        auto r = api->refresh_connections();
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, c.kind) << r.error().display();
        EXPECT_EQ(handle->list_connections(ConnectionFilter{})->size(), 1U);
    }
}

// An absent device id sends no header at all, while an empty string sends the header with an empty
// value; the two must not be mixed up.
TEST_F(CorvantaApiTest, DeviceHeaderAndHeaderInjection) {
    auto none = CorvantaApi::create(handle, server.base_url(), "acct", std::nullopt);
    ASSERT_TRUE(none->refresh_ai_prompts(1.0).has_value());
    auto empty = CorvantaApi::create(handle, server.base_url(), "acct", std::string());
    ASSERT_TRUE(empty->refresh_ai_prompts(1.0).has_value());
    const auto sent = server.http().requests_to("/ai/prompts");
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_FALSE(sent[0].headers.contains("x-corvanta-device"));
    ASSERT_TRUE(sent[1].headers.contains("x-corvanta-device"));
    EXPECT_EQ(sent[1].header("x-corvanta-device"), "");

    // A line break inside the value would start a new header line, so the value has to be refused
    // when the headers are built.
    auto evil_device = CorvantaApi::create(handle, server.base_url(), "acct", "d\r\nX-A: 1");
    auto r = evil_device->refresh_ai_prompts(1.0);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "http error: invalid value for header X-Corvanta-Device");
    // The explicit length of 6 keeps the zero byte and the x after it; built from the bare
    // literal, the string would end at "acct" and be valid.
    api->set_auth_token(std::string("acct\0x", 6));
    EXPECT_EQ(api->refresh_connections().error().display(),
              "http error: invalid value for header Authorization");
    // Just the two valid requests from above arrived; both refused calls ended before sending.
    EXPECT_EQ(server.http().requests().size(), 2U);
}

// The client gives up after 1 second while the server waits 2.5 seconds, so the timeout comes
// first by a wide margin. The server does hold a valid source, so an empty table shows that the
// late reply was not used.
TEST_F(CorvantaApiTest, ATimeoutFailsWithHttpAndWritesNothing) {
    auto quick =
        CorvantaApi::create_with_client(handle, server.base_url(), "acct", std::nullopt,
                                        std::make_shared<const cloud::HttpClient>(
                                            cloud::HttpClientSettings{std::chrono::seconds(1)}));
    server.set_sources(Value::array({source("s1", nullptr, nullptr)}));
    server.set_delay("/sources", std::chrono::milliseconds(2500));
    auto r = quick->refresh_reference_data();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ApiErrorKind::Http);
    EXPECT_TRUE(handle->list_sources(SourceFilter{})->empty());
}

// The same margin for the other two lists. Calling refresh_ai_prompts directly matters, because
// refresh_reference_data would log the timeout instead of returning it. For connections, a timeout
// must not be taken for an empty list, which would remove c1.
TEST_F(CorvantaApiTest, ThePromptAndConnectionListsTimeOutAsHttp) {
    auto quick =
        CorvantaApi::create_with_client(handle, server.base_url(), "acct", std::nullopt,
                                        std::make_shared<const cloud::HttpClient>(
                                            cloud::HttpClientSettings{std::chrono::seconds(1)}));
    local("c1", "t1");
    server.set_prompts(Value::array({prompt("p")}));
    server.set_delay("/ai/prompts", std::chrono::milliseconds(2500));
    server.set_delay("/connections", std::chrono::milliseconds(2500));
    auto prompts = quick->refresh_ai_prompts(1.0);
    ASSERT_FALSE(prompts.has_value());
    EXPECT_EQ(prompts.error().kind, ApiErrorKind::Http);
    EXPECT_FALSE(handle->get_ai_prompt("p").has_value());
    auto connections = quick->refresh_connections();
    ASSERT_FALSE(connections.has_value());
    EXPECT_EQ(connections.error().kind, ApiErrorKind::Http);
    EXPECT_EQ(handle->list_connections(ConnectionFilter{})->size(), 1U);
}

TEST_F(CorvantaApiTest, ATokenReplacedDuringARequestReachesOnlyLaterRequests) {
    // The test sends two different tokens, so the server must not insist on one.
    server.http().set_accepted_token(std::nullopt);
    server.set_delay("/ai/prompts", std::chrono::milliseconds(400));
    std::thread slow([&] { EXPECT_TRUE(api->refresh_ai_prompts(1.0).has_value()); });
    // Waits until the server has recorded the request, which means the old token has already been
    // copied and sent. Replacing it earlier could let the slow request pick up the new one.
    while (server.http().count("/ai/prompts") == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    api->set_auth_token("renewed");  // must not wait for the request in flight
    EXPECT_EQ(server.http().count("/ai/prompts"), 1U);
    // Sent while the delayed reply may still be outstanding, to show that a second request needs
    // neither the first to finish nor the old token.
    ASSERT_TRUE(api->refresh_connections().has_value());
    slow.join();
    // The recorded headers decide the test: the first request kept the token it started with, and
    // the later one carried the replacement.
    EXPECT_EQ(server.http().requests_to("/ai/prompts")[0].header("authorization"), "Bearer acct");
    EXPECT_EQ(server.http().requests_to("/connections")[0].header("authorization"),
              "Bearer renewed");
}

}  // namespace
}  // namespace corvanta_core
