#pragma once

// A provider web API of our own for tests: an HTTP/1.1 server bound to 127.0.0.1 on a port the
// kernel picks, answering from a small mailbox (paginated listing, detail by id, a delta from a
// history cursor, labels, attachments), a token endpoint, a channel listing and a watch
// endpoint. Tests add their own routes and script faults:
//
//     FakeProviderServer server;
//     server.mailbox().add_message(json_message("m1", "t1"));
//     server.script("/messages", {FakeResponse::status(429).header("Retry-After", "3")});
//     ... client.fetch_page(endpoint_for(server, "/messages"), std::nullopt) ...
//     EXPECT_EQ(server.count("/messages"), 2);
//
// Every request is logged with the time it arrived. Scripted replies for a path are used up in
// order before any route answers that path; routes added later win over earlier ones (so a test
// can replace a mailbox route). When an accepted token is set, every request but the token
// endpoint's must carry "Authorization: Bearer <token>", or it gets 401.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace corvanta_core::provider_http::testing {

using corvanta_base::json::Value;

struct FakeRequest {
    std::chrono::steady_clock::time_point received_at;
    std::string method;
    std::string target;                              // path and query as sent
    std::string path;                                // percent-decoded
    std::map<std::string, std::string> query;        // decoded; the last of a repeated name
    std::map<std::string, std::string> headers;      // names in lower case
    std::map<std::string, std::string> path_params;  // "{name}" segments of the route
    std::string body;

    [[nodiscard]] std::string header(std::string_view name) const;
    // The body read as "application/x-www-form-urlencoded".
    [[nodiscard]] std::map<std::string, std::string> form() const;
};

struct FakeResponse {
    // A body made slice by slice while it is sent, never held whole: `next` appends the next
    // slice to its argument and answers false once the body is complete. With `length` the
    // response announces it (Content-Length); without, it goes out chunked.
    struct Stream {
        std::optional<std::uint64_t> length;
        std::function<bool(std::string&)> next;
    };

    int code = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::shared_ptr<Stream> stream;  // when set, `body` is not sent
    // The server reads the request, then closes the connection without any answer (a provider
    // or gateway that dropped the exchange, as a time-out does).
    bool hang_up = false;

    [[nodiscard]] static FakeResponse json(const Value& value, int code = 200);
    [[nodiscard]] static FakeResponse text(std::string body, int code = 200,
                                           std::string content_type = "text/plain");
    // An empty body.
    [[nodiscard]] static FakeResponse status(int code);
    [[nodiscard]] static FakeResponse streamed(std::optional<std::uint64_t> length,
                                               std::function<bool(std::string&)> next,
                                               std::string content_type = "application/json");
    // No answer at all: the connection is closed once the request has been read.
    [[nodiscard]] static FakeResponse no_answer();
    FakeResponse& header(std::string name, std::string value) &;
    [[nodiscard]] FakeResponse header(std::string name, std::string value) &&;
};

// The canned failures.
[[nodiscard]] FakeResponse rate_limited(std::optional<std::string> retry_after = std::nullopt);
// 403 with the structured reason ("userRateLimitExceeded", "quotaExceeded", ...).
[[nodiscard]] FakeResponse forbidden_with_reason(std::string_view reason);
[[nodiscard]] FakeResponse forbidden_text(std::string text);

// How the delta endpoint refuses a cursor.
enum class DeltaFailure { None, Gone, NotFound, ExpiredSyncToken };

