#include "mcp/http/http_listener.hpp"

#include "base/json.hpp"
#include "base/logging.hpp"
#include "mcp/bridge_connection.hpp"
#include "mcp/http_access.hpp"
#include "mcp/session.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <exception>
#include <list>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace corvanta_core::mcp {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace json = corvanta_base::json;
namespace log = corvanta_base::log;
using tcp = asio::ip::tcp;

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

// How often the listener looks at its cancellation signal and for idle sessions.
constexpr std::chrono::milliseconds kSignalPoll{50};
// Pause after an accept failure that more resources may cure (file descriptors, memory).
constexpr std::chrono::milliseconds kAcceptRetry{100};
// Pause after such a failure once a waiting connection was closed to free a descriptor.
constexpr std::chrono::milliseconds kCloseRetry{5};
// How many queued connections are taken at most between two waits for the next.
constexpr std::size_t kAcceptBatch = 256;
constexpr std::uint32_t kHeaderLimit = 16 * 1024;
// The size of the first read of a request.
constexpr std::size_t kFirstRead = 4096;
// How many of the oldest unauthenticated connections a closing to make room looks at for one
// with nothing waiting to be read.
constexpr std::size_t kEvictionScan = 64;
// How long a connection that has not yet sent its request is spared by the closing to make
// room, while any other may go: a client writes its request well within it.
constexpr std::chrono::seconds kEvictionGrace{1};
// How long after a silent connection was closed to make room connections are still taken only
// once they have sent something, while only connections that stalled in their head are closed.
constexpr std::chrono::seconds kSilentCrowdMemory{10};
// What is still read, and for how long, from a client whose request body was refused unread.
constexpr std::chrono::seconds kDrainTime{2};
constexpr std::size_t kDrainBytes = 2 * kMaxHttpBodyBytes;

constexpr std::string_view kSessionHeader = "Mcp-Session-Id";
constexpr std::string_view kVersionHeader = "MCP-Protocol-Version";
constexpr std::string_view kJson = "application/json";
constexpr std::string_view kEventStream = "text/event-stream";
constexpr std::string_view kKeepAliveComment = ": keep-alive\n\n";

using Request = bhttp::request<bhttp::string_body>;
using Response = bhttp::response<bhttp::string_body>;

std::string_view view(beast::string_view text) {
    return {text.data(), text.size()};
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Every value of the header, joined with ", " as HTTP allows; none when absent.
std::optional<std::string> header(const Request& request, std::string_view name) {
    std::optional<std::string> joined;
    auto [first, last] = request.equal_range(beast::string_view(name.data(), name.size()));
    for (auto it = first; it != last; ++it) {
        if (joined) {
            joined->append(", ");
        } else {
            joined.emplace();
        }
        joined->append(view(it->value()));
    }
    return joined;
}

// The media types of an Accept or Content-Type value, lower-cased, without parameters.
std::vector<std::string> media_types(std::string_view value) {
    std::vector<std::string> out;
    while (true) {
        const std::size_t comma = value.find(',');
        std::string_view item = value.substr(0, comma);
        item = trim(item.substr(0, item.find(';')));
        if (!item.empty()) {
            out.push_back(lower_ascii(item));
        }
        if (comma == std::string_view::npos) {
            return out;
        }
        value.remove_prefix(comma + 1);
    }
}

bool accepts(const std::optional<std::string>& accept, std::string_view type, bool any_counts) {
    if (!accept) {
        return any_counts;
    }
    const std::string family = std::string(type.substr(0, type.find('/'))) + "/*";
    for (const std::string& item : media_types(*accept)) {
        if (item == type || item == family || (any_counts && item == "*/*")) {
            return true;
        }
    }
    return false;
}

enum class AnswerForm { Json, EventStream };

// JSON whenever the client takes it (also for "*/*" or no Accept at all), else an event stream.
std::optional<AnswerForm> answer_form(const std::optional<std::string>& accept) {
    if (accepts(accept, kJson, true)) {
        return AnswerForm::Json;
    }
    if (accepts(accept, kEventStream, false)) {
        return AnswerForm::EventStream;
    }
    return std::nullopt;
}

bool is_json_content(const std::optional<std::string>& content_type) {
    if (!content_type) {
        return false;
    }
    const std::vector<std::string> types = media_types(*content_type);
    return types.size() == 1 && types.front() == kJson;
}

bool is_initialize(const json::Value& message) {
    const json::Object* object = message.if_object();
    if (object == nullptr || object->find("id") == nullptr) {
        return false;
    }
    const json::Value* method = object->find("method");
    return method != nullptr && method->if_string() != nullptr &&
           *method->if_string() == "initialize";
}

bool known_version(std::string_view version) {
    return std::ranges::find(kProtocolVersions, version) != kProtocolVersions.end();
}

// What a request is answered with; with `stream` the answer is that session's event stream.
struct Reply {
    Response response;
    bool close = false;
    std::shared_ptr<HttpSession> stream;
};

Reply body_reply(bhttp::status status, unsigned version, std::string_view content_type,
                 std::string body) {
    Reply reply;
    reply.response = Response(status, version);
    if (!content_type.empty()) {
        reply.response.set(bhttp::field::content_type,
                           beast::string_view(content_type.data(), content_type.size()));
    }
    reply.response.body() = std::move(body);
    return reply;
}

Reply text_reply(bhttp::status status, unsigned version, std::string text) {
    return body_reply(status, version, "text/plain; charset=utf-8", std::move(text));
}

Reply rpc_error_reply(bhttp::status status, unsigned version, int code, std::string message) {
    const json::Value answer = json::Value::object(
        {{"jsonrpc", "2.0"},
         {"id", json::Value()},
         {"error", json::Value::object({{"code", code}, {"message", std::move(message)}})}});
    auto text = write_message(answer);
    return body_reply(status, version, kJson, text ? std::move(*text) : std::string());
}

// Descriptors kept for everything else of the process (its database, the connections of its
// authenticated clients, its files) when the limit of unauthenticated connections follows the
// descriptor limit.
constexpr std::size_t kDescriptorReserve = 1024;

// The number of unauthenticated connections to hold at most: `wanted`, after the process's soft
// descriptor limit was raised towards what that takes (no further than the hard limit), and less
// when the descriptors do not allow it; at least 64 (and at least one when fewer are wanted).
std::size_t unauthenticated_limit(std::size_t wanted) {
    wanted = std::max<std::size_t>(wanted, 1);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return wanted;
    }
    const rlim_t needed = static_cast<rlim_t>(wanted + kDescriptorReserve);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        rlimit raised = limit;
        raised.rlim_cur =
            limit.rlim_max == RLIM_INFINITY ? needed : std::min<rlim_t>(limit.rlim_max, needed);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) {
        return wanted;
    }
    const std::size_t allowed = limit.rlim_cur > 2 * kDescriptorReserve
                                    ? static_cast<std::size_t>(limit.rlim_cur) - kDescriptorReserve
                                    : static_cast<std::size_t>(limit.rlim_cur) / 2;
    return std::min(wanted, std::max<std::size_t>(allowed, 64));
}

