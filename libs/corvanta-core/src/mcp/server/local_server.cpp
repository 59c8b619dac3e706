#include "mcp/server/local_server.hpp"

#include "base/logging.hpp"
#include "mcp/peer_check.hpp"
#include "mcp/session.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace corvanta_core::mcp {

namespace asio = boost::asio;
namespace log = corvanta_base::log;
using UnixSocket = asio::local::stream_protocol;

namespace {

std::string io_text(const boost::system::error_code& ec) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

// Failures that end once descriptors or memory are released: retried after a pause, logged once
// per run of them.
bool short_of_resources(const boost::system::error_code& ec) {
    namespace errc = boost::system::errc;
    return ec == errc::too_many_files_open || ec == errc::too_many_files_open_in_system ||
           ec == errc::no_buffer_space || ec == errc::not_enough_memory;
}

// What every connection of one server shares, read-only.
struct Shared {
    std::filesystem::path bridge_path;
    std::shared_ptr<const HandlerFactory> handlers;
    HandshakeLimits limits;
};

// One accepted connection. Every step runs on the connection's strand.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(UnixSocket::socket socket, std::shared_ptr<const Shared> shared)
        : socket_(std::move(socket)),
          timer_(socket_.get_executor()),
          shared_(std::move(shared)),
          gatherer_(shared_->limits),
          buffer_(shared_->limits.read_bytes == 0 ? 1 : shared_->limits.read_bytes) {}

    void start() {
        if (closed_) {
            return;  // the server stopped before the connection was looked at
        }
        // The peer check comes before any byte is read; nothing is ever written to a refusal.
        if (auto peer = verify_peer_is_bridge(socket_.native_handle(), shared_->bridge_path);
            !peer) {
            end_with(peer.error().display());
            return;
        }
        timer_.expires_after(shared_->limits.timeout);
        timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
            if (!ec && !self->session_ && !self->closed_) {
                self->end_with(HandshakeLineGatherer::timed_out().display());
            }
        });
        read_handshake();
    }

    // The server stopped: ends the connection quietly.
    void close() {
        if (closed_) {
            return;
        }
        closed_ = true;
        timer_.cancel();
        boost::system::error_code ignored;
        socket_.shutdown(UnixSocket::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    [[nodiscard]] const UnixSocket::socket::executor_type& executor() const { return executor_; }

  private:
    void end_with(const std::string& error) {
        if (closed_) {
            return;
        }
        log::warn(kTransportLogTarget, "mcp: connection ended with an error", {{"error", error}});
        close();
    }

    void read_handshake() {
        socket_.async_read_some(
            asio::buffer(buffer_),
            [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
                self->on_handshake_read(ec, n);
            });
    }

    void on_handshake_read(const boost::system::error_code& ec, std::size_t n) {
        if (closed_) {
            return;
        }
        if (ec == asio::error::eof) {
            end_with(HandshakeLineGatherer::closed_early().display());
            return;
        }
        if (ec) {
            end_with(HandshakeLineGatherer::io_error(ec.value()).display());
            return;
        }
        auto done = gatherer_.feed(std::string_view(buffer_.data(), n));
        if (!done) {
            read_handshake();
            return;
        }
        if (!*done) {
            end_with(done->error().display());
            return;
        }
        auto admitted = admit_handshake_line(std::move(**done));
        if (!admitted) {
            end_with(admitted.error().display());
            return;
        }
        timer_.cancel();
        auto handler = shared_->handlers->make(std::move(admitted->client));
        session_.emplace(*handler);
        lines_.feed(admitted->rest);
        answer_ready_lines();
    }

    // Answers every complete line, writes the answers, then reads on.
    void answer_ready_lines() {
        out_.clear();
        while (auto line = lines_.next()) {
            std::optional<std::string> answer = line->oversized ? McpSession::oversized_answer()
                                                                : session_->handle_line(line->text);
            if (answer) {
                out_.append(*answer).push_back('\n');
            }
        }
        if (out_.empty()) {
            read_stream();
            return;
        }
        asio::async_write(
            socket_, asio::buffer(out_),
            [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
                if (self->closed_) {
                    return;
                }
                if (ec) {
                    self->end_with(io_text(ec));
                    return;
                }
                self->read_stream();
            });
    }

    void read_stream() {
        socket_.async_read_some(
            asio::buffer(buffer_),
            [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
                if (self->closed_) {
                    return;
                }
                if (ec == asio::error::eof) {
                    self->close();  // the client closed its side: a clean end
                    return;
                }
                if (ec) {
                    self->end_with(io_text(ec));
                    return;
                }
                self->lines_.feed(std::string_view(self->buffer_.data(), n));
                self->answer_ready_lines();
            });
    }

    UnixSocket::socket socket_;
    UnixSocket::socket::executor_type executor_{socket_.get_executor()};
    asio::steady_timer timer_;
    std::shared_ptr<const Shared> shared_;
    HandshakeLineGatherer gatherer_;
    std::vector<char> buffer_;
    LineBuffer lines_;
    std::optional<McpSession> session_;
    std::string out_;
    bool closed_ = false;
};

// The accept loop and the connections it started.
class Listener : public std::enable_shared_from_this<Listener> {
  public:
    Listener(asio::io_context& io, UnixSocket::acceptor acceptor,
             std::shared_ptr<const Shared> shared, std::chrono::milliseconds retry)
        : io_(io),
          acceptor_(std::move(acceptor)),
          pause_(acceptor_.get_executor()),
          shared_(std::move(shared)),
          retry_(retry) {}

    void accept() {
        acceptor_.async_accept(asio::make_strand(io_),
                               [self = shared_from_this()](const boost::system::error_code& ec,
                                                           UnixSocket::socket socket) {
                                   self->on_accept(ec, std::move(socket));
                               });
    }

    // From any thread: closes the listener and every connection, each on its own strand.
    void stop() {
        asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
            self->stopped_ = true;
            boost::system::error_code ignored;
            self->acceptor_.close(ignored);
            self->pause_.cancel();
            std::vector<std::weak_ptr<Connection>> connections;
            {
                std::lock_guard lock(self->mu_);
                connections.swap(self->connections_);
            }
            for (const auto& weak : connections) {
                if (auto connection = weak.lock()) {
                    asio::post(connection->executor(), [connection] { connection->close(); });
                }
            }
        });
    }

  private:
    void on_accept(const boost::system::error_code& ec, UnixSocket::socket socket) {
        if (stopped_ || ec == asio::error::operation_aborted) {
            return;
        }
        if (ec) {
            const bool shortage = short_of_resources(ec);
            if (!shortage || !short_of_resources_) {
                log::warn(kTransportLogTarget, "mcp: socket accept failed",
                          {{"error", io_text(ec)}});
            }
            short_of_resources_ = shortage;
            if (!shortage) {
                accept();
                return;
            }
            pause_.expires_after(retry_);
            pause_.async_wait([self = shared_from_this()](const boost::system::error_code& waited) {
                if (!self->stopped_ && waited != asio::error::operation_aborted) {
                    self->accept();
                }
            });
            return;
        }
        short_of_resources_ = false;
        auto connection = std::make_shared<Connection>(std::move(socket), shared_);
        {
            std::lock_guard lock(mu_);
            std::erase_if(connections_, [](const auto& weak) { return weak.expired(); });
            connections_.push_back(connection);
        }
        asio::post(connection->executor(), [connection] { connection->start(); });
        accept();
    }

    asio::io_context& io_;
    UnixSocket::acceptor acceptor_;
    asio::steady_timer pause_;
    std::shared_ptr<const Shared> shared_;
    const std::chrono::milliseconds retry_;
    // Only touched on the acceptor's strand.
    bool stopped_ = false;
    // The last accept failed for want of descriptors or memory (and that was logged).
    bool short_of_resources_ = false;
    std::mutex mu_;
    std::vector<std::weak_ptr<Connection>> connections_;
};

