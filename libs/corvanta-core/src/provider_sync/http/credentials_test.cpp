#include "provider_sync/http/credentials.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/logging_testutil.hpp"
#include "base/rfc3339.hpp"
#include "crypto/envelope.hpp"
#include "provider_sync/http/clients.hpp"
#include "provider_sync/http/fake_provider_server_testutil.hpp"
#include "schema/storage_testutil.hpp"
#include "store/accounts/connection.hpp"
#include "store/catalogue/source.hpp"

namespace corvanta_core::provider_http {
namespace {

namespace json = corvanta_base::json;
namespace log = corvanta_base::log;
using testing::FakeProviderServer;
using ::testing::HasSubstr;

constexpr std::int64_t kNow = 1'750'000'000;
constexpr const char* kConfiguredTokenUrl = "https://oauth.example.test/token";

class FixedClock final : public corvanta_base::clock::Clock {
  public:
    [[nodiscard]] double now() const override { return static_cast<double>(kNow) + 0.25; }
    [[nodiscard]] double monotonic() const override { return 0; }
};

const std::vector<std::uint8_t>& key() {
    static const std::vector<std::uint8_t> k(32, 7);
    return k;
}

std::string seal(const json::Value& tokens) {
    return seal_token_blob(key(), tokens).value();
}

json::Value tokens(std::optional<std::int64_t> expires_in, bool with_refresh = true) {
    json::Value t = json::Value::object({{"accessToken", "acc-old"}});
    if (with_refresh) {
        t.set("refreshToken", "refresh-old");
    }
    if (expires_in) {
        t.set("expiresAt", corvanta_base::rfc3339::format_seconds(kNow + *expires_in));
    }
    return t;
}

// The application's side: hands out a prepared blob, or none, and counts its calls.
class ScriptedRefresher final : public TokenRefresher {
  public:
    std::optional<std::string> refresh_tokens(const std::string& connection_id) override {
        calls.push_back(connection_id);
        if (throws) {
            throw std::runtime_error("application failure");
        }
        return blob;
    }
    std::optional<std::string> blob;
    bool throws = false;
    std::vector<std::string> calls;
};

class CredentialsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        database = testutil::open_memory();
        ASSERT_TRUE(database);
        add_source("src-direct",
                   R"({"token_url":"https://oauth.example.test/token","client_id":"cid-1"})");
        add_source("src-secret", R"({"token_url":"https://oauth.example.test/token"})");
        refresher = std::make_shared<ScriptedRefresher>();
    }

    void TearDown() override {
        // No token, refresh token or blob reaches a log line.
        for (const auto& e : logs.events()) {
            std::string all = e.message;
            for (const auto& f : e.fields) {
                all += "|" + f.value;
            }
            EXPECT_THAT(all, ::testing::Not(HasSubstr("acc-"))) << e.message;
            EXPECT_THAT(all, ::testing::Not(HasSubstr("refresh-"))) << e.message;
        }
    }

    void add_source(const std::string& id, std::optional<std::string> oauth_config) {
        Source s;
        s.id = id;
        s.name = id;
        s.slug = id;
        s.oauth_config = std::move(oauth_config);
        ASSERT_TRUE(store::SourceRepository(database).upsert(s).has_value());
    }

    Connection add_connection(const std::string& source, const json::Value& stored,
                              std::optional<std::string> status = "active") {
        Connection c;
        c.id = "conn-" + std::to_string(++counter);
        c.user_id = "user";
        c.source_id = source;
        c.name = c.id;
        c.status = std::move(status);
        c.tokens = seal(stored);
        EXPECT_TRUE(store::ConnectionRepository(database).upsert(c).has_value());
        return c;
    }

    std::string status_of(const Connection& c) {
        auto rows =
            testutil::rows(*database, "SELECT status FROM connection WHERE id = '" + c.id + "'");
        return rows.empty() ? "none" : rows[0];
    }

    // The stored blob, opened, as compact JSON.
    std::string stored_tokens(const Connection& c) {
        auto rows =
            testutil::texts(*database, "SELECT tokens FROM connection WHERE id = '" + c.id + "'");
        if (rows.empty()) {
            return "none";
        }
        auto sealed = corvanta_base::base64::decode(rows[0]).value();
        auto plain = crypto::decrypt_envelope(key(), sealed).value();
        return std::string(plain.begin(), plain.end());
    }

    CredentialContext context(TokenEndpoint endpoint = {}) {
        return CredentialContext{key(), database, refresher, std::move(endpoint),
                                 std::make_shared<FixedClock>()};
    }

    // A token endpoint that sends the grant to the local server in place of the configured one.
    TokenEndpoint endpoint_of(FakeProviderServer& server, std::vector<std::string>* urls) {
        return [&server, urls](const std::string& url, const std::string& client,
                               const std::string& refresh) {
            urls->push_back(url);
            auto answer = request_token_refresh(server.base_url() + "/token", client, refresh,
                                                HttpClientOptions{nullptr, true});
            return answer ? std::expected<OAuthRefreshResult, std::string>(std::move(*answer))
                          : std::unexpected(loggable_text(answer.error()));
        };
    }

    log::CaptureLogs logs;
    std::shared_ptr<db::Database> database;
    std::shared_ptr<ScriptedRefresher> refresher;
    int counter = 0;
};

TEST_F(CredentialsTest, UsesTheStoredTokenWhileItIsComfortablyValid) {
    struct Case {
        const char* label;
        json::Value stored;
        bool refreshed;  // the refresh path ran (here: no refresh token, so it flags)
        const char* token_type;
    };
    json::Value untyped = tokens(301, false);
    json::Value typed = tokens(301, false);
    typed.set("tokenType", "MAC");
    json::Value garbled = tokens(std::nullopt, false);
    garbled.set("expiresAt", "soon");
    const std::vector<Case> cases = {
        {"expires in 301 s", untyped, false, "Bearer"},
        {"token type kept", typed, false, "MAC"},
        {"no expiry", tokens(std::nullopt, false), false, "Bearer"},
        {"unparseable expiry", garbled, false, "Bearer"},
        {"expires in 300 s", tokens(300, false), true, "Bearer"},
        {"expires in 299 s", tokens(299, false), true, "Bearer"},
        {"expired", tokens(-10, false), true, "Bearer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Connection conn = add_connection("src-direct", c.stored);
        auto creds = valid_provider_credentials(context(), conn);
        ASSERT_TRUE(creds.has_value());
        EXPECT_EQ(creds->access_token, "acc-old");
        EXPECT_EQ(creds->token_type, c.token_type);
        EXPECT_EQ(status_of(conn), c.refreshed ? "needs_reconnection" : "active");
    }
    EXPECT_TRUE(refresher->calls.empty());
}

TEST_F(CredentialsTest, UnreadableBlobsGiveNoCredentials) {
    Connection none = add_connection("src-direct", tokens(std::nullopt));
    none.tokens.reset();
    EXPECT_FALSE(valid_provider_credentials(context(), none).has_value());
    for (const std::string& blob :
         {std::string("not base64!"), corvanta_base::base64::encode(std::string("short")),
          seal(json::Value::object({{"refreshToken", "refresh-x"}})),
          seal(json::Value::object({{"accessToken", 5}}))}) {
        Connection c = add_connection("src-direct", tokens(std::nullopt));
        c.tokens = blob;
        EXPECT_FALSE(valid_provider_credentials(context(), c).has_value());
    }
    // Sealed under another key.
    EXPECT_FALSE(decode_token_blob(std::vector<std::uint8_t>(32, 8), seal(tokens(5))).has_value());
}

TEST_F(CredentialsTest, AnExpiredTokenWithoutRefreshTokenFlagsOnlyUsableConnections) {
    struct Case {
        std::optional<std::string> status;
        const char* after;
    };
    const std::vector<Case> cases = {
        {"active", "needs_reconnection"},
        {std::nullopt, "needs_reconnection"},
        {"needs_reconnection", "needs_reconnection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.value_or("null"));
        logs.clear();
        const Connection conn = add_connection("src-direct", tokens(-1, false), c.status);
        auto creds = valid_provider_credentials(context(), conn);
        ASSERT_TRUE(creds.has_value());
        EXPECT_EQ(creds->access_token, "acc-old");
        EXPECT_EQ(status_of(conn), c.after);
        auto warning =
            logs.find(log::Level::Warn,
                      "OAuth access token expired and no refresh token stored — reconnect needed");
        ASSERT_TRUE(warning.has_value());
        EXPECT_EQ(warning->field("connection"), conn.id);
    }
}

TEST_F(CredentialsTest, RefreshesDirectlyAndStoresTheSealedTokens) {
    struct Case {
        const char* label;
        json::Value reply;
        const char* token_type;
        const char* stored;  // the stored token JSON, in write order
    };
    const std::string in_an_hour = corvanta_base::rfc3339::format_seconds(kNow + 3600);
    const std::vector<Case> cases = {
        {"full answer",
         json::Value::object({{"access_token", "acc-new-1"},
                              {"expires_in", 3600},
                              {"token_type", "Bearer"},
                              {"scope", "mail.read"}}),
         "Bearer", nullptr},
        {"no refresh token, type or expiry",
         json::Value::object({{"access_token", "acc-new-2"}, {"refresh_token", "refresh-new"}}),
         "Bearer",
         R"({"accessToken":"acc-new-2","refreshToken":"refresh-new","tokenType":"Bearer"})"},
        {"an expiry no date can hold",
         json::Value::object({{"access_token", "acc-new-3"}, {"expires_in", INT64_MAX - 5}}),
         "Bearer",
         R"({"accessToken":"acc-new-3","refreshToken":"refresh-old","tokenType":"Bearer"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeProviderServer server;
        server.mailbox().set_token_grant("refresh-old", c.reply);
        std::vector<std::string> urls;
        const Connection conn = add_connection("src-direct", tokens(100), "needs_reconnection");
        auto creds = valid_provider_credentials(context(endpoint_of(server, &urls)), conn);
        ASSERT_TRUE(creds.has_value());
        EXPECT_EQ(creds->access_token, *c.reply.if_object()->find("access_token")->if_string());
        EXPECT_EQ(creds->token_type, c.token_type);
        EXPECT_EQ(urls, std::vector<std::string>{kConfiguredTokenUrl});
        const auto grant = server.requests_to("/token");
        ASSERT_EQ(grant.size(), 1U);
        EXPECT_EQ(grant[0].form(),
                  (std::map<std::string, std::string>{{"client_id", "cid-1"},
                                                      {"grant_type", "refresh_token"},
                                                      {"refresh_token", "refresh-old"}}));
        const std::string expected =
            c.stored != nullptr
                ? std::string(c.stored)
                : R"({"accessToken":"acc-new-1","refreshToken":"refresh-old","tokenType":"Bearer","expiresAt":")" +
                      in_an_hour + R"(","scope":"mail.read"})";
        EXPECT_EQ(stored_tokens(conn), expected);
        EXPECT_EQ(status_of(conn), "active");
        EXPECT_TRUE(logs.contains(log::Level::Info, "refreshed expired OAuth access token"));
    }
    EXPECT_TRUE(refresher->calls.empty());
}

TEST_F(CredentialsTest, FallsBackToThePlatformAndRemembersTheRoute) {
    const json::Value fresh = json::Value::object({{"accessToken", "acc-platform"}});
    refresher->blob = seal(fresh);

    // The direct route fails: the token endpoint refuses the grant.
    FakeProviderServer server;
    std::vector<std::string> urls;
    const Connection conn = add_connection("src-direct", tokens(0), "needs_reconnection");
    auto first = valid_provider_credentials(context(endpoint_of(server, &urls)), conn);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->access_token, "acc-platform");
    EXPECT_EQ(urls.size(), 1U);
    EXPECT_TRUE(logs.contains(log::Level::Debug,
                              "direct OAuth token refresh failed (400 Bad Request); trying "
                              "platform refresh fallback"));
    EXPECT_TRUE(logs.contains(log::Level::Info, "via platform fallback (confidential client"));
    EXPECT_TRUE(store::ConnectionRepository(database).requires_proxy_refresh(conn.id).value());
    EXPECT_EQ(status_of(conn), "active");
    // The application stores its blob itself.
    EXPECT_EQ(stored_tokens(conn).find("acc-platform"), std::string::npos);