// Whether bytes the peer sent wait on socket `fd`, not yet read.
bool bytes_waiting(int fd) {
    int waiting = 0;
    return ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;
}

// Whether the system sent the connection's SYN-ACK more than once and nothing of it has arrived.
// Only while connections are handed over once they send something does that mean the peer was
// silent for the whole of that wait: one that came in while they were and is handed over after
// they no longer are has had its SYN-ACK resent a second after its connect, however soon its
// client is about to write.
bool lingered_silent(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
           info.tcpi_total_retrans > 0 && !bytes_waiting(fd);
}

// Whether `buffer` holds the end of a request head.
bool holds_whole_head(const beast::flat_buffer& buffer) {
    const auto data = buffer.data();
    const std::string_view text(static_cast<const char*>(data.data()), data.size());
    return text.find("\r\n\r\n") != std::string_view::npos;
}

struct Connection;
using ConnectionList = std::list<std::weak_ptr<Connection>>;

struct Connection {
    explicit Connection(tcp::socket socket)
        : fd(socket.native_handle()), stream(std::move(socket)), wake(stream.get_executor()) {}

    const std::chrono::steady_clock::time_point accepted = std::chrono::steady_clock::now();
    // The socket's descriptor as accepted, read from any thread only to look at what waits on it
    // (a descriptor closed meanwhile has nothing to say about this connection).
    const int fd;
    // Touched on the connection's strand only.
    beast::tcp_stream stream;
    asio::steady_timer wake;
    // Reading: waiting for a request (the stop closes the connection); Writing: answering (the
    // answer is finished first); Streaming: waiting between event-stream writes (woken).
    enum class State { Reading, Writing, Streaming };
    State state = State::Reading;
    // A request of this connection passed the bearer check.
    bool authenticated = false;
    // Counted among the connections that have not authenticated yet (set before `serve` runs).
    bool admitted = false;
    // Handed over without a byte after the system had waited for one for the whole of its wait
    // (set before it is counted).
    bool lingered = false;
    // Part of a head has arrived, but not all of it (read from any thread).
    std::atomic<bool> partial_head{false};
    // Under the listener's `connections_mu_`: where the connection stands in the listener's
    // list of all connections and in that of the unauthenticated ones, while it is in them.
    std::optional<ConnectionList::iterator> tracked;
    std::optional<ConnectionList::iterator> waiting;
};

class Listener : public std::enable_shared_from_this<Listener> {
  public:
    Listener(asio::io_context& io, std::shared_ptr<const HandlerFactory> handlers,
             std::shared_ptr<const Authorizer> authorizer, HttpListenerOptions options)
        : io_(io),
          strand_(asio::make_strand(io)),
          acceptor_(strand_),
          poll_(strand_),
          handlers_(std::move(handlers)),
          authorizer_(std::move(authorizer)),
          options_(std::move(options)),
          max_unauthenticated_(unauthenticated_limit(options_.max_unauthenticated)),
          sessions_(options_.sessions, options_.clock) {}

