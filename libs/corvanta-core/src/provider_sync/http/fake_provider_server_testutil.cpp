/*
 * Runs a small HTTP server on the loopback address, where one task accepts connections and hands
 * each to a task of its own that reads requests in a loop. Each request is decoded, logged and
 * passed to answer(), which picks a scripted reply, a token refusal or the newest matching route,
 * and the connection task writes the result. The built-in routes read the mailbox under its own
 * mutex, while routes, scripts, log and counters sit behind the server's mutex, which is released
 * before handlers run. Shutdown depends on order: raise the stop flag, wake the blocked calls,
 * then stop the tasks.
 */
#include "provider_sync/http/fake_provider_server_testutil.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <set>

#include "base/base64.hpp"
#include "base/text.hpp"
#include "runtime/executor.hpp"

namespace corvanta_core::provider_http::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
namespace json = corvanta_base::json;

namespace {

// Gives -1 for anything but a hex digit, so callers must test for that before doing arithmetic
// with the result. Both cases are taken: 'b' and 'B' give 11.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Decoding cannot fail: a '%' without two hex digits after it is copied as it stands, so "100%"
// stays "100%". Query and form text pass plus_is_space as true; paths pass false, because a '+' in
// a path is an ordinary character.
std::string percent_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            // For "%2F" this is 2 * 16 + 15 = 47, the slash. Decoded characters are not scanned
            // again, so "%2541" becomes "%41" and not "A".
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else if (c == '+' && plus_is_space) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Splits before it decodes, so an encoded "%26" or "%3D" stays inside its name or value.
// "a=1&b&a=2" gives a = "2" and b = "": a later pair overwrites an earlier one, and a name without
// '=' gets an empty value.
std::map<std::string, std::string> parse_pairs(std::string_view text) {
    std::map<std::string, std::string> out;
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        // Only the first '=' separates, so "t=x==" gives the value "x==".
        const std::size_t eq = pair.find('=');
        const std::string name = percent_decode(pair.substr(0, eq), true);
        out[name] = eq == std::string_view::npos ? std::string()
                                                 : percent_decode(pair.substr(eq + 1), true);
        if (amp == std::string_view::npos) {
            break;
        }
        // A trailing '&' leaves the text empty here, which ends the loop without adding an entry
        // for an empty name.
        text.remove_prefix(amp + 1);
    }
    return out;
}

// The views point into the caller's text, which must outlive the result. The leading slash yields
// an empty first segment: "/messages/m1" becomes "", "messages", "m1". A trailing slash adds an
// empty last one, so "/messages/" does not match the pattern "/messages".
std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // The comparison includes equality because start equals the size after a trailing slash, and
    // that last empty segment must still be recorded.
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        out.push_back(path.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return out;
}

// Matches the raw (still encoded) path against the pattern; captures decoded segment values.
bool match(std::string_view pattern, std::string_view raw_path,
           std::map<std::string, std::string>& captured) {
    const auto want = segments(pattern);
    const auto have = segments(raw_path);
    if (want.size() != have.size()) {
        return false;
    }
    // Captures are gathered aside and handed over only on a full match, so a failed attempt leaves
    // the caller's map as it was.
    std::map<std::string, std::string> values;
    for (std::size_t i = 0; i < want.size(); ++i) {
        // A capture needs a name between the braces; "{}" is compared as literal text. Literal
        // segments are compared without decoding, and a capture refuses an empty segment, so
        // "/messages/" does not match "/messages/{id}".
        if (want[i].size() > 2 && want[i].front() == '{' && want[i].back() == '}') {
            if (have[i].empty()) {
                return false;
            }
            // Decoding after the split lets a value hold a slash: "/messages/a%2Fb" has one
            // segment after "messages", captured as "a/b".
            values[std::string(want[i].substr(1, want[i].size() - 2))] =
                percent_decode(have[i], false);
        } else if (want[i] != have[i]) {
            return false;
        }
    }
    captured = std::move(values);
    return true;
}