    // The next expiry goes straight to the platform.
    logs.clear();
    auto second = valid_provider_credentials(context(endpoint_of(server, &urls)), conn);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->access_token, "acc-platform");
    EXPECT_EQ(urls.size(), 1U);
    EXPECT_EQ(server.count("/token"), 1U);
    EXPECT_TRUE(logs.contains(
        log::Level::Debug,
        "connection marked confidential — skipping direct refresh, using platform proxy"));
    EXPECT_TRUE(logs.contains(log::Level::Debug,
                              "refreshed expired OAuth access token via platform proxy"));
    EXPECT_EQ(refresher->calls.size(), 2U);
}

TEST_F(CredentialsTest, PlatformOutcomes) {
    struct Case {
        const char* label;
        const char* source;
        bool has_refresher;
        std::optional<std::string> blob;
        bool throws;
        const char* token;
        const char* status_after;
        log::Level level;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no client id, no refresher", "src-secret", false, std::nullopt, false, "acc-old",
         "needs_reconnection", log::Level::Warn,
         "OAuth token expired and no refresh succeeded (no platform fallback configured) — "
         "reconnect needed"},
        {"refresher gives nothing", "src-secret", true, std::nullopt, false, "acc-old",
         "needs_reconnection", log::Level::Warn,
         "platform OAuth refresh fallback returned no tokens — reconnect needed"},
        {"refresher throws", "src-secret", true, std::nullopt, true, "acc-old",
         "needs_reconnection", log::Level::Warn,
         "platform OAuth refresh fallback returned no tokens — reconnect needed"},
        {"undecodable blob", "src-secret", true, std::string("garbage"), false, "acc-old", "active",
         log::Level::Warn,
         "platform refresh returned an undecodable token blob — retrying next tick"},
        {"unknown source", "src-missing", true,
         seal(json::Value::object({{"accessToken", "acc-p"}})), false, "acc-p", "active",
         log::Level::Info, "via platform fallback"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        logs.clear();
        refresher->blob = c.blob;
        refresher->throws = c.throws;
        if (std::string(c.source) == "src-missing") {
            add_source("src-missing", std::nullopt);
            testutil::exec(*database, "DELETE FROM source WHERE id = 'src-missing'");
        }
        const Connection conn = add_connection(c.source, tokens(-5));
        CredentialContext ctx = context();
        if (!c.has_refresher) {
            ctx.refresher = nullptr;
        }
        auto creds = valid_provider_credentials(ctx, conn);
        ASSERT_TRUE(creds.has_value());
        EXPECT_EQ(creds->access_token, c.token);
        EXPECT_EQ(status_of(conn), c.status_after);
        EXPECT_TRUE(logs.contains(c.level, c.message));
        auto missing = logs.find(log::Level::Debug, "no direct oauth_config");
        ASSERT_TRUE(missing.has_value());
        EXPECT_EQ(missing->field("connection"), conn.id);
        EXPECT_EQ(missing->field("source"), c.source);
    }
}