    [[nodiscard]] std::expected<std::uint16_t, std::error_code> bind(std::uint16_t port);
    // Whether connections are handed over before their first bytes arrive. Called with
    // `connections_mu_` held, or before the listener starts.
    void defer_accept(bool on);
    // Notes that `closed` was closed to make room. Called with `connections_mu_` held.
    void closing_for_room(const Connection& closed);
    // Whether connections are taken only once they have sent something.
    [[nodiscard]] bool deferring() {
        std::lock_guard lock(connections_mu_);
        return deferring_;
    }
    void start();
    [[nodiscard]] const CancellationSignal& signal() const noexcept { return signal_; }
    void end_client_sessions(std::string_view client_id) {
        const std::size_t ended = sessions_.remove_client(client_id);
        if (ended > 0) {
            log::info(kTransportLogTarget, "mcp: sessions of a revoked client ended",
                      {{"client", std::string(client_id)}, {"sessions", std::to_string(ended)}});
        }
    }

  private:
    static asio::awaitable<void> accept_loop(std::shared_ptr<Listener> self);
    static asio::awaitable<void> watch(std::shared_ptr<Listener> self);
    static asio::awaitable<void> serve(std::shared_ptr<Listener> self,
                                       std::shared_ptr<Connection> conn);
    static asio::awaitable<bool> stream_events(std::shared_ptr<Listener> self,
                                               std::shared_ptr<Connection> conn,
                                               std::shared_ptr<HttpSession> session,
                                               unsigned version);
    // Runs on the acceptor's strand.
    void stop();
    void track(const std::shared_ptr<Connection>& conn);
    // Serves a connection just accepted (on the acceptor's strand), or closes it at once when
    // it has sent part of a head and there is no place for it.
    void take(int fd);
    // Whether a newcomer that has sent part of its head may take a place: there is one free, or
    // a waiting connection that stalled in its head and has had its grace was closed for it.
    [[nodiscard]] bool room_for_partial_head();
    // Counts a new connection among the unauthenticated ones; when that makes one too many,
    // one of them is closed (`close_oldest_unauthenticated` with it as the newcomer).
    void admit_unauthenticated(const std::shared_ptr<Connection>& conn);
    // Closes an unauthenticated connection that is still there and has nothing waiting to be
    // read (one whose request has arrived is read next and ends or authenticates by itself), in
    // the order the body gives, among the oldest few. Without a newcomer (short of descriptors)
    // only one that stalled in its head or has had its grace is closed. False when none was.
    bool close_oldest_unauthenticated(const std::shared_ptr<Connection>& newcomer = nullptr);
    // Closes `conn`, taken out of the unauthenticated ones to make room, on its own strand.
    static void close_waiting(std::shared_ptr<Connection> conn);
    // The connection no longer counts among the unauthenticated ones (it authenticated).
    void leave_unauthenticated(const std::shared_ptr<Connection>& conn);
    // The connection has ended: it leaves every list of the listener.
    void forget(const std::shared_ptr<Connection>& conn);

    [[nodiscard]] Reply respond(const Request& request, const McpCaller& client,
                                const std::shared_ptr<Connection>& conn);
    [[nodiscard]] Reply post(const Request& request, const McpCaller& client);
    [[nodiscard]] Reply open_stream(const Request& request, const McpCaller& client,
                                    const std::shared_ptr<Connection>& conn);
    [[nodiscard]] Reply end_session(const Request& request, const McpCaller& client);

    asio::io_context& io_;
    asio::strand<asio::io_context::executor_type> strand_;
    tcp::acceptor acceptor_;
    asio::steady_timer poll_;
    const std::shared_ptr<const HandlerFactory> handlers_;
    const std::shared_ptr<const Authorizer> authorizer_;
    const HttpListenerOptions options_;
    const std::size_t max_unauthenticated_;
    HttpSessionTable sessions_;
    CancellationSignal signal_;
    std::atomic<bool> stopping_{false};
    std::mutex connections_mu_;
    ConnectionList connections_;
    // The connections that have not authenticated yet, oldest first.
    ConnectionList unauthenticated_;
    // Under `connections_mu_`: whether connections are taken only once they have sent something,
    // and when a silent one was last closed to make room.
    bool deferring_ = false;
    std::chrono::steady_clock::time_point last_silent_closed_{};
};

