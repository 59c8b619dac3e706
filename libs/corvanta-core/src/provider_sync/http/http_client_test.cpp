/*
 * Exercises the provider HTTP client end to end against an in-process fake server, from address
 * building and headers to retries, pacing, detail fetches and size caps. Most tests register a
 * route or script its next replies, call the client, then compare both the result and the requests
 * the server recorded. Waits usually go to a fake timer that only notes them, so backoffs of many
 * seconds cost no real time; the stop test uses the real timer. Request counts matter as much as
 * results, since they show whether something was refused before sending or sent twice.
 */
#include "provider_sync/http/http_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "base/logging_testutil.hpp"
#include "provider_sync/http/clients.hpp"
#include "provider_sync/http/fake_provider_server_testutil.hpp"
#include "provider_sync/http/fake_timer_testutil.hpp"

namespace corvanta_core::provider_http {
namespace {

namespace json = corvanta_base::json;
namespace log = corvanta_base::log;
using std::chrono::milliseconds;
using ::testing::ElementsAre;
using testing::FakeProviderServer;
using testing::FakeRequestTimer;
using testing::FakeResponse;
using ::testing::HasSubstr;
using ::testing::Not;

// A recognisable value, so that tests can look for it in the sent headers and check that it is
// absent from error texts.
constexpr const char* kToken = "secret-access-token-1";

// With no method given, the client chooses: GET without a body and POST with one.
EndpointConfig client_endpoint(std::string path, std::optional<std::string> method = std::nullopt) {
    EndpointConfig e;
    e.path = std::move(path);
    e.method = std::move(method);
    return e;
}

// Sends the cursor as `pageToken` and reads the next one from `nextPageToken` in the answer.
EndpointConfig paged(std::string path) {
    EndpointConfig e = client_endpoint(std::move(path));
    e.pagination = provider_config::PaginationConfig{"token", "pageToken", "nextPageToken", {}, {}};
    return e;
}

Value message(const std::string& id, const std::string& thread) {
    return Value::object({{"id", id}, {"threadId", thread}, {"snippet", "text of " + id}});
}

// GoogleTest builds a new fixture for each test, so routes, recorded requests and mailbox contents
// do not carry over from one test to the next.
class HttpClientTest : public ::testing::Test {
  protected:
    // Each call replaces `timer`, so after a second call the member shows the waits of the newest
    // client only. The `true` in the options allows plain http, which the fake server's loopback
    // address needs.
    std::shared_ptr<ProviderRequests> client(std::map<std::string, std::string> headers = {},
                                             milliseconds jitter = milliseconds(0)) {
        timer = std::make_shared<FakeRequestTimer>(jitter);
        return build_http_client(server.base_url(), std::move(headers),
                                 ProviderCredentials{kToken, "Bearer"},
                                 HttpClientOptions{timer, true});
    }

