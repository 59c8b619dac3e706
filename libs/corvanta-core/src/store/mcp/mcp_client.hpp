#pragma once

// The MCP server's clients on this device (`mcp_client`): every AI client the server has met,
// pending or approved, over the Unix socket or loopback HTTP, with its identity and granted
// scopes. HTTP clients are known by the SHA-256 of their bearer token only; the token itself is
// never stored. No observers.

#include "corvanta/mcp_records.hpp"
#include "db/database.hpp"

#include <fmt/format.h>

#include <expected>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

// Random bytes in a minted bearer token (256 bits).
inline constexpr std::size_t kTokenBytes = 32;

struct McpTransport {
    enum class Kind { Socket, Http };
    Kind kind = Kind::Socket;

    // Socket only for exactly "socket"; anything else is http.
    [[nodiscard]] static McpTransport parse(std::string_view text) noexcept;
    friend bool operator==(const McpTransport&, const McpTransport&) = default;
};

struct McpClientStatus {
    enum class Kind { Pending, Approved };
    Kind kind = Kind::Pending;

    // Approved only for exactly "approved"; anything else is pending.
    [[nodiscard]] static McpClientStatus parse(std::string_view text) noexcept;
    friend bool operator==(const McpClientStatus&, const McpClientStatus&) = default;
};

using corvanta_core::McpClient;

// A freshly minted bearer token. Its text is handed to the user once and never stored or
// printed: streaming or formatting it gives "<redacted>".
class BearerToken {
  public:
    explicit BearerToken(std::string secret) : secret_(std::move(secret)) {}
    [[nodiscard]] const std::string& reveal() const noexcept { return secret_; }
    friend std::ostream& operator<<(std::ostream& out, const BearerToken&) {
        return out << "<redacted>";
    }

  private:
    std::string secret_;
};

// SHA-256 of the token's UTF-8 bytes as 64 lower-case hex digits.
[[nodiscard]] std::string hash_token(std::string_view token);

class McpClientRepository {
  public:
    explicit McpClientRepository(std::shared_ptr<Database> database)
        : database_(std::move(database)) {}

    // Newest created_at first.
    [[nodiscard]] DatabaseResult<std::vector<McpClient>> list() const;
    // A clash on identity or token hash fails with SQLite's error.
    [[nodiscard]] DatabaseResult<> insert(const McpClient& client) const;
    [[nodiscard]] DatabaseResult<std::optional<McpClient>> find_by_identity(
        std::string_view identity) const;
    [[nodiscard]] DatabaseResult<std::optional<McpClient>> find_by_token_hash(
        std::string_view token_hash) const;
    // A pending socket client; false when the identity is already known (in any status).
    [[nodiscard]] DatabaseResult<bool> register_pending(std::string_view id,
                                                        std::string_view display_name,
                                                        std::string_view identity,
                                                        std::string_view identity_confidence,
                                                        std::string_view identity_detail,
                                                        double created_at) const;
    // Approves a pending client with its scopes; false when the row is gone or not pending.
    [[nodiscard]] DatabaseResult<bool> approve(std::string_view id,
                                               const std::vector<std::string>& scopes) const;
    // Any status; false when no row changed.
    [[nodiscard]] DatabaseResult<bool> set_scopes(std::string_view id,
                                                  const std::vector<std::string>& scopes) const;
    [[nodiscard]] DatabaseResult<> touch_last_used(std::string_view id, double at) const;
    // Revoke or deny; false when there was no row.
    [[nodiscard]] DatabaseResult<bool> remove(std::string_view id) const;

  private:
    std::shared_ptr<Database> database_;
};

}  // namespace corvanta_core::store

template <>
struct fmt::formatter<corvanta_core::store::BearerToken> : fmt::formatter<std::string_view> {
    template <class FormatContext>
    auto format(const corvanta_core::store::BearerToken&, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format("<redacted>", ctx);
    }
};
