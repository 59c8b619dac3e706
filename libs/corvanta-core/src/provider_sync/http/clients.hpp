#pragma once

// The outbound HTTP clients of provider sync.
//
// Provider API clients (`build_http_client`, `build_bearer_client`) talk to configured provider
// endpoints with the connection's credentials: 30 s per request, 10 s to connect, no redirects.
//
// One-click unsubscribe requests (RFC 8058) go to an address a stranger chose (a received
// message's header). `UnsubscribeSender` therefore accepts only https without credentials,
// resolves the host itself, refuses it when any address it resolves to is not public, and sends
// the POST pinned to exactly the vetted addresses, with no proxy and no redirect. Its tests
// reach a local server only through the allowance of the test support library (a constructor
// argument no production code can build).

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "provider_sync/http/http_client.hpp"
#include "provider_sync/http/provider_requests.hpp"

namespace corvanta_core::provider_http {

// A provider API client for the connection, or, when one cannot be built (a base URL that is not
// an acceptable https address, a header or credential text holding CR, LF or NUL, libcurl not
// available), a `FailingProviderClient` whose requests fail with "build http client: " and the
// reason. Never fails itself.
[[nodiscard]] std::shared_ptr<ProviderRequests> build_http_client(
    std::string base_url, std::map<std::string, std::string> headers,
    ProviderCredentials credentials, HttpClientOptions options = {});

// The same client from a bare access token (token type "Bearer"); fails as `Other` with
// "build http client: " and the reason instead of handing out a failing client.
[[nodiscard]] std::expected<std::shared_ptr<ProviderHttpClient>, ProviderError> build_bearer_client(
    std::string base_url, std::map<std::string, std::string> headers, std::string access_token,
    HttpClientOptions options = {});

// ---- One-click unsubscribe -------------------------------------------------------------------

struct UnsubscribeRequest {
    std::string url;
    std::string content_type;
    std::string body;
    std::string user_agent;
    std::uint64_t timeout_secs = 15;
};

struct UnsubscribeRejected {
    std::string message;  // the target is unacceptable: retrying cannot help
};
struct UnsubscribeFailed {
    std::string message;  // resolution, set-up or sending failed: retrying may help
};
struct UnsubscribeSent {
    std::uint16_t status = 0;  // whatever the response's status was; its body is not read
};
using UnsubscribeOutcome = std::variant<UnsubscribeRejected, UnsubscribeFailed, UnsubscribeSent>;

// One resolved address: the IP in its standard text form ("10.0.0.1", "2a00::1") and the port.
struct ResolvedAddress {
    std::string ip;
    std::uint16_t port = 0;
    bool ipv6 = false;
};

using Resolver = std::function<std::expected<std::vector<ResolvedAddress>, std::string>(
    const std::string& host, std::uint16_t port)>;

// One lookup through the system resolver (getaddrinfo); an IP literal resolves to itself.
[[nodiscard]] std::expected<std::vector<ResolvedAddress>, std::string> resolve_host_addresses(
    const std::string& host, std::uint16_t port);

// False for the special-purpose ranges a stranger's address must not reach: IPv4 0/8, 10/8,
// 100.64/10, 127/8, 169.254/16, 172.16/12, 192.0.0/24, 192.0.2/24, 192.88.99/24, 192.168/16,
// 198.18/15, 198.51.100/24, 203.0.113/24, 224/3; IPv6 outside 2000::/3 and, inside it,
// 2001::/32, 2001:2::/48, 2001:10::/28, 2001:20::/28, 2001:db8::/32, 2002::/16; an IPv4-mapped
// IPv6 address is judged by its IPv4 address. Text that is no IP address is not public.
[[nodiscard]] bool is_public_address(std::string_view ip);

// What the sender accepts besides vetted public https targets. Only the test support library
// can build a rule set other than the default (the strict one).
class UnsubscribeTargetRules {
  public:
    UnsubscribeTargetRules() = default;

  private:
    friend class UnsubscribeSender;
    friend struct UnsubscribeTestAccess;
    bool allow_loopback_http_ = false;
};

class UnsubscribeSender {
  public:
    explicit UnsubscribeSender(Resolver resolver = resolve_host_addresses,
                               UnsubscribeTargetRules rules = {});

    // Validates the target, resolves and vets it, then sends the POST. Blocks for up to
    // `timeout_secs` plus the resolver's own wait. Never throws on outside input.
    [[nodiscard]] UnsubscribeOutcome send(const UnsubscribeRequest& request) const;

  private:
    Resolver resolver_;
    UnsubscribeTargetRules rules_;
};

// `UnsubscribeSender().send(request)`.
[[nodiscard]] UnsubscribeOutcome build_unsubscribe_client(const UnsubscribeRequest& request);

}  // namespace corvanta_core::provider_http