    FakeProviderServer server;
    // Shared with the client so that a test can read the recorded waits afterwards; it is null
    // until `client()` has been called.
    std::shared_ptr<FakeRequestTimer> timer;
};

// Five messages arrive as pages of two, two and one. The cursors "2" and "4" come from the server,
// and the missing cursor on the third page ends the loop.
TEST_F(HttpClientTest, WalksEveryPageOfAListing) {
    for (int i = 1; i <= 5; ++i) {
        server.mailbox().add_message(message("m" + std::to_string(i), "t" + std::to_string(i)));
    }
    auto c = client();
    std::vector<std::string> ids;
    std::optional<std::string> token;
    int pages = 0;
    do {
        auto page = c->fetch_page(paged("/messages"), token);
        ASSERT_TRUE(page.has_value()) << page.error().display();
        for (const Value& item : page->items) {
            ids.push_back(*item.if_object()->find("id")->if_string());
        }
        token = page->next_page_token;
        // The limit of ten ends the loop even if the server keeps handing out cursors; the count
        // below would then fail instead of the test hanging.
        ++pages;
    } while (token && pages < 10);
    EXPECT_EQ(pages, 3);
    EXPECT_THAT(ids, ElementsAre("m1", "m2", "m3", "m4", "m5"));
    const auto requests = server.requests_to("/messages");
    ASSERT_EQ(requests.size(), 3U);
    // The first request has no query at all, since no cursor was given.
    EXPECT_EQ(requests[0].target, "/messages");
    EXPECT_EQ(requests[1].target, "/messages?pageToken=2");
    EXPECT_EQ(requests[2].query.at("pageToken"), "4");
}

// Issue trackers answer a listing with a bare array; its elements are the page's items.
TEST_F(HttpClientTest, AListingThatIsAnArrayGivesItsElements) {
    server.on("GET", "/repos/o/r/issues", [](const testing::FakeRequest&) {
        return FakeResponse::json(
            Value::array({Value::object({{"number", 1}}), Value::object({{"number", 2}})}));
    });
    // This endpoint has no pagination settings, and a bare array has no place for a cursor, so the
    // next token must be none.
    auto page = client()->fetch_page(client_endpoint("/repos/o/r/issues"), std::nullopt);
    ASSERT_TRUE(page.has_value()) << page.error().display();
    ASSERT_EQ(page->items.size(), 2U);
    EXPECT_EQ(page->items[1], Value::object({{"number", 2}}));
    EXPECT_EQ(page->next_page_token, std::nullopt);
}

TEST_F(HttpClientTest, BuildsTheRequestAddress) {
    server.on("GET", "/v1/items", [](const testing::FakeRequest&) {
        return FakeResponse::json(Value::object({{"items", Value::array()}}));
    });
    // A separate route for the doubled slash: if the client merged the slashes, the request would
    // land on the other route and the target comparison would show it.
    server.on("GET", "/v1//items", [](const testing::FakeRequest&) {
        return FakeResponse::json(Value::object({{"items", Value::array()}}));
    });
    struct Case {
        const char* label;
        std::string base;
        EndpointConfig endpoint;
        std::optional<std::string> token;
        const char* target;
    };
    EndpointConfig with_params = client_endpoint("/items");
    // One parameter of each JSON kind. The expected query lists them by name, not in this order:
    // the array becomes compact JSON and is then percent-encoded, null becomes an empty value, and
    // the space in "a b&c" turns into %20 rather than a plus.
    with_params.params = {{"q", Value("a b&c")},
                          {"n", Value(5)},
                          {"on", Value(true)},
                          {"nil", Value(nullptr)},
                          {"list", Value::array({1, "x"})}};
    const std::vector<Case> cases = {
        {"token without pagination is pageToken", "/v1", client_endpoint("/items"), "abc",
         "/v1/items?pageToken=abc"},
        {"requestParam names the token", "/v1", paged("/items"), "p 2",
         "/v1/items?pageToken=p%202"},
        {"params in the query", "/v1", with_params, std::nullopt,
         "/v1/items?list=%5B1%2C%22x%22%5D&n=5&nil=&on=true&q=a%20b%26c"},
        {"no normalisation of a double slash", "/v1/", client_endpoint("/items"), std::nullopt,
         "/v1//items"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The base URL is fixed when a client is built, so each case needs its own client; the
        // server is shared.
        auto http =
            build_http_client(server.base_url() + c.base, {}, ProviderCredentials{kToken, "Bearer"},
                              HttpClientOptions{std::make_shared<FakeRequestTimer>(), true});
        // The server's log grows across the cases, so each case checks that it added exactly one
        // entry and then looks at the last.
        const std::size_t before = server.requests().size();
        auto page = http->fetch_page(c.endpoint, c.token);
        ASSERT_TRUE(page.has_value()) << page.error().display();
        const auto log = server.requests();
        ASSERT_EQ(log.size(), before + 1);
        EXPECT_EQ(log.back().target, c.target);
    }
}

// A path value may hold any character but must stay within its own segment. Reserved characters
// are percent-encoded and come back unchanged on the server, while values that could change the
// path's structure are refused.
TEST_F(HttpClientTest, PathValuesAreEncodedAndCannotReaimTheRequest) {
    std::vector<std::string> seen;
    server.on("GET", "/messages/{id}", [&](const testing::FakeRequest& r) {
        seen.push_back(r.path_params.at("id"));
        return FakeResponse::json(Value::object({{"id", r.path_params.at("id")}}));
    });
    auto c = client();
    auto ok = c->fetch_json(client_endpoint("/messages/{id}"), {{"id", "a b?#%"}});
    ASSERT_TRUE(ok.has_value()) << ok.error().display();
    EXPECT_THAT(seen, ElementsAre("a b?#%"));
    // The question mark, hash and percent sign are escaped; left raw, the first two would end the
    // path early and the last could be read as the start of an escape.
    EXPECT_EQ(server.requests().back().target, "/messages/a%20b%3F%23%25");

    // Covers a parent step alone and inside a longer value, an empty value, which would leave the
    // segment blank, and a current-directory step.
    for (const char* hostile : {"..", "a/../b", "", "./x"}) {
        SCOPED_TRACE(hostile);
        const std::size_t before = server.requests().size();
        auto refused = c->fetch_json(client_endpoint("/messages/{id}"), {{"id", hostile}});
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind, ProviderErrorKind::Other);
        // An unchanged count proves that the refusal came before sending, not from the server's
        // answer.
        EXPECT_EQ(server.requests().size(), before);
    }
}

TEST_F(HttpClientTest, SendsCredentialsAndConfiguredHeaders) {
    server.on("POST", "/send",
              [](const testing::FakeRequest&) { return FakeResponse::status(202); });
    // The configured authorization header must lose against the client's own, even in lower case.
    // The second header holds the placeholder twice, to show that every occurrence is replaced.
    auto c = client({{"authorization", "Basic stolen"},
                     {"X-Api-Token", "t={{access_token}};again={{access_token}}"},
                     {"X-Fixed", "1"}});
    auto sent = c->fetch_json_with_body(client_endpoint("/send"), {},
                                        Value::object({{"raw", "body"}, {"a", 1}}));
    ASSERT_TRUE(sent.has_value()) << sent.error().display();
    const auto r = server.requests().back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(r.header("accept"), "application/json");
    EXPECT_EQ(r.header("x-api-token"), std::string("t=") + kToken + ";again=" + kToken);
    EXPECT_EQ(r.header("x-fixed"), "1");
    EXPECT_EQ(r.header("content-type"), "application/json");
    // The keys stay in the order they were given, "raw" before "a"; sorted output would put "a"
    // first.
    EXPECT_EQ(r.body, R"({"raw":"body","a":1})");

    // A configured content type wins; a bodiless DELETE sends an empty body.
    server.on("DELETE", "/items/{id}",
              [](const testing::FakeRequest&) { return FakeResponse::status(204); });
    // This second client talks to the same server but has its own header set, so the three headers
    // configured above play no part from here on.
    auto typed = client({{"Content-Type", "application/merge-patch+json"}});
    ASSERT_TRUE(
        typed->fetch_json_with_body(client_endpoint("/send"), {}, Value::object()).has_value());
    EXPECT_EQ(server.requests().back().header("content-type"), "application/merge-patch+json");
    auto deleted = typed->fetch_json(client_endpoint("/items/{id}", "DELETE"), {{"id", "x"}});
    ASSERT_TRUE(deleted.has_value()) << deleted.error().display();
    // The 204 has no body, which the client reports as success with null.
    EXPECT_TRUE(deleted->is_null());
    EXPECT_EQ(server.requests().back().body, "");
}

// How every kind of answer maps; GET requests with 429 use a Retry-After above 64 s so that the
// error is returned without waiting.
TEST_F(HttpClientTest, MapsStatusesAndBodies) {
    struct Case {
        const char* label;
        FakeResponse reply;
        std::optional<ProviderErrorKind> kind;  // none: success
        std::uint16_t status = 0;
        const char* value = nullptr;  // the success value, compact
    };
    // The Retry-After of 65 is the first whole second above the limit of 64, and the 403 cases use
    // 100. With a smaller value the client would wait on the fake timer and ask again, and the
    // checks on waits and counts after the loop would fail.
    const std::vector<Case> cases = {
        {"200 JSON", FakeResponse::json(Value::object({{"id", "x"}})), std::nullopt, 0,
         R"({"id":"x"})"},
        {"200 empty body", FakeResponse::status(200), std::nullopt, 0, "null"},
        {"202 empty body", FakeResponse::status(202), std::nullopt, 0, "null"},
        {"204 no content", FakeResponse::status(204), std::nullopt, 0, "null"},
        {"201 white space", FakeResponse::text(" \r\n\t ", 201), std::nullopt, 0, "null"},
        {"200 not JSON", FakeResponse::text("<html>oops</html>", 200),
         ProviderErrorKind::InvalidResponse},
        {"200 JSON with trailing text", FakeResponse::text("{} x", 200),
         ProviderErrorKind::InvalidResponse},
        {"401", FakeResponse::status(401), ProviderErrorKind::TokenExpired},
        {"429", testing::rate_limited("65"), ProviderErrorKind::RateLimited},
        {"403 userRateLimitExceeded",
         testing::forbidden_with_reason("userRateLimitExceeded").header("Retry-After", "100"),
         ProviderErrorKind::RateLimited},
        {"403 quotaExceeded",
         testing::forbidden_with_reason("quotaExceeded").header("Retry-After", "100"),
         ProviderErrorKind::RateLimited},
        {"403 rateLimitExceeded",
         testing::forbidden_with_reason("rateLimitExceeded").header("Retry-After", "100"),
         ProviderErrorKind::RateLimited},
        {"403 phrase in capitals",
         testing::forbidden_text("RATE LIMIT EXCEEDED for user").header("Retry-After", "100"),
         ProviderErrorKind::RateLimited},
        {"403 other reason", testing::forbidden_with_reason("insufficientPermissions"),
         ProviderErrorKind::RequestFailed, 403},
        {"403 plain", testing::forbidden_text("forbidden"), ProviderErrorKind::RequestFailed, 403},
        {"404", FakeResponse::json(Value::object({{"error", "missing"}}), 404),
         ProviderErrorKind::RequestFailed, 404},
        {"410", FakeResponse::status(410), ProviderErrorKind::RequestFailed, 410},
        {"500", FakeResponse::text("internal", 500), ProviderErrorKind::RequestFailed, 500},
        {"302 is not followed", FakeResponse::status(302).header("Location", "/elsewhere"),
         ProviderErrorKind::RequestFailed, 302},
    };
    auto c = client();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        // Queues a single reply for the next request to this path, so each case must use up
        // exactly one for the following case to get its own.
        server.script("/thing", {test.reply});
        auto r = c->fetch_json(client_endpoint("/thing"), {});
        if (!test.kind) {
            ASSERT_TRUE(r.has_value()) << r.error().display();
            // Written with sorted keys so that the comparison does not depend on member order.
            EXPECT_EQ(json::write_sorted(*r).value(), test.value);
            continue;
        }
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, *test.kind);
        // Only `RequestFailed` carries a status; the other kinds leave it at 0, the default in the
        // table.
        EXPECT_EQ(r.error().status, test.status);
        if (test.kind == ProviderErrorKind::RequestFailed) {
            EXPECT_EQ(r.error().display(), "request failed (" + std::to_string(test.status) +
                                               "): the provider refused the request");
        }
    }
    // No request at the redirect's target shows that the 302 was returned as an error and the
    // token did not travel on.
    EXPECT_EQ(server.count("/elsewhere"), 0U);
    EXPECT_TRUE(timer->waits().empty());
    // One request per case, so none of these answers caused a retry.
    EXPECT_EQ(server.count("/thing"), cases.size());
}

