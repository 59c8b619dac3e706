// The wrapped master-key endpoints against the local cloud server: request forms, status
// handling, decoding of what the server returns, and the kind kept inside its path segment.

#include "cloud/wrapped_keys.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "cloud/fake_cloud_server_testutil.hpp"

namespace corvanta_core::cloud {
namespace {

using testing::FakeCloudServer;
using testing::FakeResponse;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::StoredWrap;
using testing::Value;

// Each char is converted to its unsigned value, so "\xFF" becomes 255. A literal passed here ends
// at its first zero byte, because the view is made from a C string.
std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Every test gets its own server, so stored wraps, scripted replies and recorded requests do not
// carry over from one test to the next.
class WrappedKeysTest : public ::testing::Test {
  protected:
    void SetUp() override { server.http().set_accepted_token("acct-token"); }
    // The extra slashes send each call that uses this base through the trimming. Expected URLs are
    // built from server.base_url() directly and would not match if a slash were left over.
    std::string base() const { return server.base_url() + "///"; }

    FakeCloudServer server;
};

TEST_F(WrappedKeysTest, UploadFetchListAndRemoveRoundTrip) {
    ASSERT_TRUE(upload_wrapped_key(base(), "acct-token", "passkey", bytes("\x01\x02\xFF"), 2));
    // An empty blob is valid input and must be stored, not refused.
    ASSERT_TRUE(upload_wrapped_key(base(), "acct-token", "recovery", {}, 1));

    const auto puts = server.http().requests_to("/account/keys/passkey");
    ASSERT_EQ(puts.size(), 1U);
    EXPECT_EQ(puts[0].method, "PUT");
    EXPECT_EQ(puts[0].target, "/account/keys/passkey");
    // The bytes 01 02 FF split into the six-bit groups 0, 16, 11 and 63, which base64 writes as
    // "AQL/". Comparing the whole text also fixes the member order.
    EXPECT_EQ(puts[0].body, R"({"version":2,"blob":"AQL/"})");
    EXPECT_EQ(puts[0].header("content-type"), "application/json");
    EXPECT_EQ(puts[0].header("authorization"), "Bearer acct-token");
    EXPECT_EQ(puts[0].header("x-corvanta-device"), "");
    EXPECT_EQ(server.wrap("recovery")->blob, "");

    auto listed = list_wrapped_keys(base(), "acct-token");
    ASSERT_TRUE(listed.has_value()) << listed.error().display();
    ASSERT_EQ(listed->size(), 2U);
    EXPECT_EQ((*listed)[0].kind, "passkey");
    EXPECT_EQ((*listed)[1].kind, "recovery");
    // Neither was fetched yet.
    EXPECT_FALSE((*listed)[0].last_used_at.has_value());

    auto fetched = fetch_wrapped_key(base(), "acct-token", "passkey");
    ASSERT_TRUE(fetched.has_value()) << fetched.error().display();
    EXPECT_EQ(fetched->kind, "passkey");
    EXPECT_EQ(fetched->version, 2);
    EXPECT_EQ(fetched->blob, bytes("\x01\x02\xFF"));
    EXPECT_DOUBLE_EQ(fetched->created_at, 1767607200.0);  // 2026-01-05T10:00:00Z
    // The upload went to the same path, so back() is needed to pick the fetch, the latest request
    // there.
    EXPECT_EQ(server.http().requests_to("/account/keys/passkey").back().header("accept"),
              "application/json");

    ASSERT_TRUE(remove_wrapped_key(base(), "acct-token", "passkey"));
    ASSERT_TRUE(remove_wrapped_key(base(), "acct-token", "passkey"));  // idempotent server
    EXPECT_FALSE(server.wrap("passkey").has_value());
}

// The race is for the account's first wrap and not for one per kind: the second claim names
// another kind and still loses.
TEST_F(WrappedKeysTest, ClaimReportsALostRaceAsFalse) {
    auto first = claim_wrapped_key(base(), "acct-token", "passkey", bytes("k1"), 1);
    ASSERT_TRUE(first.has_value()) << first.error().display();
    EXPECT_TRUE(*first);
    // "k1" is the bytes 6B 31, giving the groups 26, 51 and 4 and one padding sign: "azE=".
    EXPECT_EQ(server.http().requests_to("/account/keys/claim")[0].body,
              R"({"kind":"passkey","version":1,"blob":"azE="})");
    auto second = claim_wrapped_key(base(), "acct-token", "recovery", bytes("k2"), 1);
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(*second);

    // Gives the claim each kind of status in turn. A 409 is a successful call with the value
    // false, while for 400 the value column is not looked at.
    const struct {
        int status;
        bool ok;
        bool value;
    } cases[] = {{200, true, true}, {201, true, true}, {409, true, false}, {400, false, false}};
    for (const auto& c : cases) {
        // The scripted reply replaces the server's own answer, which would be a conflict by now
        // because a wrap has already been claimed.
        server.http().script("/account/keys/claim", {FakeResponse::status(c.status)});
        auto r = claim_wrapped_key(base(), "acct-token", "passkey", bytes("k"), 1);
        ASSERT_EQ(r.has_value(), c.ok) << c.status;
        if (r) {
            EXPECT_EQ(*r, c.value) << c.status;
        } else {
            EXPECT_EQ(r.error().display(), "http error: 400 Bad Request POST " + server.base_url() +
                                               "/account/keys/claim");
        }
    }
}

// Checks that an error text is enough to identify the failed request, and that it does so without
// quoting the token.
TEST_F(WrappedKeysTest, ErrorStatusesNameStatusMethodAndUrl) {
    auto missing = fetch_wrapped_key(base(), "acct-token", "passkey");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(),
              "http error: 404 Not Found GET " + server.base_url() + "/account/keys/passkey");