void Listener::defer_accept(bool on) {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(options_.unauthenticated_timeout);
    const int value = on ? static_cast<int>(std::max<std::int64_t>(seconds.count(), 1)) : 0;
    if (::setsockopt(acceptor_.native_handle(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &value,
                     sizeof value) != 0) {
        if (on) {
            log::warn(kTransportLogTarget, "mcp: connections are taken before their first bytes",
                      {{"error", std::generic_category().message(errno)}});
        }
        return;
    }
    deferring_ = on;
}

void Listener::closing_for_room(const Connection& closed) {
    // Connections are handed over only once their first bytes have arrived (or the time is up),
    // so that a crowd that connects and stays silent holds no descriptor of ours however few the
    // process may have. A crowd that sends part of a head and stalls is taken at once either
    // way, and while only such are closed to make room, connections are taken as they come
    // again: a client that connects a while before it writes then waits for its turn meanwhile.
    const auto now = std::chrono::steady_clock::now();
    if (!closed.partial_head.load()) {
        last_silent_closed_ = now;
        if (!deferring_) {
            defer_accept(true);
        }
    } else if (deferring_ && now - last_silent_closed_ >= kSilentCrowdMemory) {
        defer_accept(false);
    }
}

std::expected<std::uint16_t, std::error_code> Listener::bind(std::uint16_t port) {
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    boost::system::error_code ec;
    if (acceptor_.open(endpoint.protocol(), ec); !ec) {
        if (acceptor_.set_option(asio::socket_base::reuse_address(true), ec); !ec) {
            if (acceptor_.bind(endpoint, ec); !ec) {
                defer_accept(true);
                if (acceptor_.listen(asio::socket_base::max_listen_connections, ec); !ec) {
                    // The accept loop takes connections until none is left queued.
                    acceptor_.non_blocking(true, ec);
                }
            }
        }
    }
    tcp::endpoint bound;
    if (!ec) {
        bound = acceptor_.local_endpoint(ec);
    }
    if (ec) {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        return std::unexpected(std::error_code(ec));
    }
    return bound.port();
}

void Listener::start() {
    auto log_failure = [](std::exception_ptr failure) {
        if (!failure) {
            return;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            log::error(kTransportLogTarget, "mcp: listener stopped with an error",
                       {{"error", e.what()}});
        } catch (...) {
            log::error(kTransportLogTarget, "mcp: listener stopped with an error",
                       {{"error", "unknown failure"}});
        }
    };
    asio::co_spawn(strand_, accept_loop(shared_from_this()), log_failure);
    asio::co_spawn(strand_, watch(shared_from_this()), log_failure);
}

void Listener::track(const std::shared_ptr<Connection>& conn) {
    std::lock_guard lock(connections_mu_);
    conn->tracked = connections_.insert(connections_.end(), conn);
}

void Listener::forget(const std::shared_ptr<Connection>& conn) {
    std::lock_guard lock(connections_mu_);
    if (conn->waiting) {
        unauthenticated_.erase(*conn->waiting);
        conn->waiting.reset();
    }
    if (conn->tracked) {
        connections_.erase(*conn->tracked);
        conn->tracked.reset();
    }
}

void Listener::admit_unauthenticated(const std::shared_ptr<Connection>& conn) {
    bool over = false;
    {
        std::lock_guard lock(connections_mu_);
        if (!conn->waiting) {
            conn->waiting = unauthenticated_.insert(unauthenticated_.end(), conn);
        }
        over = unauthenticated_.size() > max_unauthenticated_;
    }
    if (over) {
        (void)close_oldest_unauthenticated(conn);
    }
}

bool Listener::close_oldest_unauthenticated(const std::shared_ptr<Connection>& newcomer) {
    std::shared_ptr<Connection> oldest;
    {
        std::lock_guard lock(connections_mu_);
        while (!unauthenticated_.empty() && unauthenticated_.front().expired()) {
            unauthenticated_.pop_front();
        }
        if (unauthenticated_.empty()) {
            return false;
        }
        // In this order: the oldest that has sent part of its head and stalled, or was handed
        // over silent after the system's wait; a newcomer handed over so; the oldest that has
        // sent nothing and has had its grace; a newcomer that arrived with nothing to
        // read (a burst of connections that were silent until the system handed them over must
        // not push out one that is about to write); the oldest. Never one with bytes waiting to
        // be read, unless all have.
        const auto now = std::chrono::steady_clock::now();
        auto stalled = unauthenticated_.end();
        auto silent = unauthenticated_.end();
        auto quiet = unauthenticated_.end();
        std::size_t scanned = 0;
        for (auto it = unauthenticated_.begin();
             it != unauthenticated_.end() && scanned < kEvictionScan; ++it, ++scanned) {
            const auto held = it->lock();
            if (!held || held == newcomer || bytes_waiting(held->fd)) {
                continue;
            }
            if (quiet == unauthenticated_.end()) {
                quiet = it;
            }
            if (held->lingered || held->partial_head.load()) {
                stalled = it;
                break;
            }
            if (silent == unauthenticated_.end() && now - held->accepted >= kEvictionGrace) {
                silent = it;
            }
        }
        auto chosen = stalled != unauthenticated_.end() ? stalled : silent;
        if (newcomer && newcomer->lingered && !bytes_waiting(newcomer->fd) &&
            stalled == unauthenticated_.end()) {
            chosen = unauthenticated_.end();  // the newcomer itself, below
        }
        if (chosen == unauthenticated_.end() && newcomer && newcomer->waiting &&
            !bytes_waiting(newcomer->fd)) {
            chosen = *newcomer->waiting;
        }
        if (chosen == unauthenticated_.end() && !newcomer) {
            // Short of descriptors with no newcomer to blame: the young ones are spared, and the
            // accepting waits for descriptors that are being given back.
            return false;
        }
        if (chosen == unauthenticated_.end()) {
            chosen = quiet != unauthenticated_.end() ? quiet : unauthenticated_.begin();
        }
        oldest = chosen->lock();
        unauthenticated_.erase(chosen);
        if (oldest) {
            oldest->waiting.reset();
            closing_for_room(*oldest);
        }
    }
    if (!oldest) {
        return false;
    }
    close_waiting(std::move(oldest));
    return true;
}

void Listener::close_waiting(std::shared_ptr<Connection> conn) {
    // Closed only while it still waits for its request's head, silent or sending it, with none
    // of it arrived unread; one whose head has just arrived ends or authenticates by itself.
    asio::post(conn->stream.get_executor(), [conn] {
        if (!conn->authenticated && conn->state == Connection::State::Reading &&
            !bytes_waiting(conn->fd)) {
            conn->stream.close();
        }
    });
}

bool Listener::room_for_partial_head() {
    std::shared_ptr<Connection> closed;
    {
        std::lock_guard lock(connections_mu_);
        while (!unauthenticated_.empty() && unauthenticated_.front().expired()) {
            unauthenticated_.pop_front();
        }
        if (unauthenticated_.size() < max_unauthenticated_) {
            return true;
        }
        // The first of the oldest that stalled in its head and has had its grace (the list is
        // in the order of their accept, so the first one without it ends the search), with
        // nothing waiting to be read. A silent one is left alone: it may be a client about to
        // write, and only a newcomer that is silent too takes its place.
        const auto now = std::chrono::steady_clock::now();
        auto chosen = unauthenticated_.end();
        std::size_t scanned = 0;
        for (auto it = unauthenticated_.begin();
             it != unauthenticated_.end() && scanned < kEvictionScan; ++it, ++scanned) {
            const auto held = it->lock();
            if (!held) {
                continue;
            }
            if (now - held->accepted < kEvictionGrace) {
                break;
            }
            if ((held->lingered || held->partial_head.load()) && !bytes_waiting(held->fd)) {
                chosen = it;
                break;
            }
        }
        if (chosen == unauthenticated_.end()) {
            return false;
        }
        closed = chosen->lock();
        unauthenticated_.erase(chosen);
        closed->waiting.reset();
        closing_for_room(*closed);
    }
    close_waiting(std::move(closed));
    return true;
}

void Listener::leave_unauthenticated(const std::shared_ptr<Connection>& conn) {
    std::lock_guard lock(connections_mu_);
    if (conn->waiting) {
        unauthenticated_.erase(*conn->waiting);
        conn->waiting.reset();
    }
}

void Listener::stop() {
    stopping_.store(true);
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    poll_.cancel();
    std::vector<std::shared_ptr<Connection>> live;
    {
        std::lock_guard lock(connections_mu_);
        for (const auto& weak : connections_) {
            if (auto conn = weak.lock()) {
                conn->tracked.reset();
                conn->waiting.reset();
                live.push_back(std::move(conn));
            }
        }
        connections_.clear();
        unauthenticated_.clear();
    }
    for (auto& conn : live) {
        asio::post(conn->stream.get_executor(), [conn] {
            switch (conn->state) {
                case Connection::State::Reading:
                    conn->stream.close();
                    break;
                case Connection::State::Streaming:
                    conn->wake.cancel();
                    break;
                case Connection::State::Writing:
                    break;  // closes once the answer is out
            }
        });
    }
    sessions_.clear();
}

asio::awaitable<void> Listener::watch(std::shared_ptr<Listener> self) {
    while (!self->signal_.cancelled()) {
        self->sessions_.expire_idle();
        self->poll_.expires_after(kSignalPoll);
        auto [ec] = co_await self->poll_.async_wait(kAwait);
        (void)ec;
    }
    self->stop();
}

asio::awaitable<void> Listener::accept_loop(std::shared_ptr<Listener> self) {
    const int listening = self->acceptor_.native_handle();
    while (true) {
        auto [ec] = co_await self->acceptor_.async_wait(tcp::acceptor::wait_read, kAwait);
        if (self->stopping_.load() || ec == asio::error::operation_aborted) {
            co_return;
        }
        if (ec) {
            log::error(kTransportLogTarget, "mcp: listener stopped with an error",
                       {{"error", ec.message()}});
            co_return;
        }
        // A crowd that reconnects as fast as it is closed keeps the system's queue of new
        // connections full, and a client's connection waits behind all of it: so whatever is
        // queued is taken at once, a batch at a time, and a newcomer that has no place is closed
        // right here (see `take`).
        for (std::size_t taken = 0; taken < kAcceptBatch && !self->stopping_.load(); ++taken) {
            const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                self->take(fd);
                continue;
            }
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK) {
                break;
            }
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                // Short of descriptors, a peer that has not yet sent its request gives up its
                // place before anyone waits for the system.
                const bool closed = self->close_oldest_unauthenticated();
                asio::steady_timer pause(self->strand_, closed ? kCloseRetry : kAcceptRetry);
                auto [waited] = co_await pause.async_wait(kAwait);
                (void)waited;
                break;
            }
            if (error == EBADF || error == EINVAL || error == ENOTSOCK || error == EFAULT ||
                error == EOPNOTSUPP) {
                if (!self->stopping_.load()) {
                    log::error(kTransportLogTarget, "mcp: listener stopped with an error",
                               {{"error", std::generic_category().message(error)}});
                }
                co_return;
            }
            // A connection that ended while queued, or a network error the system reports for
            // it: the next one is taken.
        }
    }
}