// Each case scripts the first replies, after which the route answers with success. Whether the
// call succeeds therefore depends on whether the client keeps asking long enough.
TEST_F(HttpClientTest, RetriesRateLimitedReadsWithBackoff) {
    struct Case {
        const char* label;
        std::string method;
        std::vector<FakeResponse> replies;  // then the route's success
        milliseconds jitter;
        std::vector<long> waits_ms;
        bool succeeds;
        std::size_t requests;
    };
    // Waits come from the doubled backoff plus jitter, raised by a longer Retry-After: with 750 ms
    // of jitter, 1000 and 2000 become 1750 and 2750. The header " +1 " parses to 1 s and loses to
    // the 2 s backoff of the second wait. Four 429 replies use up the first send and all three
    // retries, which leaves three waits and no success.
    const std::vector<Case> cases = {
        {"four 429 give up after 1, 2 and 4 s",
         "GET",
         {testing::rate_limited(), testing::rate_limited(), testing::rate_limited(),
          testing::rate_limited()},
         milliseconds(0),
         {1000, 2000, 4000},
         false,
         4},
        {"the jitter is added",
         "GET",
         {testing::rate_limited(), testing::rate_limited()},
         milliseconds(750),
         {1750, 2750},
         true,
         3},
        {"Retry-After 30 is waited for",
         "GET",
         {testing::rate_limited("30")},
         milliseconds(0),
         {30000},
         true,
         2},
        {"Retry-After shorter than the backoff",
         "GET",
         {testing::rate_limited(), testing::rate_limited(" +1 ")},
         milliseconds(0),
         {1000, 2000},
         true,
         3},
        {"Retry-After 64 is the longest wait",
         "GET",
         {testing::rate_limited("64")},
         milliseconds(0),
         {64000},
         true,
         2},
        {"Retry-After 120 is not waited for",
         "GET",
         {testing::rate_limited("120")},
         milliseconds(0),
         {},
         false,
         1},
        {"a date Retry-After is ignored",
         "GET",
         {testing::rate_limited("Wed, 21 Oct 2015 07:28:00 GMT")},
         milliseconds(0),
         {1000},
         true,
         2},
        {"403 rate limit is retried",
         "GET",
         {testing::forbidden_with_reason("rateLimitExceeded")},
         milliseconds(0),
         {1000},
         true,
         2},
        {"POST is never retried",
         "POST",
         {testing::rate_limited("1")},
         milliseconds(0),
         {},
         false,
         1},
        {"other errors are not retried",
         "GET",
         {FakeResponse::status(500)},
         milliseconds(0),
         {},
         false,
         1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        // A new server per case starts its counts at zero and holds no replies left over from a
        // case that gave up early.
        FakeProviderServer fresh;
        fresh.on(test.method, "/r", [](const testing::FakeRequest&) {
            return FakeResponse::json(Value::object({{"ok", true}}));
        });
        fresh.script("/r", test.replies);
        auto t = std::make_shared<FakeRequestTimer>(test.jitter);
        auto c = build_http_client(fresh.base_url(), {}, ProviderCredentials{kToken, "Bearer"},
                                   HttpClientOptions{t, true});
        // Captures from here until the end of the iteration, so the warnings counted below belong
        // to this case alone.
        log::CaptureLogs logs;
        auto r = test.method == "GET"
                     ? c->fetch_json(client_endpoint("/r"), {})
                     : c->fetch_json_with_body(client_endpoint("/r"), {}, Value::object());
        EXPECT_EQ(r.has_value(), test.succeeds);
        if (!test.succeeds) {
            ASSERT_FALSE(r.has_value());
        }
        std::vector<long> waits;
        for (milliseconds w : t->waits()) {
            waits.push_back(static_cast<long>(w.count()));
        }
        EXPECT_EQ(waits, test.waits_ms);
        EXPECT_EQ(fresh.count("/r"), test.requests);
        // One warning is logged before each wait, so the warnings and the waits must pair up one
        // to one, including none at all when nothing is retried.
        const auto warnings = logs.matching(
            log::Level::Warn, "provider rate limited an idempotent request; retrying");
        ASSERT_EQ(warnings.size(), test.waits_ms.size());
        for (std::size_t i = 0; i < warnings.size(); ++i) {
            // The logged attempt counts from 1, although the client's loop starts at 0.
            EXPECT_EQ(warnings[i].field("attempt"), std::to_string(i + 1));
            EXPECT_EQ(warnings[i].field("delay_ms"), std::to_string(test.waits_ms[i]));
        }
    }
}

// The client's stop token cuts a rate-limit wait short (here the real timer, asked to wait
// 60 s): the request fails as rate limited at once and is not sent again.
TEST_F(HttpClientTest, AStopCutsARateLimitWaitShort) {
    std::latch limited(1);
    std::atomic<int> calls{0};
    server.on("GET", "/slow", [&](const testing::FakeRequest&) {
        // Only the first request is rate limited. A second one would succeed, so a client that
        // asked again after the stop would fail the checks on both the result and the count.
        if (calls.fetch_add(1) == 0) {
            limited.count_down();
            return testing::rate_limited("60");
        }
        return FakeResponse::json(Value::object());
    });
    std::stop_source stop;
    // The timer is left unset on purpose, which selects the real one; a fake timer would jump over
    // the 60 s and prove nothing about the stop.
    HttpClientOptions options;
    options.allow_loopback_http = true;
    options.stop = stop.get_token();
    auto c = build_http_client(server.base_url(), {}, ProviderCredentials{kToken, "Bearer"},
                               std::move(options));
    // Runs the fetch on its own thread, because it blocks in the retry wait while this thread
    // requests the stop.
    auto pending =
        std::async(std::launch::async, [&] { return c->fetch_json(endpoint("/slow"), {}); });
    // Waits until the server has seen the request, so the stop cannot come before anything was
    // sent. It may still arrive before the client begins to wait; the sleep then returns false
    // straight away, so both orders end the same.
    limited.wait();
    stop.request_stop();
    // Far below the 60 s the provider asked for.
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto r = pending.get();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ProviderErrorKind::RateLimited);
    EXPECT_EQ(server.count("/slow"), 1U);
}