// Turns unparsable text into a null value, which string_member() then reads as having no members,
// so a handler needs no separate error path for bad JSON.
Value parse_or_null(std::string_view text) {
    auto v = json::parse(text);
    return v ? std::move(*v) : Value(nullptr);
}

// Gives an empty string when the value is not an object, the member is absent or it is not a
// string. Callers cannot tell these cases from a member that is really empty.
std::string string_member(const Value& v, std::string_view name) {
    const json::Object* o = v.if_object();
    const Value* m = o != nullptr ? o->find(name) : nullptr;
    const std::string* s = m != nullptr ? m->if_string() : nullptr;
    return s != nullptr ? *s : std::string();
}

}  // namespace

// Looking up the lowered name works because the connection task lowers each name when it fills the
// map. An absent header and an empty one both give an empty string.
std::string FakeRequest::header(std::string_view name) const {
    auto it = headers.find(corvanta_base::text::ascii_lower(name));
    return it == headers.end() ? std::string() : it->second;
}

std::map<std::string, std::string> FakeRequest::form() const {
    return parse_pairs(body);
}

// A value that cannot be written as text goes out as the body "null", still with the given status
// code.
FakeResponse FakeResponse::json(const Value& value, int code) {
    auto text = json::write_ordered(value);
    return FakeResponse{code,
                        text ? std::move(*text) : std::string("null"),
                        {{"Content-Type", "application/json"}}};
}

FakeResponse FakeResponse::text(std::string body, int code, std::string content_type) {
    return FakeResponse{code, std::move(body), {{"Content-Type", std::move(content_type)}}};
}

FakeResponse FakeResponse::status(int code) {
    return FakeResponse{code, {}, {}};
}

FakeResponse FakeResponse::no_answer() {
    FakeResponse r;
    r.hang_up = true;
    return r;
}

// Copies of the response share one Stream, and so one `next` with whatever state it carries. A
// route that should stream the same body repeatedly must build a new response for each request.
FakeResponse FakeResponse::streamed(std::optional<std::uint64_t> length,
                                    std::function<bool(std::string&)> next,
                                    std::string content_type) {
    FakeResponse r{200, {}, {{"Content-Type", std::move(content_type)}}, nullptr};
    r.stream = std::make_shared<Stream>(Stream{length, std::move(next)});
    return r;
}