TEST_F(CredentialsTest, AConnectionGoneMeanwhileKeepsItsRowButTheRequestUsesTheNewToken) {
    FakeProviderServer server;
    server.mailbox().set_token_grant("refresh-old",
                                     json::Value::object({{"access_token", "acc-new"}}));
    std::vector<std::string> urls;
    const Connection conn = add_connection("src-direct", tokens(1));
    ASSERT_TRUE(store::ConnectionRepository(database).remove(conn.id).has_value());
    auto creds = valid_provider_credentials(context(endpoint_of(server, &urls)), conn);
    ASSERT_TRUE(creds.has_value());
    EXPECT_EQ(creds->access_token, "acc-new");
    EXPECT_EQ(status_of(conn), "none");
    EXPECT_TRUE(
        logs.contains(log::Level::Info,
                      "discarded refreshed OAuth tokens because connection is no longer active"));

    // A disconnected row is not revived either.
    const Connection other = add_connection("src-direct", tokens(1));
    testutil::exec(*database,
                   "UPDATE connection SET status = 'disconnected' WHERE id = '" + other.id + "'");
    server.mailbox().set_token_grant("refresh-old",
                                     json::Value::object({{"access_token", "acc-new-2"}}));
    ASSERT_TRUE(valid_provider_credentials(context(endpoint_of(server, &urls)), other).has_value());
    EXPECT_EQ(status_of(other), "disconnected");
}