// The fake clock moves only through sleeps, so the three calls get the slots 0, 500 and 1000 ms,
// and the recorded waits are exact.
TEST_F(HttpClientTest, PacesRequestsOfAnEndpoint) {
    server.on("GET", "/paced",
              [](const testing::FakeRequest&) { return FakeResponse::json(Value::object()); });
    auto c = client();
    EndpointConfig e = client_endpoint("/paced");
    e.minimum_request_interval_ms = 500;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(c->fetch_json(e, {}).has_value());
    }
    // The first starts at once; each later one waits for its slot.
    EXPECT_THAT(timer->waits(), ElementsAre(milliseconds(500), milliseconds(500)));
    // An endpoint without an interval is not held back.
    ASSERT_TRUE(c->fetch_json(client_endpoint("/paced"), {}).has_value());
    // Still two waits: a call without an interval skips the pacing, even though the client has a
    // later slot reserved.
    EXPECT_EQ(timer->waits().size(), 2U);
}

TEST_F(HttpClientTest, DetailFetchesRunFourAtATimeInOrder) {
    for (int i = 1; i <= 9; ++i) {
        // Leaves out the sixth message, so its fetch gets a 404 in the middle of the run.
        if (i != 6) {
            server.mailbox().add_message(message("m" + std::to_string(i), "t"));
        }
    }
    server.on("GET", "/slow/{id}", [this](const testing::FakeRequest& r) {
        // Holds each request for 60 ms of real time so that parallel ones overlap and the server
        // can observe them together.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        (void)this;
        return FakeResponse::json(Value::object({{"id", r.path_params.at("id")}}));
    });
    auto c = client();
    std::vector<PathParams> maps;
    for (int i = 1; i <= 9; ++i) {
        maps.push_back({{"id", "m" + std::to_string(i)}});
    }
    auto fetch = c->fetch_details(client_endpoint("/messages/{id}"), maps);
    std::vector<std::string> got;
    while (auto r = fetch.next()) {
        // A failed fetch takes the place of its own item. The one 404 neither ends the sequence
        // nor shifts the results after it.
        got.push_back(r->has_value() ? *(*r)->if_object()->find("id")->if_string()
                                     : "error " + std::to_string(r->error().status));
    }
    EXPECT_FALSE(fetch.internal_failure());
    EXPECT_THAT(got, ElementsAre("m1", "m2", "m3", "m4", "m5", "error 404", "m7", "m8", "m9"));

    // Slow answers show the chunks: never more than four at once, and more than one.
    auto slow = c->fetch_details(client_endpoint("/slow/{id}"), maps);
    std::size_t n = 0;
    while (auto r = slow.next()) {
        ASSERT_TRUE(r->has_value());
        ++n;
    }
    EXPECT_EQ(n, 9U);
    // The peak covers the whole life of the server, so the limit of four applies to the first
    // batch as well as the slow one.
    EXPECT_LE(server.peak_concurrency(), 4U);
    // Without this lower bound, a client that fetched one item after another would pass too.
    EXPECT_GE(server.peak_concurrency(), 2U);
}

