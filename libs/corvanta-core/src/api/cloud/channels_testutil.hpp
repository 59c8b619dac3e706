/*
 * Gives channel tests a cloud client wired to two local servers, one for the cloud and one for the
 * calendar provider, on a clock the test moves by hand. SetUp stores one source and one
 * connection; a test then adds capabilities whose configuration text is pieced together from the
 * string helpers, stores channels and calls the client. The two servers accept different tokens,
 * so a provider token sent to the cloud can be found afterwards in the recorded requests.
 */
#pragma once

// A connection with a calendar capability, served by a local provider server, for the tests of
// channel discovery and push watches; the cloud client runs against the local cloud server with
// a clock of the test's own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "api/handle_fixture_testutil.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/logging_testutil.hpp"
#include "cloud/api_options.hpp"
#include "cloud/fake_cloud_server_testutil.hpp"
#include "corvanta/cloud_api.hpp"
#include "corvanta/storage_handle.hpp"
#include "provider_sync/http/fake_provider_server_testutil.hpp"

namespace corvanta_core::testutil {

// The value is atomic, so a test can move the time while another thread reads it. Wall time and
// monotonic time are the same number here, so setting an earlier time also moves monotonic() back.
class SettableClock final : public corvanta_base::clock::Clock {
  public:
    explicit SettableClock(double now) : now_(now) {}
    [[nodiscard]] double now() const override { return now_.load(); }
    [[nodiscard]] double monotonic() const override { return now_.load(); }
    void set(double now) { now_.store(now); }

  private:
    std::atomic<double> now_;
};

// 2025-12-01T00:00:00Z; the local provider's watches expire 2026-01-01T00:00:00Z.
inline constexpr double kChannelsNow = 1'764'547'200;
// kChannelsNow in milliseconds. The watch expiry below lies 2,678,400 seconds later, which is 31
// days.
inline constexpr std::int64_t kChannelsNowMs = 1'764'547'200'000;
inline constexpr std::int64_t kProviderWatchExpiryMs = 1'767'225'600'000;
// Must differ from the cloud token "acct", and be distinctive enough that
// expect_token_stayed_on_device finds it only where it was really sent.
inline constexpr const char* kAccessToken = "provider-access-token";

class CloudChannelsFixture : public HandleFixture {
  protected:
    // The base SetUp runs first because the writes below use the handle. The source is stored
    // before the connection that names it. A failed ASSERT here makes GoogleTest skip the test
    // body.
    void SetUp() override {
        HandleFixture::SetUp();
        server.http().set_accepted_token("acct");
        provider.set_accepted_token(kAccessToken);
        api = make_api(server.base_url());
        Source source;
        source.id = "src-g";
        source.name = "Google";
        source.slug = "gcal";
        ASSERT_TRUE(handle->upsert_source(source).has_value());
        Connection c;
        c.id = "conn-1";
        c.user_id = "u1";
        c.source_id = "src-g";
        c.name = "Work";
        c.status = "active";
        c.source_data = "{}";
        ASSERT_TRUE(handle->upsert_connection(c).has_value());
    }

    // Builds a further client on the same storage and clock, for instance with another address or
    // a shorter timeout.
    [[nodiscard]] std::shared_ptr<CorvantaApi> make_api(
        const std::string& base_url, std::chrono::seconds timeout = std::chrono::seconds(30)) {
        cloud::ApiOptions options;
        options.client =
            std::make_shared<const cloud::HttpClient>(cloud::HttpClientSettings{timeout});
        options.clock = clock;
        // Both settings are copied into the client's State; CorvantaApi::create fills the same
        // pair from its single loopback option.
        options.config_read.allow_loopback_http = true;
        options.provider_client.allow_loopback_http = true;
        return CorvantaApi::create_with_options(handle, base_url, "acct", "dev-1", options);
    }

    // A capability row of the connection's source; without a configuration when `config` is
    // none.
    void add_capability(const std::string& id, const std::string& slug,
                        std::optional<std::string> config) {
        // The link id derives from the capability id, so "cap" gives "link-cap", and a second call
        // with the same id addresses the same two rows.
        Capability capability;
        capability.id = id;
        capability.name = slug;
        capability.slug = slug;
        ASSERT_TRUE(handle->upsert_capability(capability).has_value());
        SourceCapability link;
        link.id = "link-" + id;
        link.source_id = "src-g";
        link.capability_id = id;
        link.configuration_json = std::move(config);
        ASSERT_TRUE(handle->upsert_source_capability(link).has_value());
    }