// Changes a named response in place, as rate_limited() does.
FakeResponse& FakeResponse::header(std::string name, std::string value) & {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

// Chosen for temporaries, as in FakeResponse::status(429).header(...). It returns by value, since
// a reference to the temporary would dangle once the full expression ended.
FakeResponse FakeResponse::header(std::string name, std::string value) && {
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
}

FakeResponse rate_limited(std::optional<std::string> retry_after) {
    FakeResponse r = FakeResponse::json(
        Value::object({{"error", Value::object({{"message", "Too many requests"}})}}), 429);
    if (retry_after) {
        r.header("Retry-After", *retry_after);
    }
    return r;
}

// The body nests the reason as {"error":{"code":403,"errors":[{"reason":"..."}]}}.
FakeResponse forbidden_with_reason(std::string_view reason) {
    return FakeResponse::json(
        Value::object(
            {{"error",
              Value::object({{"code", 403},
                             {"errors", Value::array({Value::object({{"reason", reason}})})}})}}),
        403);
}

FakeResponse forbidden_text(std::string text) {
    return FakeResponse::text(std::move(text), 403);
}

// ---- The mailbox -----------------------------------------------------------------------------

void FakeMailbox::add_message(Value message) {
    const std::lock_guard lock(mutex_);
    // Both ids are copied out first because the message is moved into messages_ below and can no
    // longer be read from the parameter.
    const std::string id = string_member(message, "id");
    const std::string thread = string_member(message, "threadId");
    // Adding an id that is already stored replaces the message: the old entry leaves its place and
    // the new one goes to the end of the listing. The index must be rebuilt before the emplace
    // below, which would otherwise keep the old position.
    if (auto known = message_index_.find(id); known != message_index_.end()) {
        messages_.erase(messages_.begin() + static_cast<std::ptrdiff_t>(known->second));
        reindex_messages();
    }
    // The size before the append is the position the new entry will get.
    message_index_.emplace(id, messages_.size());
    messages_.emplace_back(id, std::move(message));
    // The counter goes up before the record takes it, so the newest record's id equals
    // history_id(). Starting from 1000, the first change is recorded as "1001".
    ++history_counter_;
    history_.push_back(
        Value::object({{"id", std::to_string(history_counter_)},
                       {"messagesAdded",
                        Value::array({Value::object(
                            {{"message", Value::object({{"id", id}, {"threadId", thread}})}})})}}));
}

bool FakeMailbox::remove_message(const std::string& id) {
    const std::lock_guard lock(mutex_);
    auto known = message_index_.find(id);
    if (known == message_index_.end()) {
        return false;
    }
    const auto it = messages_.begin() + static_cast<std::ptrdiff_t>(known->second);
    // The thread id is copied before the erase, because the history record needs it after the
    // message is gone.
    const std::string thread = string_member(it->second, "threadId");
    messages_.erase(it);
    reindex_messages();
    ++history_counter_;
    history_.push_back(
        Value::object({{"id", std::to_string(history_counter_)},
                       {"messagesDeleted",
                        Value::array({Value::object(
                            {{"message", Value::object({{"id", id}, {"threadId", thread}})}})})}}));
    return true;
}

// The caller must already hold mutex_, which is not recursive. An erase shifts the later entries
// down by one, so positions saved before it would point at the wrong message or past the end.
void FakeMailbox::reindex_messages() {
    message_index_.clear();
    for (std::size_t i = 0; i < messages_.size(); ++i) {
        message_index_.emplace(messages_[i].first, i);
    }
}

void FakeMailbox::add_label(Value label) {
    const std::lock_guard lock(mutex_);
    labels_.push_back(std::move(label));
}

void FakeMailbox::add_attachment(const std::string& message_id, const std::string& attachment_id,
                                 std::string bytes) {
    const std::lock_guard lock(mutex_);
    attachments_[{message_id, attachment_id}] = std::move(bytes);
}

void FakeMailbox::add_calendar(Value calendar) {
    const std::lock_guard lock(mutex_);
    calendars_.push_back(std::move(calendar));
}

void FakeMailbox::set_page_size(std::size_t size) {
    const std::lock_guard lock(mutex_);
    // At least one, since a page of zero messages would make the listing return the same
    // nextPageToken without end.
    page_size_ = std::max<std::size_t>(size, 1);
}

void FakeMailbox::fail_delta(DeltaFailure failure) {
    const std::lock_guard lock(mutex_);
    // The setting stays until it is changed: each /history request is refused until None is set
    // again.
    delta_failure_ = failure;
}

void FakeMailbox::set_token_grant(std::string refresh_token, Value reply) {
    const std::lock_guard lock(mutex_);
    // Token and reply change under one lock, so a /token request cannot see the new token with the
    // old reply.
    refresh_token_ = std::move(refresh_token);
    token_reply_ = std::move(reply);
}

std::string FakeMailbox::history_id() const {
    const std::lock_guard lock(mutex_);
    return std::to_string(history_counter_);
}

// ---- The server ------------------------------------------------------------------------------

struct FakeProviderServer::State {
    struct Route {
        std::string method;
        std::string pattern;
        Handler handler;
    };

    // Declared before the acceptor, which is built on it. The server uses only blocking calls, so
    // nothing runs this context.
    asio::io_context io;
    tcp::acceptor acceptor{io};
    // Atomic because the accept and connection loops read it without taking the mutex.
    std::atomic<bool> stopping{false};
    runtime::Executor threads{"fake-provider", 64};

    mutable std::mutex mutex;  // guards everything below
    std::vector<Route> routes;
    std::map<std::string, std::vector<FakeResponse>> scripts;
    std::optional<std::string> accepted_token;
    std::function<bool(std::string_view)> token_check;
    Handler token_refusal;
    std::set<std::string> open_paths;
    std::vector<FakeRequest> log;
    bool logging = true;
    // Descriptors of accepted connections, kept so that the destructor can interrupt their
    // blocking reads. The sockets themselves belong to the connection tasks.
    std::set<int> open_sockets;
    std::size_t in_flight = 0;
    std::size_t peak = 0;
    std::atomic<std::uint64_t> streamed{0};
};

namespace {

// Writes a streamed reply slice by slice; false when the client went away.
bool write_streamed(tcp::socket& socket, const FakeResponse& reply, unsigned version,
                    bool keep_alive, std::atomic<std::uint64_t>& streamed) {
    http::response<http::buffer_body> response;
    response.version(version);
    response.result(static_cast<unsigned>(reply.code));
    for (const auto& [name, value] : reply.headers) {
        response.set(name, value);
    }
    response.keep_alive(keep_alive);
    if (reply.stream->length) {
        response.content_length(*reply.stream->length);
    } else {
        response.chunked(true);
    }
    // No data yet but more to come: this lets the header go out alone, before the first slice has
    // been made.
    response.body().data = nullptr;
    response.body().more = true;
    http::response_serializer<http::buffer_body> serializer{response};
    beast::error_code ec;
    http::write_header(socket, serializer, ec);
    if (ec) {
        return false;
    }
    std::string slice;
    bool more = true;
    while (more) {
        slice.clear();
        // The slice filled by the call that answers false is still sent; the false only ends the
        // loop afterwards.
        more = reply.stream->next(slice);
        // An empty slice is passed over without a write, and the loop asks again if more is to
        // come.
        if (slice.empty()) {
            continue;
        }
        response.body().data = slice.data();
        response.body().size = slice.size();
        response.body().more = true;
        http::write(socket, serializer, ec);
        // With a buffer_body, need_buffer means the current slice has been written and the
        // serializer waits for the next, so it is the normal outcome here and not a failure.
        if (ec == http::error::need_buffer) {
            ec = {};
        }
        if (ec) {
            return false;
        }
        // Counts body bytes only, without header or chunk framing, and only once the whole slice
        // has been written.
        streamed += slice.size();
    }
    // Ends the body. For a chunked reply this writes the closing chunk, without which the client
    // would go on waiting.
    response.body().data = nullptr;
    response.body().more = false;
    http::write(socket, serializer, ec);
    return !ec;
}

}  // namespace

FakeProviderServer::FakeProviderServer(std::uint16_t port) : state_(std::make_unique<State>()) {
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    // Read back from the socket because port 0 lets the kernel choose. It is set before the accept
    // task starts.
    port_ = state_->acceptor.local_endpoint().port();
    // Installed before accepting starts, so the first request already finds them, and before a
    // test can call on(), so that a test's routes win.
    install_mailbox_routes();

    State* state = state_.get();
    // The tasks hold plain pointers to the server and its state. That is sound only because the
    // destructor stops them before either goes away.
    auto started = state->threads.try_run([this, state] {
        while (!state->stopping.load()) {
            beast::error_code ec;
            tcp::socket socket(state->io);
            state->acceptor.accept(socket, ec);
            // During shutdown the accepted connection may be the destructor's own, so the flag is
            // checked before anything is served on it.
            if (ec || state->stopping.load()) {
                break;
            }
            const int fd = socket.native_handle();
            {
                const std::lock_guard lock(state->mutex);
                // Registered before the task starts, so the destructor can reach a connection as
                // soon as its task may be blocked in a read.
                state->open_sockets.insert(fd);
            }
            auto served = state->threads.try_run(
                [this, state, fd, s = std::make_shared<tcp::socket>(std::move(socket))]() mutable {
                    // Lives across requests, because a read may take in bytes of the next request,
                    // which the following read must find here.
                    beast::flat_buffer buffer;
                    while (!state->stopping.load()) {
                        beast::error_code read_error;
                        http::request<http::string_body> raw;
                        http::read(*s, buffer, raw, read_error);
                        if (read_error) {
                            break;
                        }
                        FakeRequest request;
                        request.received_at = std::chrono::steady_clock::now();
                        request.method = std::string(raw.method_string());
                        request.target = std::string(raw.target());
                        const std::size_t q = request.target.find('?');
                        // The path stays encoded for route matching, where a "%2F" must not split
                        // a segment. Without a '?' the position is npos and substr takes the whole
                        // target.
                        const std::string raw_path = request.target.substr(0, q);
                        request.path = percent_decode(raw_path, false);
                        if (q != std::string::npos) {
                            request.query =
                                parse_pairs(std::string_view(request.target).substr(q + 1));
                        }
                        for (const auto& field : raw) {
                            // A repeated header keeps only its last value.
                            request.headers[corvanta_base::text::ascii_lower(field.name_string())] =
                                std::string(field.value());
                        }
                        request.body = raw.body();
                        const FakeResponse reply = answer(request, raw_path);
                        if (reply.hang_up) {
                            break;
                        }
                        if (reply.stream) {
                            // The connection is reused only when the body was written completely
                            // and the client asked to keep it open.
                            if (!write_streamed(*s, reply, raw.version(), raw.keep_alive(),
                                                state->streamed) ||
                                !raw.keep_alive()) {
                                break;
                            }
                            continue;
                        }

                        http::response<http::string_body> response;
                        response.version(raw.version());
                        response.result(static_cast<unsigned>(reply.code));
                        for (const auto& [name, value] : reply.headers) {
                            // Since set() replaces a field of the same name, a header listed twice
                            // in the reply is sent once, with the later value.
                            response.set(name, value);
                        }
                        response.keep_alive(raw.keep_alive());
                        response.body() = reply.body;
                        // Sets the length from the body, so it must come after the body is
                        // assigned. It also overrides a Content-Length that the reply listed.
                        response.prepare_payload();
                        beast::error_code write_error;
                        http::write(*s, response, write_error);
                        if (write_error || !raw.keep_alive()) {
                            break;
                        }
                    }
                    {
                        // The number is removed before the socket closes. Afterwards the system
                        // may give it to another file, and the destructor would shut that one
                        // down.
                        const std::lock_guard lock(state->mutex);
                        state->open_sockets.erase(fd);
                    }
                    beast::error_code ignored;
                    s->shutdown(tcp::socket::shutdown_both, ignored);
                    s->close(ignored);
                });
            if (!served) {
                // The connection was closed with its socket: its number may be reused.
                const std::lock_guard lock(state->mutex);
                state->open_sockets.erase(fd);
            }
        }
    });
    (void)started;
}

FakeProviderServer::~FakeProviderServer() {
    // Must come first: a loop woken by the steps below leaves only if it finds the flag set.
    state_->stopping.store(true);
    {
        // Wake the blocking accept with a connection of our own.
        beast::error_code ignored;
        asio::io_context io;
        tcp::socket poke(io);
        poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ignored);
    }
    {
        const std::lock_guard lock(state_->mutex);
        // Shutting a socket down makes a blocked read or write return, so its task can end.
        // Closing is left to the task, which still owns the descriptor.
        for (int fd : state_->open_sockets) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    // Comes before closing the acceptor, which the accept task uses until it ends.
    state_->threads.stop();
    beast::error_code ignored;
    state_->acceptor.close(ignored);
}

std::string FakeProviderServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeProviderServer::on(std::string method, std::string pattern, Handler handler) {
    const std::lock_guard lock(state_->mutex);
    state_->routes.push_back({std::move(method), std::move(pattern), std::move(handler)});
}

// Calling it again for the same path adds to the replies still waiting. The path is compared in
// decoded form and without the query.
void FakeProviderServer::script(std::string path, std::vector<FakeResponse> replies) {
    const std::lock_guard lock(state_->mutex);
    auto& queue = state_->scripts[std::move(path)];
    queue.insert(queue.end(), std::make_move_iterator(replies.begin()),
                 std::make_move_iterator(replies.end()));
}

void FakeProviderServer::set_accepted_token(std::optional<std::string> token) {
    const std::lock_guard lock(state_->mutex);
    state_->accepted_token = std::move(token);
}

void FakeProviderServer::set_token_check(std::function<bool(std::string_view bearer)> check,
                                         Handler refusal) {
    const std::lock_guard lock(state_->mutex);
    state_->token_check = std::move(check);
    state_->token_refusal = std::move(refusal);
}

void FakeProviderServer::open_path(std::string path) {
    const std::lock_guard lock(state_->mutex);
    state_->open_paths.insert(std::move(path));
}

void FakeProviderServer::set_request_log(bool on) {
    const std::lock_guard lock(state_->mutex);
    state_->logging = on;
}

std::vector<FakeRequest> FakeProviderServer::requests() const {
    const std::lock_guard lock(state_->mutex);
    return state_->log;
}

std::vector<FakeRequest> FakeProviderServer::requests_to(std::string_view path) const {
    std::vector<FakeRequest> out;
    // Works on the copy that requests() returned, so entries can be moved out without touching the
    // log.
    for (FakeRequest& r : requests()) {
        if (r.path == path) {
            out.push_back(std::move(r));
        }
    }
    return out;
}

std::size_t FakeProviderServer::count(std::string_view path) const {
    return requests_to(path).size();
}

std::uint64_t FakeProviderServer::streamed_bytes() const {
    return state_->streamed.load();
}

std::size_t FakeProviderServer::peak_concurrency() const {
    const std::lock_guard lock(state_->mutex);
    return state_->peak;
}

// Decides under the lock and calls checks and handlers after releasing it. A handler may therefore
// call the server's own methods, and slow handlers for different connections can overlap.
FakeResponse FakeProviderServer::answer(FakeRequest& request, const std::string& raw_path) {
    Handler handler;
    std::optional<FakeResponse> reply;
    std::function<bool(std::string_view)> token_check;
    Handler token_refusal;
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->logging) {
            // Logged before any decision, so refused, scripted and unanswered requests count too.
            // The copy is taken before a route matches, so logged entries have no path_params.
            state_->log.push_back(request);
        }
        ++state_->in_flight;
        // A request counts as in flight from here until its reply is chosen; the time spent
        // writing it to the client is not included.
        state_->peak = std::max(state_->peak, state_->in_flight);
        auto script = state_->scripts.find(request.path);
        // A scripted reply comes before both token checks, so it is given even to a request
        // without a token. A used-up queue stays in the map, hence the test for empty.
        if (script != state_->scripts.end() && !script->second.empty()) {
            reply = std::move(script->second.front());
            script->second.erase(script->second.begin());
        } else if (state_->accepted_token && request.path != "/token" &&
                   !state_->open_paths.contains(request.path) &&
                   request.header("authorization") != "Bearer " + *state_->accepted_token) {
            reply =
                FakeResponse::json(Value::object({{"error", Value::object({{"code", 401}})}}), 401);
        } else {
            if (state_->token_check && request.path != "/token" &&
                !state_->open_paths.contains(request.path)) {
                token_check = state_->token_check;
                token_refusal = state_->token_refusal;
            }
            // Searched from the newest route back, so the first match is the one added last.
            for (auto it = state_->routes.rbegin(); it != state_->routes.rend(); ++it) {
                std::map<std::string, std::string> captured;
                if (it->method == request.method && match(it->pattern, raw_path, captured)) {
                    request.path_params = std::move(captured);
                    handler = it->handler;
                    break;
                }
            }
        }
    }
    // Runs even when no route matched, so a request with a refused token gets the refusal and not
    // the 404.
    if (!reply && token_check) {
        const std::string authorization = request.header("authorization");
        constexpr std::string_view kBearer = "Bearer ";
        bool accepted = false;
        try {
            // The scheme must be spelled exactly "Bearer " and something must follow it; otherwise
            // the check is not called at all.
            accepted = authorization.starts_with(kBearer) &&
                       authorization.size() > kBearer.size() &&
                       token_check(std::string_view(authorization).substr(kBearer.size()));
            if (!accepted && token_refusal) {
                reply = token_refusal(request);
            }
        } catch (const std::exception&) {
            accepted = false;  // a check that fails accepts nothing
        }
        if (!accepted && !reply) {
            // Reached when no refusal handler is set, or when the check or the refusal threw.
            reply = FakeResponse::status(401);
        }
    }
    if (!reply) {
        try {
            // An exception becomes a 500 reply here and the connection lives on. The mailbox
            // routes depend on this: std::stoul throws on a pageToken such as "abc".
            reply = handler ? handler(request)
                            : FakeResponse::json(Value::object({{"error", "no such route"}}), 404);
        } catch (const std::exception&) {
            reply = FakeResponse::json(Value::object({{"error", "handler failed"}}), 500);
        }
    }
    const std::lock_guard lock(state_->mutex);
    --state_->in_flight;
    return std::move(*reply);
}