// A caller slower than the server: the workers stop a window ahead of it and go on as it takes
// results, so that every result arrives, in order, without the fetch running away from it.
TEST_F(HttpClientTest, DetailFetchesWaitForASlowCaller) {
    server.on("GET", "/quick/{id}", [](const testing::FakeRequest& r) {
        return FakeResponse::json(Value::object({{"id", r.path_params.at("id")}}));
    });
    auto c = client();
    // Forty items are meant to be more than the window holds, so the workers have to pause for the
    // caller rather than finish ahead of it.
    std::vector<PathParams> maps;
    std::vector<std::string> want;
    for (int i = 0; i < 40; ++i) {
        maps.push_back({{"id", "q" + std::to_string(i)}});
        want.push_back("q" + std::to_string(i));
    }
    const std::size_t before = server.requests().size();
    auto fetch = c->fetch_details(client_endpoint("/quick/{id}"), maps);
    std::vector<std::string> got;
    std::size_t most_ahead = 0;
    while (auto r = fetch.next()) {
        ASSERT_TRUE(r->has_value());
        got.push_back(*(*r)->if_object()->find("id")->if_string());
        // Gives the workers time to run ahead between two results; without it the caller might
        // keep pace and the window would never fill.
        std::this_thread::sleep_for(milliseconds(3));
        const std::size_t asked = server.requests().size() - before;
        // The difference cannot go below zero, although both sides are unsigned, because a result
        // only arrives after the server has logged its request.
        most_ahead = std::max(most_ahead, asked - got.size());
    }
    EXPECT_FALSE(fetch.internal_failure());
    EXPECT_EQ(got, want);
    EXPECT_LE(most_ahead, ScopedDetailFetch::kDetailWindow);
    // The window filled while the caller slept.
    EXPECT_GE(most_ahead, ScopedDetailFetch::kDetailChunk);
}