void Listener::take(int fd) {
    // What has arrived is looked at without taking it, so that `serve` reads it as usual.
    std::array<char, kFirstRead> first{};
    const ssize_t peeked = ::recv(fd, first.data(), first.size(), MSG_PEEK | MSG_DONTWAIT);
    if (peeked == 0) {
        ::close(fd);  // ended without a request
        return;
    }
    const bool silent = peeked < 0;
    const bool partial =
        !silent &&
        std::string_view(first.data(), static_cast<std::size_t>(peeked)).find("\r\n\r\n") ==
            std::string_view::npos;
    // A newcomer with part of a head, at a full table where every waiting connection has not
    // yet had its grace, is the one that goes: closed before anything is spent on it.
    if (partial && !room_for_partial_head()) {
        ::close(fd);
        return;
    }
    tcp::socket socket(asio::make_strand(io_));
    boost::system::error_code assigned;
    socket.assign(tcp::v4(), fd, assigned);
    if (assigned) {
        ::close(fd);
        return;
    }
    auto conn = std::make_shared<Connection>(std::move(socket));
    track(conn);
    // One that arrives with its whole head takes no place: no closing to make room can take it.
    if (partial) {
        conn->partial_head.store(true);
        conn->admitted = true;
        admit_unauthenticated(conn);
    } else if (silent) {
        conn->admitted = true;
        conn->lingered = deferring() && lingered_silent(conn->fd);
        admit_unauthenticated(conn);
    }
    auto self = shared_from_this();
    asio::co_spawn(conn->stream.get_executor(), serve(self, conn),
                   [self, conn](std::exception_ptr) {
                       // A connection that fails takes only itself down; its socket closes with
                       // it.
                       self->forget(conn);
                   });
}