void FakeProviderServer::install_mailbox_routes() {
    FakeMailbox& m = mailbox_;
    on("GET", "/messages", [&m](const FakeRequest& r) {
        const std::lock_guard lock(m.mutex_);
        std::size_t start = 0;
        if (auto token = r.query.find("pageToken"); token != r.query.end()) {
            // The token is a position in messages_ written as a decimal number; a missing or empty
            // one starts at the beginning.
            start = std::stoul(token->second.empty() ? "0" : token->second);
        }
        std::size_t size = m.page_size_;
        if (auto max = r.query.find("maxResults"); max != r.query.end() && !max->second.empty()) {
            // maxResults overrides the mailbox's page size for this request, and 0 is raised to 1
            // so that each page moves forward.
            size = std::max<std::size_t>(std::stoul(max->second), 1);
        }
        Value list = Value::array();
        for (std::size_t i = start; i < m.messages_.size() && i < start + size; ++i) {
            const Value& message = m.messages_[i].second;
            list.push(Value::object(
                {{"id", m.messages_[i].first}, {"threadId", string_member(message, "threadId")}}));
        }
        Value body = Value::object(
            {{"messages", std::move(list)}, {"resultSizeEstimate", m.messages_.size()}});
        // A token is given only when messages remain. With five messages and a page size of 2, the
        // pages carry "2", then "4", then none.
        if (start + size < m.messages_.size()) {
            body.set("nextPageToken", std::to_string(start + size));
        }
        return FakeResponse::json(body);
    });
    on("GET", "/messages/{id}", [&m](const FakeRequest& r) {
        const std::lock_guard lock(m.mutex_);
        if (auto known = m.message_index_.find(r.path_params.at("id"));
            known != m.message_index_.end()) {
            return FakeResponse::json(m.messages_[known->second].second);
        }
        return FakeResponse::json(Value::object({{"error", "not found"}}), 404);
    });
    on("GET", "/messages/{id}/attachments/{attachment}", [&m](const FakeRequest& r) {
        const std::lock_guard lock(m.mutex_);
        auto it = m.attachments_.find({r.path_params.at("id"), r.path_params.at("attachment")});
        if (it == m.attachments_.end()) {
            return FakeResponse::json(Value::object({{"error", "not found"}}), 404);
        }
        return FakeResponse::json(
            Value::object({{"attachmentId", it->first.second},
                           {"size", it->second.size()},
                           {"data", corvanta_base::base64::encode_url(it->second)}}));
    });
    on("GET", "/labels", [&m](const FakeRequest&) {
        const std::lock_guard lock(m.mutex_);
        return FakeResponse::json(Value::object({{"labels", json::Array(m.labels_)}}));
    });
    on("GET", "/calendars", [&m](const FakeRequest&) {
        const std::lock_guard lock(m.mutex_);
        return FakeResponse::json(Value::object({{"items", json::Array(m.calendars_)}}));
    });
    on("GET", "/history", [&m](const FakeRequest& r) {
        const std::lock_guard lock(m.mutex_);
        // A set failure is answered before the cursor is looked at, so even a request without
        // startHistoryId gets it.
        switch (m.delta_failure_) {
            case DeltaFailure::Gone:
                return FakeResponse::json(Value::object({{"error", "gone"}}), 410);
            case DeltaFailure::NotFound:
                return FakeResponse::json(Value::object({{"error", "not found"}}), 404);
            case DeltaFailure::ExpiredSyncToken:
                return FakeResponse::json(
                    Value::object({{"error", Value::object({{"status", "EXPIRED_SYNC_TOKEN"}})}}),
                    400);
            case DeltaFailure::None:
                break;
        }
        auto start = r.query.find("startHistoryId");
        // Checked here because std::stoull would accept text such as "12abc" or "-1". What passes
        // is digits only.
        if (start == r.query.end() || start->second.empty() ||
            start->second.find_first_not_of("0123456789") != std::string::npos) {
            return FakeResponse::json(Value::object({{"error", "bad startHistoryId"}}), 400);
        }
        const std::uint64_t from = std::stoull(start->second);
        Value records = Value::array();
        for (const Value& record : m.history_) {
            // Strictly greater: the cursor names the last change the client has seen. After
            // changes 1001 and 1002, startHistoryId=1001 returns only 1002, and 1002 returns an
            // empty list with historyId "1002".
            if (std::stoull(string_member(record, "id")) > from) {
                records.push(record);
            }
        }
        return FakeResponse::json(Value::object(
            {{"history", std::move(records)}, {"historyId", std::to_string(m.history_counter_)}}));
    });
    on("POST", "/token", [&m](const FakeRequest& r) {
        const std::lock_guard lock(m.mutex_);
        const auto form = r.form();
        auto grant = form.find("grant_type");
        auto token = form.find("refresh_token");
        // An empty stored token refuses each grant, so /token answers 400 until set_token_grant()
        // has supplied one.
        if (grant == form.end() || grant->second != "refresh_token" || token == form.end() ||
            m.refresh_token_.empty() || token->second != m.refresh_token_) {
            return FakeResponse::json(Value::object({{"error", "invalid_grant"}}), 400);
        }
        return FakeResponse::json(m.token_reply_);
    });
    on("POST", "/watch", [](const FakeRequest& r) {
        // A body that is not JSON, is not an object or lacks a string "id" ends in the same 400
        // below, because each gives an empty id.
        const Value body = parse_or_null(r.body);
        const std::string id = string_member(body, "id");
        if (id.empty()) {
            return FakeResponse::json(Value::object({{"error", "watch body needs an id"}}), 400);
        }
        // The reply depends on the request alone and nothing is stored: the id "c1" gives the
        // resourceId "resource-c1".
        return FakeResponse::json(Value::object(
            {{"id", id}, {"resourceId", "resource-" + id}, {"expiration", "1767225600000"}}));
    });
}

}  // namespace corvanta_core::provider_http::testing