// The cap is inclusive: 5000 bytes pass and 5001 fail, whether the length is announced or only
// found out while reading.
TEST_F(HttpClientTest, ACappedFetchStopsReadingAtTheCap) {
    // A body of `size` bytes: a JSON string, announced or sent chunked, in slices of 1000.
    const auto body_of = [](std::size_t size, bool announced) {
        // The count lives behind a shared pointer, because the callback must remember how far it
        // got from one slice to the next, and any copies of it must agree.
        auto sent = std::make_shared<std::size_t>(0);
        return FakeResponse::streamed(announced ? std::optional<std::uint64_t>(size) : std::nullopt,
                                      [size, sent](std::string& slice) {
                                          // Slices hold 1000 bytes until the rest is smaller: 5001
                                          // bytes go out as five full slices and a last one of a
                                          // single byte.
                                          const std::size_t n =
                                              std::min<std::size_t>(1000, size - *sent);
                                          slice.assign(n, 'x');
                                          // Tested before the count is raised, so it holds for the
                                          // first slice alone; together with the closing quote
                                          // this makes the body one valid JSON string.
                                          if (*sent == 0) {
                                              slice.front() = '"';
                                          }
                                          *sent += n;
                                          // Compared after the count was raised, so it marks the
                                          // last slice. With 5001 bytes that slice is just the
                                          // closing quote.
                                          if (*sent == size) {
                                              slice.back() = '"';
                                          }
                                          return *sent < size;
                                      });
    };
    struct Case {
        const char* label;
        std::size_t size;
        bool announced;
        bool too_large;
    };
    const std::vector<Case> cases = {
        {"announced, exactly the cap", 5000, true, false},
        {"chunked, exactly the cap", 5000, false, false},
        {"announced, one byte over: refused before reading", 5001, true, true},
        {"chunked, one byte over", 5001, false, true},
        {"chunked, far over: abandoned while arriving", 50'000'000, false, true},
    };
    auto c = client();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        server.script("/big", {body_of(k.size, k.announced)});
        // The byte counter runs on across cases, so each case measures only its own growth.
        const std::uint64_t streamed_before = server.streamed_bytes();
        auto r = c->fetch_json_capped(client_endpoint("/big"), {}, 5000);
        if (!k.too_large) {
            ASSERT_TRUE(r.has_value()) << r.error().error.display();
            // The parsed string lacks its two quotes, so a body of 5000 bytes gives 4998
            // characters.
            EXPECT_EQ(r->if_string()->size(), k.size - 2);
            continue;
        }
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(r.error().body_too_large);
        // The server noticed the hang-up long before the end of a large body.
        EXPECT_LT(server.streamed_bytes() - streamed_before, 20'000'000U);
    }
    // Ordinary reads keep their own, larger cap.
    server.script("/big", {body_of(5001, true)});
    // The same 5001 bytes that broke the cap above now pass, which shows that the cap belongs to
    // the one call and not to the client.
    auto plain = c->fetch_json(client_endpoint("/big"), {});
    EXPECT_TRUE(plain.has_value());
}

