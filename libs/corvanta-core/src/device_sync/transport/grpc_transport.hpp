#pragma once

// The device-sync stream over gRPC: one bidirectional streaming call per connection attempt on
// a fresh channel, frames carried as their protocol-buffers bytes (device_sync/wire.hpp).
//
// Nothing of gRPC shows here; only this area compiles against it.

#include "device_sync/sync_transport.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::device_sync::transport {

// The streaming method the relay serves.
inline constexpr std::string_view kSyncMethodPath = "/corvanta.SyncService/Sync";
// Metadata keys of the call.
inline constexpr std::string_view kAuthorizationHeader = "authorization";
inline constexpr std::string_view kDeviceHeader = "x-corvanta-device";
// Largest frame either direction carries.
inline constexpr int kMaxMessageBytes = 4'194'304;

// Where a relay endpoint points.
struct Endpoint {
    bool tls = false;
    // "host:port" ("[v6]:port" for an IPv6 literal), as the channel takes it.
    std::string target;

    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// Reads "https://host[:port][/]" or "http://host[:port][/]" (scheme in any case; default ports
// 443 and 80). Plain text is allowed only to a loopback host ("localhost", 127.0.0.0/8, ::1),
// since the bearer token would travel in clear. Anything else fails with `Connect`.
[[nodiscard]] std::expected<Endpoint, ConnectError> parse_endpoint(std::string_view url);

// Whether `value` can travel as a header value: every byte printable ASCII (0x20 to 0x7E).
[[nodiscard]] bool header_value_allowed(std::string_view value) noexcept;

class GrpcSyncTransport final : public SyncTransport {
  public:
    // `root_certificates_pem`: the certificate authorities trusted for TLS; empty means the
    // standard public ones.
    GrpcSyncTransport(std::string endpoint, std::optional<std::string> device_token,
                      std::string root_certificates_pem = {});

    // Checks the endpoint, connects a fresh channel (keep-alive pings every 30 s, also without
    // a call; 4 MiB message limits both ways), checks the header values (`Unauthenticated`
    // before any call when `auth_token` cannot be a header; a device token that cannot is left
    // out), opens the call and waits for the relay's answer: status PermissionDenied or
    // Unauthenticated gives `Unauthenticated`, another error status `Stream`. A stop request
    // ends the wait for the connection (`Connect`) or for the answer (`Stream`, cancelled).
    [[nodiscard]] std::expected<SyncStream, ConnectError> connect(
        std::string_view auth_token, std::stop_token stop = {}) override;

  private:
    std::string endpoint_;
    std::optional<std::string> device_token_;
    std::string root_certificates_pem_;
};

}  // namespace corvanta_core::device_sync::transport