    // The server normally reports success when the wrap to remove does not exist, so the 404 has
    // to be scripted.
    server.http().script("/account/keys/passkey", {FakeResponse::status(404)});
    auto removed = remove_wrapped_key(base(), "acct-token", "passkey");
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error().display(),
              "http error: 404 Not Found DELETE " + server.base_url() + "/account/keys/passkey");

    // The status that means a lost race for a claim is an ordinary error for an upload.
    server.http().script("/account/keys/passkey", {FakeResponse::status(409)});
    auto upload = upload_wrapped_key(base(), "acct-token", "passkey", bytes("x"), 1);
    ASSERT_FALSE(upload.has_value());
    EXPECT_THAT(upload.error().display(), HasSubstr("409 Conflict PUT "));

    auto wrong_token = list_wrapped_keys(base(), "other-token");
    ASSERT_FALSE(wrong_token.has_value());
    EXPECT_EQ(wrong_token.error().kind, ApiErrorKind::Http);
    EXPECT_THAT(wrong_token.error().display(), HasSubstr("401 Unauthorized GET"));
    EXPECT_THAT(wrong_token.error().display(), Not(HasSubstr("other-token")));
}

TEST_F(WrappedKeysTest, AKindCannotReaimTheRequest) {
    // This wrap bears the name that the first hostile kind points at, so the last check would
    // notice if the removal had reached it.
    server.put_wrap("claim", StoredWrap{Value(1), "AA=="});
    (void)remove_wrapped_key(base(), "acct-token", "../claim");
    (void)remove_wrapped_key(base(), "acct-token", "x/../../keys");
    for (const auto& r : server.http().requests()) {
        EXPECT_EQ(r.method, "DELETE");
        EXPECT_TRUE(r.target.starts_with("/account/keys/")) << r.target;
        // "/account/keys/" is 14 characters long, so the search starts at the first character of
        // the kind. Any slash found from there on would mean a second path segment.
        EXPECT_EQ(r.target.find('/', 14), std::string::npos) << r.target;
    }
    // The dots stay as they are; it is the encoded slash that keeps the kind in a single segment.
    EXPECT_EQ(server.http().requests()[0].target, "/account/keys/..%2Fclaim");
    EXPECT_TRUE(server.wrap("claim").has_value());
}