// The mailbox the built-in routes serve. Thread-safe.
//   GET  /messages[?pageToken=&maxResults=]   {"messages":[{"id","threadId"}...],
//                                             "nextPageToken"?, "resultSizeEstimate"}
//   GET  /messages/{id}                        the stored message, 404 when absent
//   GET  /messages/{id}/attachments/{attachment}  {"attachmentId","size","data": base64url}
//   GET  /labels                               {"labels":[...]}
//   GET  /history?startHistoryId=N             {"history":[...], "historyId": "<latest>"}
//   POST /token                                refresh_token grant (form body)
//   GET  /calendars                            {"items":[...]} (channel discovery)
//   POST /watch                                {"id","resourceId","expiration"} for a body
//                                              with "id"
class FakeMailbox {
  public:
    // A message object with at least "id" (and usually "threadId"). Appends a history record.
    void add_message(Value message);
    // Removes it and appends a deletion history record; false when absent.
    bool remove_message(const std::string& id);
    void add_label(Value label);
    void add_attachment(const std::string& message_id, const std::string& attachment_id,
                        std::string bytes);
    void add_calendar(Value calendar);
    void set_page_size(std::size_t size);
    void fail_delta(DeltaFailure failure);
    // The refresh token /token accepts and what it answers with (members of the reply).
    void set_token_grant(std::string refresh_token, Value reply);
    [[nodiscard]] std::string history_id() const;

  private:
    friend class FakeProviderServer;
    // Numbers messages_ again after an entry left it.
    void reindex_messages();
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, Value>> messages_;         // in insertion order
    std::unordered_map<std::string, std::size_t> message_index_;  // id -> position in messages_
    std::vector<Value> labels_;
    std::vector<Value> calendars_;
    std::map<std::pair<std::string, std::string>, std::string> attachments_;
    std::vector<Value> history_;  // records in order; each has "id"
    std::uint64_t history_counter_ = 1000;
    std::size_t page_size_ = 2;
    DeltaFailure delta_failure_ = DeltaFailure::None;
    std::string refresh_token_;
    Value token_reply_;
};

class FakeProviderServer {
  public:
    using Handler = std::function<FakeResponse(const FakeRequest&)>;

    // Binds 127.0.0.1 on `port` (kernel-chosen when 0) and starts serving; a port in use
    // throws `boost::system::system_error`.
    explicit FakeProviderServer(std::uint16_t port = 0);
    // Stops accepting, closes open connections and joins every thread.
    ~FakeProviderServer();
    FakeProviderServer(const FakeProviderServer&) = delete;
    FakeProviderServer& operator=(const FakeProviderServer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>".
    [[nodiscard]] std::string base_url() const;

    // Answers `method` requests whose path matches `pattern` ("/messages/{id}": a "{name}"
    // segment matches any one segment and is captured).
    void on(std::string method, std::string pattern, Handler handler);
    // The next requests to `path` (any method, exact path) get these replies, in order.
    void script(std::string path, std::vector<FakeResponse> replies);
    // Requests but /token's need "Authorization: Bearer <token>"; none: no check.
    void set_accepted_token(std::optional<std::string> token);
    // Requests but /token's (and the open paths') need a bearer token that `check` accepts, or
    // they get what `refusal` answers for them (plain 401 when it is empty). Both are called on
    // a serving thread without the server's lock held; an empty `check`: no such check. Applies
    // besides an accepted token set above.
    void set_token_check(std::function<bool(std::string_view bearer)> check, Handler refusal = {});
    // Requests to `path` (exact) are answered without that check, as /token's are.
    void open_path(std::string path);

    [[nodiscard]] FakeMailbox& mailbox() { return mailbox_; }

    // Whether requests are logged (the default); a long-running program turns the log off so
    // that it does not grow without end. Requests answered while it is off are not in it.
    void set_request_log(bool on);
    // The request log, in arrival order.
    [[nodiscard]] std::vector<FakeRequest> requests() const;
    [[nodiscard]] std::vector<FakeRequest> requests_to(std::string_view path) const;
    [[nodiscard]] std::size_t count(std::string_view path) const;
    // The most requests that were being answered at one time.
    [[nodiscard]] std::size_t peak_concurrency() const;
    // The bytes of streamed bodies written to clients so far (a client that hangs up early
    // ends its stream).
    [[nodiscard]] std::uint64_t streamed_bytes() const;

  private:
    struct State;
    void install_mailbox_routes();
    FakeResponse answer(FakeRequest& request, const std::string& raw_path);

    FakeMailbox mailbox_;
    std::unique_ptr<State> state_;
    std::uint16_t port_ = 0;
};

}  // namespace corvanta_core::provider_http::testing