    // The configuration text: the provider's calendars and watch endpoints, then `blocks`
    // (members starting with a comma).
    [[nodiscard]] std::string config(const std::string& blocks) const {
        // Plain text joining with no check: a block without its leading comma makes the result
        // invalid JSON.
        return R"({"api":{"baseUrl":")" + provider.base_url() +
               R"(","endpoints":{"calendars":{"path":"/calendars"},
                   "watch":{"path":"/watch","method":"POST"}}})" +
               blocks + "}";
    }

    // Maps a calendar item's id, summary, on and meta to external_id, name, enabled and metadata.
    static std::string discovery_blocks() {
        return R"(,"discovery":{"endpoint":"calendars","transformation":"ch"},
                  "transformations":{"ch":{"entityType":"calendar","mappings":[
                      {"target":"external_id","source":"id"},{"target":"name","source":"summary"},
                      {"target":"enabled","source":"on"},{"target":"metadata","source":"meta"}]}})";
    }

    // `extra` is added inside the subscription block.
    static std::string subscription_block(const std::string& extra = "") {
        // The body object is closed before `extra` is appended, so topic() lands beside "body",
        // not within it.
        return R"(,"subscription":{"endpoint":"watch","tokenLocation":"header",
                  "expirationPath":"expiration","resourceIdPath":"resourceId",
                  "body":{"id":"{{webhook_id}}","address":"{{callback_url}}",
                          "token":"{{secret}}","topic":"{{pubsub_topic}}"})" +
               extra + "}";
    }
    static std::string topic() { return R"(,"pubsubTopic":"projects/p/topics/t")"; }

    // Returns the row as built, not as read back. The fixed cursor and times let a test see
    // whether a later write left them alone.
    Channel put_channel(const std::string& id, const std::string& capability,
                        std::optional<std::string> metadata, bool enabled = true) {
        Channel ch;
        ch.id = id;
        ch.connection_id = "conn-1";
        ch.capability = capability;
        ch.name = id;
        ch.external_id = "x-" + id;
        ch.enabled = enabled;
        ch.metadata = std::move(metadata);
        ch.state = "cursor-1";
        ch.last_sync_at = 5;
        ch.created_at = 1;
        ch.updated_at = 1;
        EXPECT_TRUE(handle->upsert_channel(ch).has_value());
        return ch;
    }

    [[nodiscard]] corvanta_base::json::Value metadata_of(const std::string& id) const {
        auto ch = handle->get_channel(id);
        EXPECT_TRUE(ch.has_value());
        // A channel without metadata gives JSON null; text that does not parse comes back as a
        // JSON string, so a test can still compare it.
        if (!ch || !ch->metadata) {
            return nullptr;
        }
        auto parsed = corvanta_base::json::parse(*ch->metadata);
        return parsed ? std::move(*parsed) : corvanta_base::json::Value(*ch->metadata);
    }

    // No request to the cloud carried the provider's access token.
    void expect_token_stayed_on_device() {
        // Looks only at requests recorded so far, so call it after the work under test.
        for (const auto& r : server.http().requests()) {
            EXPECT_EQ(r.body.find(kAccessToken), std::string::npos) << r.target;
            EXPECT_EQ(r.target.find(kAccessToken), std::string::npos) << r.target;
            for (const auto& [name, value] : r.headers) {
                EXPECT_EQ(value.find(kAccessToken), std::string::npos) << name;
            }
        }
    }

    corvanta_base::log::CaptureLogs logs;
    std::shared_ptr<SettableClock> clock = std::make_shared<SettableClock>(kChannelsNow);
    cloud::testing::FakeCloudServer server;
    provider_http::testing::FakeProviderServer provider;
    // Empty until SetUp. Being declared last, it is released before the servers and the clock.
    std::shared_ptr<CorvantaApi> api;
};

}  // namespace corvanta_core::testutil