TEST_F(WrappedKeysTest, ATokenThatCouldInjectHeadersIsNeverSent) {
    // The second token needs its explicit length of 3, since without it the string would end at
    // the zero byte and be just "t".
    const std::vector<std::string> tokens = {"t\r\nX-Evil: 1", std::string("t\0u", 3), "t\n"};
    for (const std::string& token : tokens) {
        auto r = list_wrapped_keys(base(), token);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, ApiErrorKind::Http);
        EXPECT_THAT(r.error().display(), Not(HasSubstr("Evil")));
    }
    // Checking the error alone would not show whether something had gone out first; the empty
    // record shows that the refusal came before sending.
    EXPECT_TRUE(server.http().requests().empty());
}

TEST_F(WrappedKeysTest, SummariesAndTheirTimestamps) {
    // Accepted rows show that a fraction is dropped and an offset applied (12:00:00.75+02:00 is
    // 10:00:00 UTC), that a date in another format gives 0.0 and not an absent value, that a blank
    // separator and a small z are allowed, and that unknown members are ignored. Refused rows
    // cover an object in place of the array, a missing version, a version one above the int32
    // maximum of 2147483647, a repeated member and text after the array.
    const struct {
        const char* body;
        bool ok;
        double created_at;
        std::optional<double> last_used_at;
    } cases[] = {
        {R"([{"kind":"k","version":1}])", true, 0.0, std::nullopt},
        {R"([{"kind":"k","version":1,"created_at":"2026-01-05T12:00:00.75+02:00",
              "last_used_at":null}])",
         true, 1767607200.0, std::nullopt},
        {R"([{"kind":"k","version":1,"created_at":"2026-01-05T10:00:00Z",
              "last_used_at":"05/01/2026"}])",
         true, 1767607200.0, 0.0},
        {R"([{"kind":"k","version":1,"last_used_at":"2026-01-05 10:00:00z","x":{"a":1}}])", true,
         0.0, 1767607200.0},
        {R"([])", true, 0.0, std::nullopt},
        {R"({"items":[]})", false, 0.0, std::nullopt},
        {R"([{"kind":"k"}])", false, 0.0, std::nullopt},
        {R"([{"kind":"k","version":2147483648}])", false, 0.0, std::nullopt},
        {R"([{"kind":"k","version":1,"kind":"j"}])", false, 0.0, std::nullopt},
        {R"([{"kind":"k","version":1}] trailing)", false, 0.0, std::nullopt},
    };
    for (const auto& c : cases) {
        server.http().script("/account/keys",
                             {FakeResponse::text(c.body, 200, "application/json")});
        auto r = list_wrapped_keys(base(), "acct-token");
        ASSERT_EQ(r.has_value(), c.ok) << c.body;
        if (!r) {
            // The status was 200 in each case, so the failure must come from decoding and not from
            // HTTP.
            EXPECT_EQ(r.error().kind, ApiErrorKind::Decode) << c.body;
            continue;
        }
        // The empty list is a success but has no first record to compare.
        if (r->empty()) {
            continue;
        }
        EXPECT_DOUBLE_EQ((*r)[0].created_at, c.created_at) << c.body;
        EXPECT_EQ((*r)[0].last_used_at, c.last_used_at) << c.body;
    }
}