asio::awaitable<void> Listener::serve(std::shared_ptr<Listener> self,
                                      std::shared_ptr<Connection> conn) {
    beast::flat_buffer buffer;
    bool unread_body = false;
    while (!self->stopping_.load()) {
        bhttp::request_parser<bhttp::string_body> parser;
        parser.header_limit(kHeaderLimit);
        // A declared length over the cap is answered by the admission; the cap on what is
        // actually read is set once the head is in.
        parser.body_limit(boost::none);
        conn->state = Connection::State::Reading;
        // A new connection has its short time for the whole head of its first request. An
        // authenticated one may wait long for its next request, but once that has begun, its
        // head must follow within the head time.
        if (!conn->authenticated) {
            conn->stream.expires_after(self->options_.unauthenticated_timeout);
            if (buffer.size() == 0) {
                auto [first_ec, first_bytes] =
                    co_await conn->stream.async_read_some(buffer.prepare(kFirstRead), kAwait);
                if (first_ec) {
                    break;
                }
                buffer.commit(first_bytes);
            }
            if (!holds_whole_head(buffer)) {
                conn->partial_head.store(true);
                if (!conn->admitted) {
                    conn->admitted = true;
                    self->admit_unauthenticated(conn);
                }
            }
        } else if (buffer.size() == 0) {
            conn->stream.expires_after(self->options_.io_timeout);
            auto [first_ec, first_bytes] =
                co_await conn->stream.async_read_some(buffer.prepare(kFirstRead), kAwait);
            if (first_ec) {
                break;
            }
            buffer.commit(first_bytes);
        }
        if (conn->authenticated) {
            conn->stream.expires_after(self->options_.head_timeout);
        }
        auto [head_ec, head_bytes] =
            co_await bhttp::async_read_header(conn->stream, buffer, parser, kAwait);
        if (head_ec) {
            break;
        }
        parser.body_limit(kMaxHttpBodyBytes);
        const Request& request = parser.get();
        const unsigned version = request.version();

        HttpRequestHead head;
        head.host = header(request, "Host");
        head.origin = header(request, "Origin");
        head.authorization = header(request, "Authorization");
        if (auto length = parser.content_length()) {
            head.content_length = *length;
        }
        // The token lookup reads the database; it is short, so it runs on this worker.
        HttpAdmission admission = authenticate(*self->authorizer_, head);
        if (std::holds_alternative<McpCaller>(admission)) {
            if (!conn->authenticated) {
                conn->authenticated = true;
                self->leave_unauthenticated(conn);
            }
            conn->stream.expires_after(self->options_.io_timeout);
        }

        std::optional<Reply> reply;
        if (const auto* refusal = std::get_if<HttpRefusal>(&admission)) {
            reply = text_reply(static_cast<bhttp::status>(refusal->status), version, refusal->body);
            if (refusal->bearer_challenge) {
                reply->response.set(bhttp::field::www_authenticate, "Bearer");
            }
            // The body was not read: the connection cannot carry another request.
            reply->close = true;
        } else if (!parser.is_done()) {
            if (auto expect = header(request, "Expect");
                expect && lower_ascii(trim(*expect)) == "100-continue") {
                bhttp::response<bhttp::empty_body> go_on(bhttp::status::continue_, version);
                auto [cont_ec, cont_bytes] =
                    co_await bhttp::async_write(conn->stream, go_on, kAwait);
                if (cont_ec) {
                    break;
                }
            }
            auto [body_ec, body_bytes] =
                co_await bhttp::async_read(conn->stream, buffer, parser, kAwait);
            if (body_ec == bhttp::error::body_limit) {
                reply = text_reply(bhttp::status::payload_too_large, version,
                                   "message too large: the limit is " +
                                       std::to_string(kMaxHttpBodyBytes) + " bytes");
                reply->close = true;
            } else if (body_ec) {
                break;
            }
        }
        if (!reply) {
            try {
                reply = self->respond(request, std::get<McpCaller>(admission), conn);
            } catch (const std::exception& e) {
                log::error(kTransportLogTarget, "mcp: HTTP request failed", {{"error", e.what()}});
                reply = text_reply(bhttp::status::internal_server_error, version, "internal error");
                reply->close = true;
            }
        }

        conn->state = Connection::State::Writing;
        if (reply->stream) {
            (void)co_await stream_events(self, conn, std::move(reply->stream), version);
            break;
        }
        unread_body = !parser.is_done();
        const bool keep_alive = !reply->close && request.keep_alive();
        reply->response.keep_alive(keep_alive);
        reply->response.prepare_payload();
        conn->stream.expires_after(self->options_.io_timeout);
        auto [write_ec, written] =
            co_await bhttp::async_write(conn->stream, reply->response, kAwait);
        if (write_ec || !keep_alive) {
            break;
        }
    }
    boost::system::error_code ignored;
    conn->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    if (unread_body) {
        // Closing with unread bytes would reset the connection, and the client might lose the
        // answer it was sent; so take what it still sends, within bounds, first.
        conn->state = Connection::State::Reading;
        conn->stream.expires_after(kDrainTime);
        std::array<char, 16 * 1024> sink{};
        std::size_t drained = 0;
        while (drained < kDrainBytes && !self->stopping_.load()) {
            auto [drain_ec, n] = co_await conn->stream.async_read_some(asio::buffer(sink), kAwait);
            if (drain_ec) {
                break;
            }
            drained += n;
        }
    }
    conn->stream.close();
}

