#include "provider_sync/http/clients.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "provider_sync/http/fake_provider_server_testutil.hpp"
#include "provider_sync/http/unsubscribe_testutil.hpp"

namespace corvanta_core::provider_http {
namespace {

using testing::FakeProviderServer;
using testing::FakeResponse;

TEST(HttpClientPublicAddress, RefusesEverySpecialPurposeRange) {
    struct Case {
        const char* ip;
        bool is_public;
    };
    const std::vector<Case> cases = {
        {"11.0.0.1", true},
        {"8.8.8.8", true},
        {"172.15.255.255", true},
        {"172.32.0.0", true},
        {"100.63.255.255", true},
        {"100.128.0.0", true},
        {"223.255.255.255", true},
        {"198.20.0.0", true},
        {"192.0.1.1", true},
        {"127.0.0.1", false},
        {"0.0.0.0", false},
        {"0.1.2.3", false},
        {"10.1.2.3", false},
        {"100.64.0.1", false},
        {"100.127.255.255", false},
        {"169.254.169.254", false},
        {"172.16.0.0", false},
        {"172.31.255.255", false},
        {"192.0.0.8", false},
        {"192.0.2.1", false},
        {"192.88.99.1", false},
        {"192.168.1.1", false},
        {"198.18.0.1", false},
        {"198.19.255.255", false},
        {"198.51.100.7", false},
        {"203.0.113.9", false},
        {"224.0.0.1", false},
        {"255.255.255.255", false},
        {"2a00::1", true},
        {"2001:4860::8888", true},
        {"2001:2:1::1", true},
        {"2001:30::1", true},
        {"::1", false},
        {"::", false},
        {"fd00::1", false},
        {"fe80::1", false},
        {"ff02::1", false},
        {"2001::1", false},
        {"2001:2::1", false},
        {"2001:10::1", false},
        {"2001:1f::1", false},
        {"2001:20::1", false},
        {"2001:2f:ffff::1", false},
        {"2001:db8::1", false},
        {"2002:0a00:0001::1", false},
        {"::ffff:10.0.0.1", false},
        {"::ffff:8.8.8.8", true},
        {"::ffff:127.0.0.1", false},
        {"example.com", false},
        {"", false},
        {"1.2.3", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_public_address(c.ip), c.is_public) << c.ip;
    }
}

struct ResolverCall {
    std::string host;
    std::uint16_t port = 0;
};

Resolver fixed_resolver(std::vector<ResolvedAddress> answer, std::vector<ResolverCall>* calls) {
    return [answer = std::move(answer), calls](
               const std::string& host,
               std::uint16_t port) -> std::expected<std::vector<ResolvedAddress>, std::string> {
        calls->push_back({host, port});
        return answer;
    };
}

UnsubscribeRequest request_for(std::string url) {
    return UnsubscribeRequest{std::move(url), "application/x-www-form-urlencoded",
                              "List-Unsubscribe=One-Click", "Corvanta", 15};
}

TEST(Unsubscribe, RefusesUnacceptableTargetsBeforeSending) {
    struct Case {
        const char* url;
        std::vector<ResolvedAddress> addresses;
        const char* rejected;  // nullptr: failed with `failed`
        const char* failed;
        bool resolves;
    };
    const std::vector<Case> cases = {
        {"http://example.com/u",
         {},
         "URL must use HTTPS and contain no credentials",
         nullptr,
         false},
        {"https://user@example.com/u",
         {},
         "URL must use HTTPS and contain no credentials",
         nullptr,
         false},
        {"https://user:pw@example.com/u",
         {},
         "URL must use HTTPS and contain no credentials",
         nullptr,
         false},
        {"ftp://example.com/u",
         {},
         "URL must use HTTPS and contain no credentials",
         nullptr,
         false},
        {"https://example.com/u",
         {{"11.0.0.1", 443}, {"10.0.0.7", 443}},
         "host resolves to non-public address 10.0.0.7",
         nullptr,
         true},
        {"https://example.com/u",
         {{"127.0.0.1", 443}},
         "host resolves to non-public address 127.0.0.1",
         nullptr,
         true},
        {"https://example.com/u",
         {{"::ffff:10.0.0.1", 443, true}},
         "host resolves to non-public address ::ffff:10.0.0.1",
         nullptr,
         true},
        {"https://example.com/u", {}, nullptr, "DNS returned no addresses", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::vector<ResolverCall> calls;
        const UnsubscribeSender sender(fixed_resolver(c.addresses, &calls));
        const UnsubscribeOutcome outcome = sender.send(request_for(c.url));
        if (c.rejected != nullptr) {
            ASSERT_TRUE(std::holds_alternative<UnsubscribeRejected>(outcome));
            EXPECT_EQ(std::get<UnsubscribeRejected>(outcome).message, c.rejected);
        } else {
            ASSERT_TRUE(std::holds_alternative<UnsubscribeFailed>(outcome));
            EXPECT_EQ(std::get<UnsubscribeFailed>(outcome).message, c.failed);
        }
        EXPECT_EQ(calls.size(), c.resolves ? 1U : 0U);
    }

    const UnsubscribeOutcome invalid = build_unsubscribe_client(request_for("not a url at all"));
    ASSERT_TRUE(std::holds_alternative<UnsubscribeRejected>(invalid));
    EXPECT_THAT(std::get<UnsubscribeRejected>(invalid).message,
                ::testing::StartsWith("invalid URL: "));

    std::vector<ResolverCall> calls;
    const UnsubscribeSender failing_dns(
        [&calls](const std::string& host,
                 std::uint16_t port) -> std::expected<std::vector<ResolvedAddress>, std::string> {
            calls.push_back({host, port});
            return std::unexpected(std::string("Name or service not known"));
        });
    const UnsubscribeOutcome dns = failing_dns.send(request_for("https://list.example.com:8443/u"));
    ASSERT_TRUE(std::holds_alternative<UnsubscribeFailed>(dns));
    EXPECT_EQ(std::get<UnsubscribeFailed>(dns).message, "Name or service not known");
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].host, "list.example.com");
    EXPECT_EQ(calls[0].port, 8443);
}

TEST(Unsubscribe, ResolvesLiteralsToThemselves) {
    auto v4 = resolve_host_addresses("127.0.0.1", 443);
    ASSERT_TRUE(v4.has_value()) << v4.error();
    ASSERT_EQ(v4->size(), 1U);
    EXPECT_EQ((*v4)[0].ip, "127.0.0.1");
    auto v6 = resolve_host_addresses("::1", 8443);
    ASSERT_TRUE(v6.has_value()) << v6.error();
    ASSERT_FALSE(v6->empty());
    EXPECT_EQ((*v6)[0].ip, "::1");
    EXPECT_EQ((*v6)[0].port, 8443);
}

// Against the local server, which the test allowance lets the sender reach: the POST is sent to
// the vetted address only, with its headers and body, and a redirect is reported, not followed.
TEST(Unsubscribe, PostsToThePinnedAddress) {
    FakeProviderServer server;
    server.on("POST", "/unsubscribe",
              [](const testing::FakeRequest&) { return FakeResponse::text("done", 200); });
    server.on("POST", "/moved", [](const testing::FakeRequest&) {
        return FakeResponse::status(302).header("Location", "/elsewhere");
    });
    std::vector<ResolverCall> calls;
    // The name resolves only through the test's resolver, to the server's loopback address.
    const UnsubscribeSender sender =
        loopback_unsubscribe_sender(fixed_resolver({{"127.0.0.1", server.port()}}, &calls));
    const std::string base = "http://unsubscribe.invalid:" + std::to_string(server.port());

    const UnsubscribeOutcome sent = sender.send(request_for(base + "/unsubscribe?u=1"));
    ASSERT_TRUE(std::holds_alternative<UnsubscribeSent>(sent));
    EXPECT_EQ(std::get<UnsubscribeSent>(sent).status, 200);
    const auto r = server.requests_to("/unsubscribe");
    ASSERT_EQ(r.size(), 1U);
    EXPECT_EQ(r[0].method, "POST");
    EXPECT_EQ(r[0].body, "List-Unsubscribe=One-Click");
    EXPECT_EQ(r[0].header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r[0].header("user-agent"), "Corvanta");
    EXPECT_EQ(r[0].header("host"), "unsubscribe.invalid:" + std::to_string(server.port()));
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].host, "unsubscribe.invalid");

    const UnsubscribeOutcome moved = sender.send(request_for(base + "/moved"));
    ASSERT_TRUE(std::holds_alternative<UnsubscribeSent>(moved));
    EXPECT_EQ(std::get<UnsubscribeSent>(moved).status, 302);
    EXPECT_EQ(server.count("/elsewhere"), 0U);

    // Without the allowance the same target is refused.
    const UnsubscribeSender strict(fixed_resolver({{"127.0.0.1", server.port()}}, &calls));
    const UnsubscribeOutcome refused = strict.send(request_for(base + "/unsubscribe"));
    ASSERT_TRUE(std::holds_alternative<UnsubscribeRejected>(refused));
    EXPECT_EQ(server.count("/unsubscribe"), 1U);

    // The allowance is for loopback only: a private address stays refused.
    const UnsubscribeSender lenient =
        loopback_unsubscribe_sender(fixed_resolver({{"10.0.0.1", server.port()}}, &calls));
    const UnsubscribeOutcome private_target = lenient.send(request_for(base + "/unsubscribe"));
    ASSERT_TRUE(std::holds_alternative<UnsubscribeRejected>(private_target));
    EXPECT_EQ(std::get<UnsubscribeRejected>(private_target).message,
              "host resolves to non-public address 10.0.0.1");
}

}  // namespace
}  // namespace corvanta_core::provider_http
