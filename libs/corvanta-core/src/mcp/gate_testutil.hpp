#pragma once

// Test support for the gate and the request handler: a switchable session, an approval
// observer that keeps what it is told, a fixed clock and client rows.

#include "mcp/gate.hpp"
#include "store/mcp/mcp_client.hpp"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace corvanta_core::mcp::testutil {

class SwitchableSession final : public SessionGate {
  public:
    bool is_active() override { return active.load(); }
    std::atomic<bool> active{true};
};

class RecordingApprovals final : public ApprovalObserver {
  public:
    void approval_requested(const store::McpClient& client) override {
        std::lock_guard lock(mu);
        requested.push_back(client);
    }
    std::vector<store::McpClient> seen() const {
        std::lock_guard lock(mu);
        return requested;
    }

  private:
    mutable std::mutex mu;
    std::vector<store::McpClient> requested;
};

class FixedClock final : public corvanta_base::clock::Clock {
  public:
    explicit FixedClock(double t) : t_(t) {}
    double now() const override { return t_; }
    double monotonic() const override { return t_; }

  private:
    double t_;
};

inline constexpr double kNow = 1'780'000'000.123456;
inline constexpr double kNowMillis = 1'780'000'000.123;

// A program as peer identification reports it.
[[nodiscard]] PeerIdentity agent_peer(std::string identifier = "linux:/usr/bin/agent",
                                      std::string display_name = "Agent");

// A socket client row for `peer` with the given status and scopes.
[[nodiscard]] store::McpClient socket_row(const PeerIdentity& peer, std::string status,
                                          std::vector<std::string> scopes);

// An HTTP client row for `token` (stored by hash only).
[[nodiscard]] store::McpClient http_row(std::string id, std::string_view token, std::string status,
                                        std::vector<std::string> scopes);

}  // namespace corvanta_core::mcp::testutil