asio::awaitable<bool> Listener::stream_events(std::shared_ptr<Listener> self,
                                              std::shared_ptr<Connection> conn,
                                              std::shared_ptr<HttpSession> session,
                                              unsigned version) {
    bhttp::response<bhttp::empty_body> head(bhttp::status::ok, version);
    head.set(bhttp::field::content_type, "text/event-stream");
    head.set(bhttp::field::cache_control, "no-cache");
    head.keep_alive(false);
    head.chunked(true);
    bhttp::response_serializer<bhttp::empty_body> serializer(head);
    conn->stream.expires_after(self->options_.io_timeout);
    auto [head_ec, head_bytes] =
        co_await bhttp::async_write_header(conn->stream, serializer, kAwait);
    bool healthy = !head_ec;
    while (healthy && !self->stopping_.load() && !session->closed()) {
        conn->state = Connection::State::Streaming;
        conn->wake.expires_after(self->options_.keep_alive);
        auto [woken] = co_await conn->wake.async_wait(kAwait);
        conn->state = Connection::State::Writing;
        if (self->stopping_.load() || session->closed()) {
            break;
        }
        if (woken) {
            continue;  // woken without a reason to end: wait on
        }
        conn->stream.expires_after(self->options_.io_timeout);
        auto [comment_ec, comment_bytes] = co_await asio::async_write(
            conn->stream,
            bhttp::make_chunk(asio::buffer(kKeepAliveComment.data(), kKeepAliveComment.size())),
            kAwait);
        healthy = !comment_ec;
    }
    self->sessions_.close_stream(*session);
    if (healthy) {
        conn->stream.expires_after(self->options_.io_timeout);
        auto [last_ec, last_bytes] =
            co_await asio::async_write(conn->stream, bhttp::make_chunk_last(), kAwait);
        healthy = !last_ec;
    }
    co_return healthy;
}

Reply Listener::respond(const Request& request, const McpCaller& client,
                        const std::shared_ptr<Connection>& conn) {
    const unsigned version = request.version();
    const std::string_view target = view(request.target());
    const std::string_view path = target.substr(0, target.find('?'));
    if (path != kHttpPath && !path.starts_with(std::string(kHttpPath) + "/")) {
        return text_reply(bhttp::status::not_found, version, "not found");
    }
    if (auto requested = header(request, kVersionHeader); requested && !known_version(*requested)) {
        std::string known;
        for (std::string_view v : kProtocolVersions) {
            known += known.empty() ? "" : ", ";
            known += v;
        }
        return text_reply(
            bhttp::status::bad_request, version,
            "Bad Request: unsupported MCP-Protocol-Version (supported: " + known + ")");
    }
    switch (request.method()) {
        case bhttp::verb::post:
            return post(request, client);
        case bhttp::verb::get:
            return open_stream(request, client, conn);
        case bhttp::verb::delete_:
            return end_session(request, client);
        default: {
            Reply reply =
                text_reply(bhttp::status::method_not_allowed, version, "method not allowed");
            reply.response.set(bhttp::field::allow, "GET, POST, DELETE");
            return reply;
        }
    }
}

Reply session_required(unsigned version) {
    return text_reply(bhttp::status::bad_request, version,
                      "Bad Request: the Mcp-Session-Id header is required; start a session "
                      "with initialize");
}