// Invalid settings do not stop `build_http_client` from returning a client; the reason appears
// with each request instead. `build_bearer_client` reports the same problem directly as an error.
TEST_F(HttpClientTest, AFailingClientFailsEveryRequest) {
    struct Case {
        const char* label;
        std::string base;
        std::map<std::string, std::string> headers;
        ProviderCredentials credentials;
    };
    const std::vector<Case> cases = {
        {"plain http to a remote host", "http://example.com", {}, {kToken, "Bearer"}},
        {"not a URL", "nonsense", {}, {kToken, "Bearer"}},
        {"header with a line break",
         "https://api.example.com",
         {{"X-A", "1\r\nX-B: 2"}},
         {kToken, "Bearer"}},
        {"token with a line break", "https://api.example.com", {}, {"tok\nX: y", "Bearer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Built without options, so plain http is not allowed at all.
        auto failing = build_http_client(c.base, c.headers, c.credentials);
        auto page = failing->fetch_page(client_endpoint("/x"), std::nullopt);
        ASSERT_FALSE(page.has_value());
        EXPECT_EQ(page.error().kind, ProviderErrorKind::Other);
        EXPECT_THAT(page.error().display(), ::testing::StartsWith("build http client: "));
        // Both tokens in the table contain "tok", so this one check shows that neither of them
        // reaches the message.
        EXPECT_THAT(page.error().display(), Not(HasSubstr("tok")));
        EXPECT_FALSE(failing->fetch_json(client_endpoint("/x"), {}).has_value());
        EXPECT_FALSE(failing->fetch_json_with_body(client_endpoint("/x"), {}, Value()).has_value());
        // Three empty parameter maps must give three failures, one for each map, rather than a
        // single error for the batch.
        auto details = failing->fetch_details(client_endpoint("/x"), {{}, {}, {}});
        int failures = 0;
        while (auto r = details.next()) {
            EXPECT_FALSE(r->has_value());
            ++failures;
        }
        EXPECT_EQ(failures, 3);

        auto bearer = build_bearer_client(c.base, c.headers, c.credentials.access_token);
        ASSERT_FALSE(bearer.has_value());
        EXPECT_THAT(bearer.error().display(), ::testing::StartsWith("build http client: "));
    }
}

TEST_F(HttpClientTest, TransportFailuresNameNoAddressOrToken) {
    std::uint16_t closed_port = 0;
    {
        // The server picks a port and is destroyed at the end of the block, which leaves a port
        // number with no listener behind it.
        FakeProviderServer gone;
        closed_port = gone.port();
    }
    auto c = build_http_client("http://127.0.0.1:" + std::to_string(closed_port) + "/secret-path",
                               {}, ProviderCredentials{kToken, "Bearer"},
                               HttpClientOptions{std::make_shared<FakeRequestTimer>(), true});
    // The query imitates a secret inside the address. The error text may name neither the host,
    // the path nor the token, since such texts can end up in logs.
    auto r = c->fetch_json(client_endpoint("/q?access_token=x"), {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ProviderErrorKind::Other);
    EXPECT_THAT(r.error().display(), Not(HasSubstr("127.0.0.1")));
    EXPECT_THAT(r.error().display(), Not(HasSubstr("secret-path")));
    EXPECT_THAT(r.error().display(), Not(HasSubstr(kToken)));
}

// The server reads the request, then drops the connection without an answer. libcurl sends a
// request again on a fresh connection when a reused one dies that way: fine for a read, a
// duplicate for a write (a mail sent twice), so writes never ride on a reused connection.
TEST_F(HttpClientTest, AWriteWhoseConnectionDiesUnansweredIsNotSentAgain) {
    // Each row gives the number of times the server may see the request and whether the call
    // succeeds in the end.
    struct Case {
        std::string method;
        std::size_t requests;
        bool succeeds;
    };
    const std::vector<Case> cases = {
        {"GET", 2, true},  // the connection was reused, and a read may be repeated
        {"POST", 1, false}, {"PATCH", 1, false}, {"PUT", 1, false}, {"DELETE", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        FakeProviderServer fresh;
        fresh.on("GET", "/warm",
                 [](const testing::FakeRequest&) { return FakeResponse::json(Value::object()); });
        fresh.on(c.method, "/write", [](const testing::FakeRequest&) {
            return FakeResponse::json(Value::object({{"id", "s1"}}));
        });
        // Drops only the first request unanswered. A repeat would reach the route's normal
        // success, so a duplicated write would show up as two requests and a success.
        fresh.script("/write", {FakeResponse::no_answer()});
        auto http =
            build_http_client(fresh.base_url(), {}, ProviderCredentials{kToken, "Bearer"},
                              HttpClientOptions{std::make_shared<FakeRequestTimer>(), true});
        // Completes one read first, so that an open connection is there to be reused; without it
        // the GET case would not meet a reused connection dying.
        ASSERT_TRUE(http->fetch_json(client_endpoint("/warm"), {}).has_value());
        const std::optional<Value> body =
            c.method == "GET" ? std::nullopt : std::optional<Value>(Value::object({{"a", 1}}));
        auto r = http->fetch_json_with_body(client_endpoint("/write", c.method), {}, body);
        // The client's own loop does not retry transport failures, so the second GET comes from
        // libcurl.
        EXPECT_EQ(fresh.requests_to("/write").size(), c.requests);
        EXPECT_EQ(r.has_value(), c.succeeds);
        if (!r) {
            EXPECT_EQ(r.error().kind, ProviderErrorKind::Other);
        }
    }
}

TEST_F(HttpClientTest, ServesTheStrategyRunnersRequestsWithinItsBaseUrl) {
    // Built directly rather than through `build_http_client`, because the test calls `send` on the
    // concrete class.
    auto http = std::make_shared<ProviderHttpClient>(
        server.base_url() + "/api", std::map<std::string, std::string>{},
        ProviderCredentials{kToken, "Bearer"},
        HttpClientOptions{std::make_shared<FakeRequestTimer>(), true});
    server.on("GET", "/api/labels", [](const testing::FakeRequest&) {
        return FakeResponse::json(Value::object({{"labels", Value::array()}}));
    });
    auto inside = http->send({"GET", server.base_url() + "/api/labels", std::nullopt, 0});
    ASSERT_TRUE(inside.has_value()) << inside.error().display();
    // The first address shares the base as text but continues the last segment, "/apix" against
    // "/api"; the second has the right path on another host.
    for (const std::string& outside :
         {server.base_url() + "/apix/labels", std::string("http://127.0.0.2/api/labels")}) {
        SCOPED_TRACE(outside);
        const std::size_t before = server.requests().size();
        auto refused = http->send({"GET", outside, std::nullopt, 0});
        ASSERT_FALSE(refused.has_value());
        // Checks that nothing was sent, since a request that went out and failed would also give
        // an error.
        EXPECT_EQ(server.requests().size(), before);
    }
}

}  // namespace
}  // namespace corvanta_core::provider_http
