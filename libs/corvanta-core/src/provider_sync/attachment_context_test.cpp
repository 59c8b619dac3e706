/*
 * Checks the attachment helpers in two groups: the pure functions through tables of inputs, and
 * provider_context_for_message against an in-memory database and a local provider server. The
 * fixture seeds one complete chain from source to message, and each test changes the link it is
 * about. Requests go through the client in the returned context, so the tests see the headers and
 * tokens that reach the server. Tests that loop over cases call SetUp again where a case alters
 * the database or the accepted token, so that no case inherits the changes of the one before.
 */
#include "provider_sync/attachment_context.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/rfc3339.hpp"
#include "crypto/envelope.hpp"
#include "provider_sync/http/fake_provider_server_testutil.hpp"
#include "schema/storage_testutil.hpp"
#include "store/accounts/channel.hpp"
#include "store/accounts/connection.hpp"
#include "store/catalogue/capability.hpp"
#include "store/catalogue/source.hpp"
#include "store/catalogue/source_capability.hpp"
#include "store/mail/message.hpp"

namespace corvanta_core::provider_sync {
namespace {

namespace json = corvanta_base::json;
using provider_http::testing::FakeProviderServer;
using provider_http::testing::FakeResponse;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The present moment for the code under test: FixedClock reports it, and expired_tokens counts
// back from it.
constexpr std::int64_t kNow = 1'750'000'000;
// Upper-case hexadecimal digits: the message keys carry them in lower case.
constexpr const char* kChannelId = "C0FFEE00-0000-4000-8000-00000000000A";
// Has to stay the lower-case form of kChannelId plus ":"; if one of the two changes alone, the
// seeded message no longer yields an identifier.
constexpr const char* kChannelPrefix = "c0ffee00-0000-4000-8000-00000000000a:";

// Stands still, so whether a token counts as expired does not depend on the machine's time or on
// how long a test runs.
class FixedClock final : public corvanta_base::clock::Clock {
  public:
    [[nodiscard]] double now() const override { return static_cast<double>(kNow); }
    [[nodiscard]] double monotonic() const override { return 0; }
};

// One 32-byte key for both sides: seal encrypts token blobs with it and shared() hands it to the
// engine as oauth_key. With two different keys the stored tokens could not be opened.
const std::vector<std::uint8_t>& key() {
    static const std::vector<std::uint8_t> k(32, 5);
    return k;
}

std::string seal(const json::Value& tokens) {
    return provider_http::seal_token_blob(key(), tokens).value();
}

// Copies the whole view, zero bytes included. A caller whose bytes contain a zero must pass a
// string built with an explicit length, since a plain literal would end at the first zero.
std::vector<std::uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

// ---- the pure pieces ----

TEST(ProviderMessageId, TheKeyAfterTheLowerCasedChannelPrefix) {
    struct Case {
        const char* name;
        const char* channel;
        const char* key;
        std::optional<std::string> expected;
    };
    // The colon belongs to the prefix, which is what keeps "ch-1" from claiming the keys of
    // "ch-10": in "ch-10:18c2f" the fifth character is "0", not ":". Only the first colon ends the
    // prefix, so "ch-1:a:b" keeps "a:b" whole.
    const Case cases[] = {
        {"plain", "ch-1", "ch-1:18c2f", "18c2f"},
        {"upper-case channel id, lower-case key", "CH-AB", "ch-ab:x1", "x1"},
        {"the identifier may hold colons", "ch-1", "ch-1:a:b", "a:b"},
        {"exactly the prefix", "ch-1", "ch-1:", std::nullopt},
        {"another channel's key", "ch-1", "ch-2:18c2f", std::nullopt},
        {"a key that only starts like the id", "ch-1", "ch-10:18c2f", std::nullopt},
        {"a key written with the upper-case id", "CH-AB", "CH-AB:x1", std::nullopt},
        {"no colon", "ch-1", "ch-1", std::nullopt},
        {"empty key", "ch-1", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(provider_message_id(c.channel, c.key), c.expected);
    }
}

TEST(DecodeAttachmentPayload, EitherAlphabetFromDataOrContentBytes) {
    struct Case {
        const char* name;
        const char* object;  // JSON
        // None means the decoder must refuse the object; an empty string means it must succeed
        // with zero bytes. The two outcomes are distinct.
        std::optional<std::string> expected;
    };
    // "-_8" stands for the values 62, 63 and 60, or 111110 111111 111100 in bits: two full bytes,
    // fb and ff, with two zero bits left over. "aGVsb" fails because its fifth character carries
    // only six bits, less than a byte. In the raw strings, \r, \n and \t are JSON escapes that the
    // JSON parser turns into real white space. The Unicode case is an ordinary literal holding the
    // UTF-8 bytes of U+00A0 and U+3000; it is split after \xa0 because the "b" that follows would
    // otherwise be read as another hexadecimal digit.
    const Case cases[] = {
        {"url-safe without padding", R"({"data":"-_8"})", "\xfb\xff"},
        {"url-safe with padding", R"({"data":"-_8="})", "\xfb\xff"},
        {"standard with + and / (the second decoder)", R"({"data":"+/8="})", "\xfb\xff"},
        {"standard in contentBytes", R"({"contentBytes":"aGVsbG8="})", "hello"},
        {"data wins over contentBytes", R"({"data":"aGk","contentBytes":"Ynll"})", "hi"},
        {"line breaks and blanks removed", R"({"data":"aGVs\r\nbG8g\td29y bGQ"})", "hello world"},
        {"Unicode white space removed",
         "{\"data\":\"aGVs\xc2\xa0"
         "bG8\xe3\x80\x80\"}",
         "hello"},
        {"a trailing newline after padding", R"({"contentBytes":"aGk=\n"})", "hi"},
        {"empty text is an empty payload", R"({"data":""})", ""},
        {"standard alphabet without padding", R"({"data":"+/8"})", std::nullopt},
        {"mixed alphabets", R"({"data":"-/8="})", std::nullopt},
        {"not base64 at all", R"({"data":"@@@@"})", std::nullopt},
        {"a length no encoding has", R"({"data":"aGVsb"})", std::nullopt},
        {"data not a string, contentBytes not consulted", R"({"data":null,"contentBytes":"aGk="})",
         std::nullopt},
        {"data a number", R"({"data":12})", std::nullopt},
        {"neither member", R"({"attachmentId":"a1","size":3})", std::nullopt},
        {"not an object", R"(["aGk="])", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_attachment_payload(json::parse(c.object).value());
        if (c.expected) {
            ASSERT_TRUE(decoded.has_value());
            EXPECT_EQ(*decoded, bytes_of(*c.expected));
        } else {
            EXPECT_FALSE(decoded.has_value());
        }
    }
}

TEST(AttachmentLimit, TheTextAndTheSize) {
    // The text says MB but the limit is counted in powers of two: 100 * 1024 * 1024 = 104,857,600
    // bytes. Both are pinned here, so changing one without the other shows up.
    EXPECT_EQ(attachment_limit_error(), "attachment exceeds the 100 MB download limit");
    EXPECT_EQ(kAttachmentDownloadLimit, 104'857'600U);
}

// ---- the context of a stored message ----

// The application's side of a confidential refresh: a prepared blob, or none.
class ScriptedRefresher final : public provider_http::TokenRefresher {
  public:
    // Answers with whatever blob the test prepared, for any connection. The blob has to be sealed
    // with key(), because it takes the place of a stored token blob and not of plain tokens.
    std::optional<std::string> refresh_tokens(const std::string& connection_id) override {
        calls.push_back(connection_id);
        return blob;
    }
    // Stays none until a test fills it, which makes a fresh refresher one that cannot help.
    std::optional<std::string> blob;
    std::vector<std::string> calls;
};

// A mailbox source, its "email" capability configured against the local server, one connection,
// one channel and one message with an attachment on the server.
class AttachmentContextTest : public ::testing::Test {
  public:
    // Also called from inside tests to start a case over: server, database and refresher are all
    // replaced, so rows, recorded requests and accepted tokens begin anew. The server must come
    // first, since config_text writes its address into the configuration, and the database must
    // exist before the add_ helpers run.
    void SetUp() override {
        server = std::make_unique<FakeProviderServer>();
        database = testutil::open_memory();
        ASSERT_TRUE(database);
        refresher = std::make_shared<ScriptedRefresher>();
        add_source("src-mail", R"({"token_url":"https://oauth.example.test/token",)"
                               R"("client_id":"cid-1"})");
        add_capability("cap-email", "email");
        // Known as a capability but never configured for src-mail, which lets a test tell "not
        // offered by the source" from "no such capability".
        add_capability("cap-calendar", "calendar");
        configure("sc-1", "src-mail", "cap-email", config_text(true));
        add_connection("conn-1", "src-mail", valid_tokens("acc-valid"));
        add_channel(kChannelId, "conn-1", "email");
        add_message("msg-1", kChannelId, std::string(kChannelPrefix) + "18c2f");
        // The length is given because the payload starts with a zero byte. Its encoding also
        // depends on the alphabet: 00 fb ff 01 is "APv/AQ==" in standard base64 and "APv_AQ" in
        // base64url.
        server->mailbox().add_attachment("18c2f", "att-1", std::string("\x00\xfb\xff\x01", 4));
        server->set_accepted_token("acc-valid");
    }

    // Without the API block the result is an empty JSON object: a configuration that exists but
    // lacks "api", which is a different failure from a row with no configuration at all. The
    // placeholders in the path must match the parameter names fetch_attachment passes.
    std::string config_text(bool with_api) const {
        json::Value config = json::Value::object({});
        if (with_api) {
            config.set(
                "api",
                json::Value::object(
                    {{"baseUrl", server->base_url()},
                     {"headers", json::Value::object({{"X-Mailbox", "primary"}})},
                     {"endpoints",
                      json::Value::object(
                          {{"attachment",
                            json::Value::object(
                                {{"path",
                                  "/messages/{messageId}/attachments/{attachmentId}"}})}})}}));
        }
        return json::write_ordered(config).value();
    }

    // Has no expiresAt, and the tests expect such a token to be sent as it is, without a refresh.
    static json::Value valid_tokens(const std::string& access) {
        return json::Value::object({{"accessToken", access}});
    }
    // Expired ten seconds before FixedClock's now. Leaving out the refresh token gives a
    // connection that has nothing to refresh with.
    static json::Value expired_tokens(bool with_refresh) {
        json::Value t =
            json::Value::object({{"accessToken", "acc-expired"},
                                 {"expiresAt", corvanta_base::rfc3339::format_seconds(kNow - 10)}});
        if (with_refresh) {
            t.set("refreshToken", "refresh-1");
        }
        return t;
    }

    // Like the other add_ helpers this is an upsert: calling it again with an id from SetUp
    // changes that row, which is how tests alter the seeded chain. A failed ASSERT in such a
    // helper leaves only the helper, not the test that called it.
    void add_source(const std::string& id, std::optional<std::string> oauth_config) {
        Source s;
        s.id = id;
        s.name = id;
        s.slug = id;
        s.oauth_config = std::move(oauth_config);
        ASSERT_TRUE(store::SourceRepository(database).upsert(s).has_value());
    }
    void add_capability(const std::string& id, const std::string& slug) {
        Capability c;
        c.id = id;
        c.name = slug;
        c.slug = slug;
        ASSERT_TRUE(store::CapabilityRepository(database).upsert(c).has_value());
    }
    // A configuration of none still stores the row, so the source offers the capability but has no
    // settings for it.
    void configure(const std::string& id, const std::string& source, const std::string& capability,
                   std::optional<std::string> configuration) {
        SourceCapability sc;
        sc.id = id;
        sc.source_id = source;
        sc.capability_id = capability;
        sc.configuration_json = std::move(configuration);
        ASSERT_TRUE(store::SourceCapabilityRepository(database).upsert(sc).has_value());
    }
    // Starts as "active", so a different status read back later was set by the code under test.
    // Without tokens the row is stored with no blob.
    void add_connection(const std::string& id, const std::string& source,
                        std::optional<json::Value> tokens) {
        Connection c;
        c.id = id;
        c.user_id = "user";
        c.source_id = source;
        c.name = id;
        c.status = "active";
        if (tokens) {
            c.tokens = seal(*tokens);
        }
        ASSERT_TRUE(store::ConnectionRepository(database).upsert(c).has_value());
    }
    // The capability is named by its slug, such as "email", and not by a row id such as
    // "cap-email".
    void add_channel(const std::string& id, const std::string& connection,
                     const std::string& capability) {
        Channel ch;
        ch.id = id;
        ch.connection_id = connection;
        ch.capability = capability;
        ch.name = "Inbox";
        ch.external_id = "INBOX";
        ASSERT_TRUE(store::ChannelRepository(database).upsert(ch).has_value());
    }
    void add_message(const std::string& id, std::optional<std::string> channel,
                     std::optional<std::string> message_key) {
        Message m;
        m.id = id;
        m.channel_id = std::move(channel);
        m.key = std::move(message_key);
        m.title = "Quarterly report";
        m.source_id = "src-mail";
        m.timestamp = kNow;
        ASSERT_TRUE(store::MessageRepository(database).upsert(m).has_value());
    }

    // The engine's shared state over this database, with the local server allowed.
    std::shared_ptr<ProcessorShared> shared(bool with_refresher = false) {
        ProcessorParts parts;
        parts.storage = database;
        parts.oauth_key = key();
        // Without a refresher the token endpoint below is the only way left to renew a token.
        parts.refresher = with_refresher ? refresher : nullptr;
        ProcessorOptions options;
        options.clock = std::make_shared<FixedClock>();
        // The client and the configuration reader each have their own allowance for plain http to
        // the local machine. Both are needed to reach the server; one test turns off the client's
        // alone.
        options.http.allow_loopback_http = true;
        options.config_read.allow_loopback_http = true;
        // Ignores its first argument and posts to the local server's /token, so no test leaves the
        // machine although the source names another host. It captures the fixture, so the returned
        // state must not be used after the fixture is gone.
        options.token_endpoint = [this](const std::string&, const std::string& client,
                                        const std::string& refresh) {
            auto answer = provider_http::request_token_refresh(
                server->base_url() + "/token", client, refresh,
                provider_http::HttpClientOptions{nullptr, true});
            // Both branches need the same type, hence the spelled-out std::expected; the provider
            // error is reduced to its loggable text on the way.
            return answer ? std::expected<provider_http::OAuthRefreshResult, std::string>(
                                std::move(*answer))
                          : std::unexpected(provider_http::loggable_text(answer.error()));
        };
        return std::make_shared<ProcessorShared>(std::move(parts), std::move(options));
    }

    // The attachment's payload object through the context's client.
    std::expected<json::Value, provider_http::ProviderError> fetch_attachment(
        const MessageProviderContext& context, const std::string& attachment_id) {
        const provider_config::EndpointConfig* endpoint = context.capability.endpoint("attachment");
        EXPECT_NE(endpoint, nullptr);
        return context.client->fetch_json(*endpoint, {{"messageId", context.provider_message_id},
                                                      {"attachmentId", attachment_id}});
    }

    // Reads the column directly from the database, so it shows what was stored and not the copies
    // a context holds. "none" means that no such row exists.
    std::string status_of(const std::string& connection) {
        auto rows = testutil::texts(
            *database, "SELECT status FROM connection WHERE id = '" + connection + "'");
        return rows.empty() ? "none" : rows[0];
    }

    std::unique_ptr<FakeProviderServer> server;
    std::shared_ptr<db::Database> database;
    std::shared_ptr<ScriptedRefresher> refresher;
};

TEST_F(AttachmentContextTest, TheContextDownloadsThePayloadWithTheConnectionsCredentials) {
    // The shared state is a temporary that this test does not keep, while the context is used
    // further down: what it holds must work without the state it was made from.
    auto context = provider_context_for_message(*shared(), "msg-1");
    ASSERT_TRUE(context.has_value()) << context.error();
    EXPECT_EQ(context->message.id, "msg-1");
    EXPECT_EQ(context->channel.id, kChannelId);
    EXPECT_EQ(context->provider_message_id, "18c2f");
    ASSERT_TRUE(context->capability.api.has_value());

    auto body = fetch_attachment(*context, "att-1");
    ASSERT_TRUE(body.has_value()) << body.error().display();
    EXPECT_EQ(decode_attachment_payload(*body), bytes_of(std::string("\x00\xfb\xff\x01", 4)));

    const auto requests = server->requests_to("/messages/18c2f/attachments/att-1");
    ASSERT_EQ(requests.size(), 1U);
    // The first value comes from the sealed token blob and the second from the configuration's
    // default headers, so together they show that both reached the client.
    EXPECT_EQ(requests[0].header("authorization"), "Bearer acc-valid");
    EXPECT_EQ(requests[0].header("x-mailbox"), "primary");
}

TEST_F(AttachmentContextTest, WhatTheProviderAnswersForAnAttachment) {
    struct Case {
        const char* name;
        FakeResponse reply;
        std::optional<std::string> payload;  // none: no payload (or a failed request)
        std::optional<provider_http::ProviderErrorKind> error;
    };
    // The first five replies are successful requests, even the 200 without a body; whether they
    // hold a payload is left to the decoder. Only the last two fail in the client, with a kind
    // that separates a refused token from an unreadable answer. The "\n" in the folded case is a
    // real line break inside the JSON string.
    const Case cases[] = {
        {"Graph-style standard base64 in contentBytes",
         FakeResponse::json(json::Value::object({{"contentBytes", "+/8="}})), "\xfb\xff",
         std::nullopt},
        {"base64url folded over lines",
         FakeResponse::json(json::Value::object({{"data", "aGVs\nbG8"}})), "hello", std::nullopt},
        {"undecodable data", FakeResponse::json(json::Value::object({{"data", "%%%%"}})),
         std::nullopt, std::nullopt},
        {"no payload member", FakeResponse::json(json::Value::object({{"size", 3}})), std::nullopt,
         std::nullopt},
        {"a success without a body", FakeResponse::status(200), std::nullopt, std::nullopt},
        {"the token refused", FakeResponse::status(401), std::nullopt,
         provider_http::ProviderErrorKind::TokenExpired},
        {"not JSON", FakeResponse::text("<html>"), std::nullopt,
         provider_http::ProviderErrorKind::InvalidResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = provider_context_for_message(*shared(), "msg-1");
        ASSERT_TRUE(context.has_value()) << context.error();
        // The mailbox holds no "att-9", so the scripted reply is what answers this request.
        server->script("/messages/18c2f/attachments/att-9", {c.reply});
        auto body = fetch_attachment(*context, "att-9");
        if (c.error) {
            ASSERT_FALSE(body.has_value());
            EXPECT_EQ(body.error().kind, *c.error);
            continue;
        }
        ASSERT_TRUE(body.has_value()) << body.error().display();
        auto payload = decode_attachment_payload(*body);
        if (c.payload) {
            EXPECT_EQ(payload, bytes_of(*c.payload));
        } else {
            EXPECT_FALSE(payload.has_value());
        }
    }
}

TEST_F(AttachmentContextTest, AnExpiredTokenIsRefreshedBeforeTheDownload) {
    struct Case {
        const char* name;
        bool refresh_token;
        bool direct_route;  // the source publishes a token URL and client id
        bool refresher_answers;
        const char* authorization;  // what the provider saw
        bool download_succeeds;
        const char* status_after;
    };
    // A renewal needs a refresh token plus one working route: the token endpoint, when the source
    // has its OAuth settings, or the application's refresher, when it has a blob. The third case
    // lacks the token and the fourth both routes, so each sends "acc-expired" and ends as
    // "needs_reconnection".
    const Case cases[] = {
        {"direct refresh at the token endpoint", true, true, false, "Bearer acc-fresh", true,
         "active"},
        {"the application's refresh", true, false, true, "Bearer acc-fresh", true, "active"},
        {"no refresh token: the expired token is refused", false, true, false, "Bearer acc-expired",
         false, "needs_reconnection"},
        {"no route succeeds", true, false, false, "Bearer acc-expired", false,
         "needs_reconnection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (!c.direct_route) {
            // Stores the source again without OAuth settings, which closes the direct route.
            add_source("src-mail", std::nullopt);
        }
        add_connection("conn-1", "src-mail", expired_tokens(c.refresh_token));
        // From here the server refuses "acc-expired", so a download succeeds only if the renewed
        // token was really used.
        server->set_accepted_token("acc-fresh");
        server->mailbox().set_token_grant(
            "refresh-1",
            json::Value::object({{"access_token", "acc-fresh"}, {"expires_in", 3600}}));
        if (c.refresher_answers) {
            refresher->blob = seal(valid_tokens("acc-fresh"));
        }

        auto context = provider_context_for_message(*shared(true), "msg-1");
        // Holds for the failing cases too: a refresh that did not work does not fail the context.
        // The old token is handed on, and the refusal appears only when the attachment is
        // requested.
        ASSERT_TRUE(context.has_value()) << context.error();
        auto body = fetch_attachment(*context, "att-1");
        EXPECT_EQ(body.has_value(), c.download_succeeds);
        if (!body) {
            EXPECT_EQ(body.error().kind, provider_http::ProviderErrorKind::TokenExpired);
            // Every access token in these tests starts with "acc-", so this one check shows that
            // the error text does not repeat a token.
            EXPECT_THAT(body.error().display(), ::testing::Not(HasSubstr("acc-")));
        }
        const auto requests = server->requests_to("/messages/18c2f/attachments/att-1");
        ASSERT_EQ(requests.size(), 1U);
        EXPECT_EQ(requests[0].header("authorization"), c.authorization);
        // The condition reads as (direct_route && refresh_token) ? 1 : 0. With a route but no
        // refresh token, as in the third case, the endpoint must not be contacted at all.
        EXPECT_EQ(server->count("/token"), c.direct_route && c.refresh_token ? 1U : 0U);
        EXPECT_EQ(status_of("conn-1"), c.status_after);
    }
}

TEST_F(AttachmentContextTest, EachMissingPieceHasItsOwnText) {
    // Each case changes the fixture, then asks for the context of `message`.
    struct Case {
        const char* name;
        std::function<void(AttachmentContextTest&)> change;
        const char* message;
        std::string expected;
    };
    // The two not-found texts are taken from the store itself, over empty databases, so the test
    // does not break when their wording changes but still requires them to be passed on unaltered.
    const std::string missing_message =
        store::MessageRepository(testutil::open_memory()).get("msg-none").error().display();
    const std::string missing_channel =
        store::ChannelRepository(testutil::open_memory()).get("ch-gone").error().display();
    // The rows follow the order of the steps in provider_context_for_message. Each change breaks
    // one link and leaves the earlier ones whole, since an earlier gap would return its own text
    // first.
    const Case cases[] = {
        {"no such message", [](AttachmentContextTest&) {}, "msg-none", missing_message},
        {"a message outside any channel",
         [](AttachmentContextTest& t) { t.add_message("msg-2", std::nullopt, "x:1"); }, "msg-2",
         "message has no provider channel"},
        {"its channel is gone",
         [](AttachmentContextTest& t) { t.add_message("msg-2", "ch-gone", "ch-gone:1"); }, "msg-2",
         missing_channel},
        {"no capability of the channel's kind",
         [](AttachmentContextTest& t) {
             // No capability row has the slug "contacts", so the lookup fails before the source's
             // offer is considered.
             t.add_channel("ch-2", "conn-1", "contacts");
             t.add_message("msg-2", "ch-2", "ch-2:1");
         },
         "msg-2", "capability not found: contacts"},
        {"the capability is not offered by the source",
         [](AttachmentContextTest& t) {
             t.add_channel("ch-2", "conn-1", "calendar");
             t.add_message("msg-2", "ch-2", "ch-2:1");
         },
         "msg-2", "capability calendar is not available for source src-mail"},
        {"the source's capability has no configuration",
         [](AttachmentContextTest& t) {
             // Reuses the id "sc-1" to overwrite the seeded row; the message and channel from
             // SetUp stay as they are.
             t.configure("sc-1", "src-mail", "cap-email", std::nullopt);
         },
         "msg-1", "capability email has no configuration for source src-mail"},
        {"no stored tokens",
         [](AttachmentContextTest& t) {
             // A second connection without a token blob. Its channel uses the configured "email"
             // capability, so resolution succeeds and the credentials are the first thing missing.
             t.add_connection("conn-2", "src-mail", std::nullopt);
             t.add_channel("ch-2", "conn-2", "email");
             t.add_message("msg-2", "ch-2", "ch-2:1");
         },
         "msg-2", "provider credentials are unavailable"},
        {"no API block",
         [](AttachmentContextTest& t) {
             // Here the credentials are valid, which matters because they are obtained before the
             // API block is looked for.
             t.configure("sc-1", "src-mail", "cap-email", t.config_text(false));
         },
         "msg-1", "provider has no API configuration"},
        {"no key",
         [](AttachmentContextTest& t) { t.add_message("msg-2", kChannelId, std::nullopt); },
         "msg-2", "message has no provider identifier"},
        {"the key is only the prefix",
         [](AttachmentContextTest& t) { t.add_message("msg-2", kChannelId, kChannelPrefix); },
         "msg-2", "message has no provider identifier"},
        {"the key of another channel",
         [](AttachmentContextTest& t) { t.add_message("msg-2", kChannelId, "ch-9:18c2f"); },
         "msg-2", "message has no provider identifier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case's change, which may have overwritten rows that this case relies
        // on.
        SetUp();
        c.change(*this);
        auto context = provider_context_for_message(*shared(), c.message);
        ASSERT_FALSE(context.has_value());
        EXPECT_EQ(context.error(), c.expected);
    }
}

TEST_F(AttachmentContextTest, AConfigurationThatDoesNotReadIsRefused) {
    // The row exists and is well-formed JSON, but its base URL is neither http nor https, so
    // reading it fails. Only the start of the message is compared; the rest is the reader's own
    // detail.
    configure("sc-1", "src-mail", "cap-email", R"({"api":{"baseUrl":"ftp://x"}})");
    auto context = provider_context_for_message(*shared(), "msg-1");
    ASSERT_FALSE(context.has_value());
    EXPECT_THAT(context.error(), StartsWith("invalid capability configuration: "));
}

TEST_F(AttachmentContextTest, AClientThatCannotBeBuiltIsStillHandedOut) {
    // Without the loopback allowance the local server's http address is not acceptable to the
    // client; the configuration reader is told to accept it.
    auto state = shared();
    // Copies the options and withdraws only the client's allowance. The reader still accepts the
    // address, so the failure comes from building the client and not from resolving the
    // configuration.
    ProcessorOptions options = state->options;
    options.http.allow_loopback_http = false;
    ProcessorParts parts;
    parts.storage = database;
    parts.oauth_key = key();
    const ProcessorShared strict(std::move(parts), std::move(options));

    auto context = provider_context_for_message(strict, "msg-1");
    // The build error is not reported here: the context is complete, and the error comes back from
    // the first request made with its client.
    ASSERT_TRUE(context.has_value()) << context.error();
    auto body = fetch_attachment(*context, "att-1");
    ASSERT_FALSE(body.has_value());
    EXPECT_THAT(body.error().display(), HasSubstr("build http client: "));
    // The request fails before anything is sent, so the server has seen nothing.
    EXPECT_EQ(server->requests().size(), 0U);
}

}  // namespace
}  // namespace corvanta_core::provider_sync
