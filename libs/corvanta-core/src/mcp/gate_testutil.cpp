/*
 * Builds peers and client rows from a few arguments and fixed values for the rest, so that tests
 * can compare results exactly. A row from socket_row mirrors the peer it is given, while one from
 * http_row is tied to the hash of its token.
 */
#include "mcp/gate_testutil.hpp"

namespace corvanta_core::mcp::testutil {

PeerIdentity agent_peer(std::string identifier, std::string display_name) {
    return PeerIdentity{std::move(display_name), std::move(identifier),
                        IdentityConfidence::Unsigned, "Executable at /usr/bin/agent"};
}

store::McpClient socket_row(const PeerIdentity& peer, std::string status,
                            std::vector<std::string> scopes) {
    store::McpClient row;
    row.id = "client-" + peer.identifier;
    // The suffix makes the row's name differ from the peer's, so a test can tell which of the two
    // a result came from.
    row.display_name = peer.display_name + " (row)";
    row.identity = peer.identifier;
    row.identity_confidence = std::string(confidence_word(peer.confidence));
    row.identity_detail = peer.detail;
    row.transport = "socket";
    row.status = std::move(status);
    row.scopes = std::move(scopes);
    row.created_at = 1'700'000'000;
    return row;
}

store::McpClient http_row(std::string id, std::string_view token, std::string status,
                          std::vector<std::string> scopes) {
    store::McpClient row;
    row.id = std::move(id);
    // Reads row.id because id has already been moved from.
    row.display_name = "Script " + row.id;
    row.identity_confidence = "unknown";
    row.identity_detail = "Connected over HTTP — Corvanta cannot verify who is calling.";
    row.transport = "http";
    row.status = std::move(status);
    row.token_hash = store::hash_token(token);
    row.scopes = std::move(scopes);
    row.created_at = 1'700'000'000;
    return row;
}

}  // namespace corvanta_core::mcp::testutil