Reply session_not_found(unsigned version) {
    return text_reply(bhttp::status::not_found, version,
                      "session not found: it ended or expired; start a new one with initialize");
}

Reply Listener::post(const Request& request, const McpCaller& client) {
    const unsigned version = request.version();
    if (!is_json_content(header(request, "Content-Type"))) {
        return text_reply(bhttp::status::unsupported_media_type, version,
                          "Content-Type must be application/json");
    }
    const std::optional<AnswerForm> form = answer_form(header(request, "Accept"));
    if (!form) {
        return text_reply(bhttp::status::not_acceptable, version,
                          "Accept must include application/json or text/event-stream");
    }
    const std::string& body = request.body();
    auto message = json::parse(body);
    if (!message) {
        return rpc_error_reply(bhttp::status::bad_request, version, kParseError,
                               "parse error: " + message.error().display());
    }
    const RequestContext context{client};
    std::optional<std::string> answer;
    std::string new_session;
    if (auto id = header(request, kSessionHeader)) {
        HttpSessionTable::Lease lease = sessions_.acquire(*id, client.client_id);
        if (!lease) {
            return session_not_found(version);
        }
        answer = lease->handle(body, context);
    } else {
        if (!is_initialize(*message)) {
            return session_required(version);
        }
        McpSession mcp(*handlers_->make(std::nullopt));
        answer = mcp.handle_line(body, context);
        if (mcp.initialized()) {
            auto session = sessions_.insert(client.client_id, std::move(mcp));
            if (!session) {
                if (session.error() == HttpSessionRefusal::ClientFull) {
                    return text_reply(bhttp::status::service_unavailable, version,
                                      "too many MCP sessions are open for this client; end one "
                                      "or wait until an idle one expires");
                }
                if (session.error() == HttpSessionRefusal::Full) {
                    return text_reply(bhttp::status::service_unavailable, version,
                                      "too many MCP sessions are open; end one or wait until "
                                      "an idle one expires");
                }
                return text_reply(bhttp::status::internal_server_error, version,
                                  "no session id could be drawn");
            }
            new_session = (*session)->id();
        }
    }
    Reply reply;
    if (!answer) {
        reply = body_reply(bhttp::status::accepted, version, {}, {});
    } else if (*form == AnswerForm::Json) {
        reply = body_reply(bhttp::status::ok, version, kJson, std::move(*answer));
    } else {
        reply = body_reply(bhttp::status::ok, version, kEventStream,
                           "event: message\ndata: " + *answer + "\n\n");
        reply.response.set(bhttp::field::cache_control, "no-cache");
    }
    if (!new_session.empty()) {
        reply.response.set(beast::string_view(kSessionHeader.data(), kSessionHeader.size()),
                           new_session);
    }
    return reply;
}

Reply Listener::open_stream(const Request& request, const McpCaller& client,
                            const std::shared_ptr<Connection>& conn) {
    const unsigned version = request.version();
    if (!accepts(header(request, "Accept"), kEventStream, false)) {
        return text_reply(bhttp::status::not_acceptable, version,
                          "Accept must include text/event-stream");
    }
    auto id = header(request, kSessionHeader);
    if (!id) {
        return session_required(version);
    }
    HttpSessionTable::Lease lease = sessions_.acquire(*id, client.client_id);
    if (!lease) {
        return session_not_found(version);
    }
    auto waker = [weak = std::weak_ptr<Connection>(conn)] {
        if (auto woken = weak.lock()) {
            asio::post(woken->stream.get_executor(), [woken] { woken->wake.cancel(); });
        }
    };
    if (!sessions_.open_stream(*lease.session(), std::move(waker))) {
        return text_reply(bhttp::status::conflict, version,
                          "this session already has an open event stream");
    }
    Reply reply;
    reply.stream = lease.session();
    return reply;
}

Reply Listener::end_session(const Request& request, const McpCaller& client) {
    const unsigned version = request.version();
    auto id = header(request, kSessionHeader);
    if (!id) {
        return session_required(version);
    }
    if (!sessions_.remove(*id, client.client_id)) {
        return session_not_found(version);
    }
    return body_reply(bhttp::status::ok, version, {}, {});
}

}  // namespace

std::expected<RunningHttp, std::error_code> start_http_listener(
    boost::asio::io_context& io, std::uint16_t port, std::shared_ptr<const HandlerFactory> handlers,
    std::shared_ptr<const Authorizer> authorizer, HttpListenerOptions options) {
    auto listener = std::make_shared<Listener>(io, std::move(handlers), std::move(authorizer),
                                               std::move(options));
    auto bound = listener->bind(port);
    if (!bound) {
        return std::unexpected(bound.error());
    }
    listener->start();
    RunningHttp running{"127.0.0.1:" + std::to_string(*bound), listener->signal(),
                        [weak = std::weak_ptr<Listener>(listener)](std::string_view client_id) {
                            if (auto alive = weak.lock()) {
                                alive->end_client_sessions(client_id);
                            }
                        }};
    log::warn(kTransportLogTarget,
              "mcp: HTTP compatibility listener is on — callers on this port cannot be identified",
              {{"addr", running.address}, {"path", kHttpPath}});
    return running;
}

}  // namespace corvanta_core::mcp
