#include "mcp/server/runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <pthread.h>

#include <array>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace corvanta_core::mcp {

namespace asio = boost::asio;

struct ServerRuntime::State {
    asio::io_context io{kWorkerThreads};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{
        asio::make_work_guard(io)};
    std::vector<std::thread> threads;
    std::array<std::thread::id, kWorkerThreads> ids{};
    bool joined = false;

    ~State() {
        // Reached on a worker only when the runtime was dropped by a worker before any other
        // thread joined: that worker cannot join itself and ends right after this.
        for (auto& thread : threads) {
            if (!thread.joinable()) {
                continue;
            }
            if (thread.get_id() == std::this_thread::get_id()) {
                thread.detach();
            } else {
                thread.join();
            }
        }
    }
};

std::expected<std::unique_ptr<ServerRuntime>, std::string> ServerRuntime::create() {
    auto state = std::make_shared<State>();
    std::unique_ptr<ServerRuntime> runtime(new ServerRuntime(state));
    try {
        for (int i = 0; i < kWorkerThreads; ++i) {
            // Each worker keeps the state alive until its run has returned.
            state->threads.emplace_back([keep = state]() mutable {
                ::pthread_setname_np(::pthread_self(), std::string(kWorkerThreadName).c_str());
                keep->io.run();
                keep.reset();
            });
            state->ids[static_cast<std::size_t>(i)] = state->threads.back().get_id();
        }
    } catch (const std::system_error& e) {
        runtime->shutdown();
        return std::unexpected(std::string(e.code().message()) + " (os error " +
                               std::to_string(e.code().value()) + ")");
    }
    return runtime;
}

ServerRuntime::~ServerRuntime() {
    shutdown();
}

asio::io_context& ServerRuntime::io() noexcept {
    return state_->io;
}

bool ServerRuntime::on_worker_thread() const noexcept {
    const auto self = std::this_thread::get_id();
    for (const auto& id : state_->ids) {
        if (id == self) {
            return true;
        }
    }
    return false;
}

void ServerRuntime::shutdown() {
    if (!state_ || state_->joined) {
        return;
    }
    state_->work.reset();
    state_->io.stop();
    if (on_worker_thread()) {
        return;
    }
    for (auto& thread : state_->threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    state_->joined = true;
}

bool ServerRuntime::joined() const noexcept {
    return state_->joined;
}

}  // namespace corvanta_core::mcp