TEST_F(WrappedKeysTest, FetchedBlobsMustBeStrictBase64) {
    // "azE" lacks its padding. "azF=" has the right length, but F is 5, or 000101, and its last
    // two bits belong to no byte; a strict decoder demands that they be zero, as in E.
    const struct {
        const char* blob;
        bool ok;
    } cases[] = {{"azE=", true}, {"", true}, {"azE", false}, {"az\nE=", false}, {"azF=", false}};
    for (const auto& c : cases) {
        // A raw line break inside a JSON string would already fail as JSON. Written as an escape
        // it passes the parser, and the base64 decoder is what refuses it.
        const std::string body = R"({"kind":"passkey","version":1,"blob":")" +
                                 std::string(c.blob == std::string("az\nE=") ? "az\\nE=" : c.blob) +
                                 R"("})";
        server.http().script("/account/keys/passkey", {FakeResponse::text(body)});
        auto r = fetch_wrapped_key(base(), "acct-token", "passkey");
        ASSERT_EQ(r.has_value(), c.ok) << c.blob;
        if (!r) {
            EXPECT_EQ(r.error().kind, ApiErrorKind::Decode);
        }
    }
}

TEST_F(WrappedKeysTest, TimeoutsAndUnreachableServers) {
    // The delay of 2.5 seconds is well beyond the client's limit of 1 second, so the call must
    // give up before the reply arrives.
    server.set_delay("/account/keys", std::chrono::milliseconds(2500));
    const HttpClient quick(HttpClientSettings{std::chrono::seconds(1)});
    auto slow = list_wrapped_keys(base(), "acct-token", quick);
    ASSERT_FALSE(slow.has_value());
    EXPECT_EQ(slow.error().kind, ApiErrorKind::Http);

    // The timeout, a port where no server is expected and an unparsable URL must all surface as
    // the http kind, so a caller needs one check for them.
    auto refused = list_wrapped_keys("http://127.0.0.1:1", "acct-token", quick);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ApiErrorKind::Http);
    auto bad_url = list_wrapped_keys("not a url", "acct-token", quick);
    ASSERT_FALSE(bad_url.has_value());
    EXPECT_EQ(bad_url.error().kind, ApiErrorKind::Http);
}

TEST_F(WrappedKeysTest, EveryOtherOperationTimesOutAsHttp) {
    const HttpClient quick(HttpClientSettings{std::chrono::seconds(1)});
    // The handler does answer with a success status in the end, so a removal that waited for it
    // would succeed and fail the test.
    const auto hold = [](const testing::FakeRequest&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        return FakeResponse::status(204);
    };
    server.http().on("GET", "/account/keys/{kind}", hold);
    server.http().on("PUT", "/account/keys/{kind}", hold);
    server.http().on("DELETE", "/account/keys/{kind}", hold);
    server.http().on("POST", "/account/keys/claim", hold);
    const auto blob = bytes("wrapped");
    // The calls return expected values of different types; reducing each to its optional error
    // lets them share one table.
    const auto error_of = [](const auto& result) {
        return result ? std::optional<ApiError>() : std::optional<ApiError>(result.error());
    };
    // The calls are stored and not made here, so each runs inside the loop under its own label.
    // They capture blob and quick by reference, which must therefore outlive the table.
    const struct {
        const char* label;
        std::function<std::optional<ApiError>()> call;
    } cases[] = {
        {"fetch", [&] { return error_of(fetch_wrapped_key(base(), "acct-token", "pk", quick)); }},
        {"upload",
         [&] { return error_of(upload_wrapped_key(base(), "acct-token", "pk", blob, 1, quick)); }},
        {"claim",
         [&] { return error_of(claim_wrapped_key(base(), "acct-token", "pk", blob, 1, quick)); }},
        {"remove", [&] { return error_of(remove_wrapped_key(base(), "acct-token", "pk", quick)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<ApiError> error = c.call();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind, ApiErrorKind::Http);
    }
}

TEST_F(WrappedKeysTest, HugeBodiesAreRefused) {
    // The second setting limits the reply body to 1024 bytes.
    const HttpClient small(HttpClientSettings{std::chrono::seconds(5), 1024});
    // The body is 4098 bytes of valid JSON, an empty array padded with blanks, so its size is the
    // only reason to refuse it.
    server.http().script("/account/keys", {FakeResponse::text("[" + std::string(4096, ' ') + "]")});
    auto r = list_wrapped_keys(base(), "acct-token", small);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "decode error: response body too large");
}

}  // namespace
}  // namespace corvanta_core::cloud