std::expected<UnixSocket::acceptor, std::string> bind_listener(asio::io_context& io,
                                                               const std::filesystem::path& path) {
    UnixSocket::acceptor acceptor(asio::make_strand(io));
    boost::system::error_code ec;
    UnixSocket::endpoint endpoint;
    try {
        endpoint = UnixSocket::endpoint(path.string());
    } catch (const boost::system::system_error& e) {
        return std::unexpected("could not listen at " + path.string() + ": " + io_text(e.code()));
    }
    if (acceptor.open(endpoint.protocol(), ec); !ec) {
        if (acceptor.bind(endpoint, ec); !ec) {
            acceptor.listen(asio::socket_base::max_listen_connections, ec);
        }
    }
    if (ec) {
        return std::unexpected("could not listen at " + path.string() + ": " + io_text(ec));
    }
    return acceptor;
}

}  // namespace

std::string http_endpoint_text(std::string_view bound_address) {
    return "http://" + std::string(bound_address) + "/mcp";
}

std::expected<StartedServer, std::string> start_local_server(asio::io_context& io,
                                                             const LocalServerConfig& config,
                                                             const HttpStarter& http) {
    auto claim = prepare_socket_path(config.socket_path, config.folder_policy);
    if (!claim) {
        return std::unexpected(claim.error().display());
    }
    auto acceptor = bind_listener(io, config.socket_path);
    if (!acceptor) {
        return std::unexpected(acceptor.error());
    }
    if (auto owned = (*claim)->adopt_bound_socket(); !owned) {
        boost::system::error_code ignored;
        acceptor->close(ignored);
        (*claim)->remove_socket();
        return std::unexpected(owned.error().display());
    }

    auto shared = std::make_shared<const Shared>(
        Shared{config.bridge_path, config.handlers, config.handshake});
    auto listener = std::make_shared<Listener>(io, std::move(*acceptor), std::move(shared),
                                               config.accept_retry);
    RunningSocket socket{config.socket_path, CancellationSignal(), *claim};
    // The signal reaches the loop through a weak reference: once the runtime has dropped the
    // loop's handlers there is nothing left to stop.
    socket.signal.on_cancel([weak = std::weak_ptr<Listener>(listener)] {
        if (auto alive = weak.lock()) {
            alive->stop();
        }
    });
    listener->accept();
    listener.reset();
    log::info(kTransportLogTarget, "mcp: local socket listening",
              {{"path", config.socket_path.string()}});

    StartedServer started;
    std::optional<RunningHttp> running_http;
    if (config.http_port) {
        auto bound = http ? http(io, *config.http_port, config.handlers)
                          : std::unexpected(std::string("HTTP compatibility is not available"));
        if (!bound) {
            socket.shutdown();
            return std::unexpected(bound.error());
        }
        started.http_url = http_endpoint_text(bound->address);
        running_http = std::move(*bound);
    }
    started.server = std::make_unique<McpServer>(std::move(socket), std::move(running_http));
    return started;
}

}  // namespace corvanta_core::mcp