// A request refused with 401, the credentials refreshed at the token endpoint, and the request
// sent again with the fresh token.
TEST_F(CredentialsTest, ARefreshRoundAfterA401) {
    FakeProviderServer server;
    server.set_accepted_token("acc-fresh");
    server.mailbox().set_token_grant(
        "refresh-old", json::Value::object({{"access_token", "acc-fresh"}, {"expires_in", 3600}}));
    server.mailbox().add_label(json::Value::object({{"id", "INBOX"}}));
    EndpointConfig labels;
    labels.path = "/labels";
    const HttpClientOptions loopback{nullptr, true};

    const Connection conn = add_connection("src-direct", tokens(30));
    auto stale = build_http_client(server.base_url(), {},
                                   credentials_from_tokens(*decode_token_blob(key(), *conn.tokens)),
                                   loopback);
    auto refused = stale->fetch_page(labels, std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ProviderErrorKind::TokenExpired);

    std::vector<std::string> urls;
    auto creds = valid_provider_credentials(context(endpoint_of(server, &urls)), conn);
    ASSERT_TRUE(creds.has_value());
    auto fresh = build_http_client(server.base_url(), {}, *creds, loopback);
    auto page = fresh->fetch_page(labels, std::nullopt);
    ASSERT_TRUE(page.has_value()) << page.error().display();
    EXPECT_EQ(page->items.size(), 1U);
    EXPECT_THAT(stored_tokens(conn), HasSubstr("acc-fresh"));
    EXPECT_THAT(refused.error().display(), ::testing::Not(HasSubstr("acc-")));
}

TEST_F(CredentialsTest, TheTokenEndpointMustBeHttps) {
    auto refused = request_token_refresh("http://oauth.example.test/token", "cid", "refresh-x");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "token endpoint is not an https address");
    FakeProviderServer server;
    auto loopback_without_allowance =
        request_token_refresh(server.base_url() + "/token", "cid", "refresh-x");
    ASSERT_FALSE(loopback_without_allowance.has_value());
    EXPECT_EQ(server.count("/token"), 0U);
}

}  // namespace
}  // namespace corvanta_core::provider_http
