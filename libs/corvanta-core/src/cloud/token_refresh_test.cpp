// The provider token refresh against a local token endpoint: the form it posts, how statuses
// and answers map to errors, and that no token reaches an error text or printed result.

#include "cloud/token_refresh.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "provider_sync/http/fake_provider_server_testutil.hpp"

namespace corvanta_core::cloud {
namespace {

using provider_http::testing::FakeProviderServer;
using provider_http::testing::FakeResponse;
using ::testing::HasSubstr;
using ::testing::Not;

const provider_http::HttpClientOptions kLoopback{nullptr, true};

class TokenRefreshTest : public ::testing::Test {
  protected:
    std::string url() const { return server.base_url() + "/token"; }
    std::expected<OAuthRefreshResult, ApiError> answer_with(FakeResponse reply) {
        server.script("/token", {std::move(reply)});
        return refresh_oauth_token(url(), "cid", "rt-secret", kLoopback);
    }
    FakeProviderServer server;
};

TEST_F(TokenRefreshTest, PostsTheGrantAsAnEncodedForm) {
    const struct {
        std::string client_id;
        std::string refresh_token;
        std::string body;
    } cases[] = {
        {"app id&x=1+ü", "r1",
         "grant_type=refresh_token&refresh_token=r1&client_id=app+id%26x%3D1%2B%C3%BC"},
        {"c*-._", "", "grant_type=refresh_token&refresh_token=&client_id=c*-._"},
    };
    for (const auto& c : cases) {
        server.script("/token", {FakeResponse::text(R"({"access_token":"a"})")});
        auto r = refresh_oauth_token(url(), c.client_id, c.refresh_token, kLoopback);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        const auto sent = server.requests_to("/token").back();
        EXPECT_EQ(sent.body, c.body);
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.header("content-type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(sent.header("authorization"), "");
        EXPECT_EQ(sent.header("accept"), "*/*");
    }
}

TEST_F(TokenRefreshTest, AnswersAreReadStrictly) {
    const struct {
        std::string body;
        bool ok;
    } cases[] = {
        {R"({"access_token":"a","refresh_token":"r","token_type":"Bearer","expires_in":3600,
             "scope":"s","extra":{"x":[1]}})",
         true},
        {R"( {"access_token":"a","refresh_token":null,"token_type":null,"expires_in":null,
              "scope":null} )",
         true},
        {R"({"access_token":"a","expires_in":"3600"})", false},
        {R"({"access_token":"a","expires_in":3600.0})", false},
        {R"({"access_token":"a","expires_in":1e3})", false},
        {R"({"access_token":"a","expires_in":9223372036854775808})", false},
        {R"({"access_token":"a","scope":7})", false},
        {R"({"access_token":"a","access_token":"b"})", false},
        {R"({"refresh_token":"r"})", false},
        {R"({"access_token":"a"} {})", false},
        {"access_token=a&expires_in=3600", false},
        {"<html>ok</html>", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto r = answer_with(FakeResponse::text(c.body, 200, "application/json"));
        ASSERT_EQ(r.has_value(), c.ok) << c.body;
        if (!r) {
            EXPECT_EQ(r.error().kind, ApiErrorKind::Decode) << c.body;
        }
    }
    auto full = answer_with(FakeResponse::text(cases[0].body));
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->refresh_token, "r");
    EXPECT_EQ(full->token_type, "Bearer");
    EXPECT_EQ(full->expires_in, 3600);
    EXPECT_EQ(full->scope, "s");
    auto bare = answer_with(FakeResponse::text(cases[1].body));
    ASSERT_TRUE(bare.has_value());
    EXPECT_FALSE(bare->refresh_token || bare->token_type || bare->expires_in || bare->scope);
}

TEST_F(TokenRefreshTest, ErrorStatusesCarryStatusAndBody) {
    const struct {
        FakeResponse reply;
        std::string message;
    } cases[] = {
        {FakeResponse::text(R"({"error":"invalid_grant"})", 400, "application/json"),
         R"(400 Bad Request: {"error":"invalid_grant"})"},
        {FakeResponse::text("no", 401), "401 Unauthorized: no"},
        {FakeResponse::text("bad \xFF\xFE bytes", 500),
         "500 Internal Server Error: bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"},
        {FakeResponse::status(599), "599 <unknown status code>: "},
    };
    for (const auto& c : cases) {
        auto r = answer_with(c.reply);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, ApiErrorKind::Http);
        EXPECT_EQ(r.error().message, c.message);
    }
    auto huge = answer_with(FakeResponse::text(std::string(100000, 'e'), 502));
    ASSERT_FALSE(huge.has_value());
    EXPECT_LE(huge.error().message.size(), 2100U);
    EXPECT_THAT(huge.error().message, HasSubstr("502 Bad Gateway: eee"));
}

TEST_F(TokenRefreshTest, TransportFailuresAndPlainHttpEndpoints) {
    auto plain = refresh_oauth_token("http://oauth.example.test/token", "cid", "rt-secret");
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error().kind, ApiErrorKind::Http);
    auto refused = refresh_oauth_token("https://127.0.0.1:1/token", "cid", "rt-secret");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ApiErrorKind::Http);
    EXPECT_THAT(refused.error().display(), Not(HasSubstr("rt-secret")));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TokenRefreshTest, PrintedResultsHideTheTokens) {
    OAuthRefreshResult r{"acc-secret", "ref-secret", "Bearer", 60, "mail"};
    std::ostringstream out;
    out << r;
    EXPECT_THAT(out.str(), Not(HasSubstr("secret")));
    EXPECT_THAT(out.str(), HasSubstr("Bearer"));
    EXPECT_THAT(out.str(), HasSubstr("60"));
    EXPECT_EQ(::testing::PrintToString(r).find("secret"), std::string::npos);
}

TEST_F(TokenRefreshTest, ConcurrentRefreshesShareTheClient) {
    server.mailbox().set_token_grant(
        "rt-secret", corvanta_base::json::Value::object({{"access_token", "fresh"}}));
    std::vector<std::thread> threads;
    std::vector<int> ok(6, 0);
    for (std::size_t i = 0; i < ok.size(); ++i) {
        threads.emplace_back([&, i] {
            auto r = refresh_oauth_token(url(), "cid", "rt-secret", kLoopback);
            ok[i] = r.has_value() && r->access_token == "fresh" ? 1 : 0;
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(std::count(ok.begin(), ok.end(), 1), 6);
}

}  // namespace
}  // namespace corvanta_core::cloud
