#include "provider_sync/http/clients.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include "provider_config/capability_config.hpp"
#include "provider_sync/http/transfer.hpp"

namespace corvanta_core::provider_http {

namespace {

constexpr std::string_view kBuildPrefix = "build http client: ";
constexpr std::uint64_t kMaxUnsubscribeTimeoutSecs = 3600;

bool is_header_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b > 0x20 && b < 0x7F && c != ':';
    });
}

// Why a client for these inputs cannot be built; none when it can.
std::optional<std::string> build_problem(const std::string& base_url,
                                         const std::map<std::string, std::string>& headers,
                                         const ProviderCredentials& credentials,
                                         const HttpClientOptions& options) {
    if (!provider_config::is_acceptable_base_url(base_url, options.allow_loopback_http)) {
        return "base URL is not an acceptable https address";
    }
    for (const auto& [name, value] : headers) {
        if (!is_header_name(name) || detail::has_header_breaking_byte(value)) {
            return "a configured header is not a valid header";
        }
    }
    if (detail::has_header_breaking_byte(credentials.access_token) ||
        credentials.token_type.empty() || !is_header_name(credentials.token_type)) {
        return "the credentials cannot form an authorization header";
    }
    if (auto handle = detail::ensure_handle(); !handle) {
        return handle.error();
    }
    return std::nullopt;
}

struct UrlHandle {
    CURLU* url = curl_url();
    UrlHandle() = default;
    UrlHandle(const UrlHandle&) = delete;
    UrlHandle& operator=(const UrlHandle&) = delete;
    ~UrlHandle() { curl_url_cleanup(url); }

    // The part's text, or none when absent (any error counts as absent).
    std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const {
        char* text = nullptr;
        if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) {
            return std::nullopt;
        }
        std::string out(text);
        curl_free(text);
        return out;
    }
};

std::optional<std::array<std::uint8_t, 4>> parse_v4(std::string_view ip) {
    const std::string text(ip);
    in_addr addr{};
    if (inet_pton(AF_INET, text.c_str(), &addr) != 1) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &addr, 4);
    return bytes;
}

std::optional<std::array<std::uint8_t, 16>> parse_v6(std::string_view ip) {
    const std::string text(ip);
    in6_addr addr{};
    if (inet_pton(AF_INET6, text.c_str(), &addr) != 1) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &addr, 16);
    return bytes;
}

bool is_public_v4(const std::array<std::uint8_t, 4>& a) {
    const std::uint32_t v = (static_cast<std::uint32_t>(a[0]) << 24) |
                            (static_cast<std::uint32_t>(a[1]) << 16) |
                            (static_cast<std::uint32_t>(a[2]) << 8) | a[3];
    struct Range {
        std::uint32_t base;
        int bits;
    };
    static constexpr std::array<Range, 14> kRanges = {{
        {0x00000000, 8},   // 0.0.0.0/8
        {0x0A000000, 8},   // 10.0.0.0/8
        {0x64400000, 10},  // 100.64.0.0/10
        {0x7F000000, 8},   // 127.0.0.0/8
        {0xA9FE0000, 16},  // 169.254.0.0/16
        {0xAC100000, 12},  // 172.16.0.0/12
        {0xC0000000, 24},  // 192.0.0.0/24
        {0xC0000200, 24},  // 192.0.2.0/24
        {0xC0586300, 24},  // 192.88.99.0/24
        {0xC0A80000, 16},  // 192.168.0.0/16
        {0xC6120000, 15},  // 198.18.0.0/15
        {0xC6336400, 24},  // 198.51.100.0/24
        {0xCB007100, 24},  // 203.0.113.0/24
        {0xE0000000, 3},   // 224.0.0.0/3
    }};
    return std::none_of(kRanges.begin(), kRanges.end(), [v](const Range& r) {
        const std::uint32_t mask = 0xFFFFFFFFU << (32 - r.bits);
        return (v & mask) == r.base;
    });
}

bool is_public_v6(const std::array<std::uint8_t, 16>& a) {
    // IPv4-mapped (::ffff:0:0/96): the embedded IPv4 address decides.
    const bool mapped =
        std::all_of(a.begin(), a.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
        a[10] == 0xFF && a[11] == 0xFF;
    if (mapped) {
        return is_public_v4({a[12], a[13], a[14], a[15]});
    }
    if ((a[0] & 0xE0) != 0x20) {  // outside 2000::/3
        return false;
    }
    const unsigned w0 = (static_cast<unsigned>(a[0]) << 8) | a[1];
    const unsigned w1 = (static_cast<unsigned>(a[2]) << 8) | a[3];
    const unsigned w2 = (static_cast<unsigned>(a[4]) << 8) | a[5];
    if (w0 == 0x2002) {  // 2002::/16
        return false;
    }
    if (w0 == 0x2001) {
        if (w1 == 0x0000 || w1 == 0x0db8) {  // 2001::/32, 2001:db8::/32
            return false;
        }
        if (w1 == 0x0002 && w2 == 0x0000) {  // 2001:2::/48
            return false;
        }
        if ((w1 & 0xFFF0) == 0x0010 || (w1 & 0xFFF0) == 0x0020) {  // 2001:10::/28, 2001:20::/28
            return false;
        }
    }
    return true;
}

bool is_loopback(std::string_view ip) {
    if (auto v4 = parse_v4(ip)) {
        return (*v4)[0] == 127;
    }
    if (auto v6 = parse_v6(ip)) {
        std::array<std::uint8_t, 16> one{};
        one[15] = 1;
        return *v6 == one;
    }
    return false;
}

}  // namespace

std::shared_ptr<ProviderRequests> build_http_client(std::string base_url,
                                                    std::map<std::string, std::string> headers,
                                                    ProviderCredentials credentials,
                                                    HttpClientOptions options) {
    if (auto problem = build_problem(base_url, headers, credentials, options)) {
        return std::make_shared<FailingProviderClient>(std::string(kBuildPrefix) + *problem);
    }
    return std::make_shared<ProviderHttpClient>(std::move(base_url), std::move(headers),
                                                std::move(credentials), std::move(options));
}

std::expected<std::shared_ptr<ProviderHttpClient>, ProviderError> build_bearer_client(
    std::string base_url, std::map<std::string, std::string> headers, std::string access_token,
    HttpClientOptions options) {
    ProviderCredentials credentials{std::move(access_token), "Bearer"};
    if (auto problem = build_problem(base_url, headers, credentials, options)) {
        ProviderError e;
        e.kind = ProviderErrorKind::Other;
        e.message = std::string(kBuildPrefix) + *problem;
        return std::unexpected(std::move(e));
    }
    return std::make_shared<ProviderHttpClient>(std::move(base_url), std::move(headers),
                                                std::move(credentials), std::move(options));
}

bool is_public_address(std::string_view ip) {
    if (auto v4 = parse_v4(ip)) {
        return is_public_v4(*v4);
    }
    if (auto v6 = parse_v6(ip)) {
        return is_public_v6(*v6);
    }
    return false;
}

std::expected<std::vector<ResolvedAddress>, std::string> resolve_host_addresses(
    const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        return std::unexpected(std::string(gai_strerror(rc)));
    }
    std::vector<ResolvedAddress> out;
    for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
        std::array<char, INET6_ADDRSTRLEN> text{};
        if (ai->ai_family == AF_INET) {
            const auto* sa = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
            if (inet_ntop(AF_INET, &sa->sin_addr, text.data(), text.size()) != nullptr) {
                out.push_back({text.data(), port, false});
            }
        } else if (ai->ai_family == AF_INET6) {
            const auto* sa = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
            if (inet_ntop(AF_INET6, &sa->sin6_addr, text.data(), text.size()) != nullptr) {
                out.push_back({text.data(), port, true});
            }
        }
    }
    freeaddrinfo(found);
    return out;
}

UnsubscribeSender::UnsubscribeSender(Resolver resolver, UnsubscribeTargetRules rules)
    : resolver_(std::move(resolver)), rules_(rules) {}

UnsubscribeOutcome UnsubscribeSender::send(const UnsubscribeRequest& request) const {
    UrlHandle url;
    if (url.url == nullptr) {
        return UnsubscribeFailed{"build unsubscribe client: out of memory"};
    }
    if (const CURLUcode rc = curl_url_set(url.url, CURLUPART_URL, request.url.c_str(), 0);
        rc != CURLUE_OK) {
        return UnsubscribeRejected{std::string("invalid URL: ") + curl_url_strerror(rc)};
    }
    const std::optional<std::string> scheme = url.part(CURLUPART_SCHEME);
    const bool scheme_ok = scheme == "https" || (rules_.allow_loopback_http_ && scheme == "http");
    const std::optional<std::string> user = url.part(CURLUPART_USER);
    const std::optional<std::string> password = url.part(CURLUPART_PASSWORD);
    if (!scheme_ok || (user && !user->empty()) || password) {
        return UnsubscribeRejected{"URL must use HTTPS and contain no credentials"};
    }
    std::optional<std::string> host = url.part(CURLUPART_HOST);
    if (!host || host->empty()) {
        return UnsubscribeRejected{"URL has no host"};
    }
    const std::optional<std::string> port_text = url.part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!port_text) {
        return UnsubscribeRejected{"URL has no known port"};
    }
    const auto port = static_cast<std::uint16_t>(std::stoul(*port_text));
    std::string lookup_host = *host;
    if (lookup_host.size() > 2 && lookup_host.front() == '[' && lookup_host.back() == ']') {
        lookup_host = lookup_host.substr(1, lookup_host.size() - 2);
    }

    auto addresses = resolver_(lookup_host, port);
    if (!addresses) {
        return UnsubscribeFailed{addresses.error()};
    }
    if (addresses->empty()) {
        return UnsubscribeFailed{"DNS returned no addresses"};
    }
    std::string pinned = *host + ":" + std::to_string(port) + ":";
    for (std::size_t i = 0; i < addresses->size(); ++i) {
        const ResolvedAddress& a = (*addresses)[i];
        const bool allowed =
            is_public_address(a.ip) || (rules_.allow_loopback_http_ && is_loopback(a.ip));
        if (!allowed) {
            return UnsubscribeRejected{"host resolves to non-public address " + a.ip};
        }
        if (i > 0) {
            pinned += ',';
        }
        pinned += a.ipv6 || a.ip.find(':') != std::string::npos ? "[" + a.ip + "]" : a.ip;
    }

    if (detail::has_header_breaking_byte(request.content_type) ||
        detail::has_header_breaking_byte(request.user_agent)) {
        return UnsubscribeFailed{"build unsubscribe client: a header value holds a line break"};
    }
    const std::optional<std::string> target = url.part(CURLUPART_URL);
    if (!target) {
        return UnsubscribeFailed{"build unsubscribe client: the URL cannot be written back"};
    }
    detail::Exchange exchange;
    exchange.method = "POST";
    exchange.url = *target;
    exchange.headers = {{"Content-Type", request.content_type}, {"User-Agent", request.user_agent}};
    exchange.body = request.body;
    exchange.timeout = std::chrono::seconds(
        std::clamp<std::uint64_t>(request.timeout_secs, 1, kMaxUnsubscribeTimeoutSecs));
    exchange.connect_timeout = std::nullopt;
    exchange.protocols = rules_.allow_loopback_http_ ? "http,https" : "https";
    exchange.no_proxy = true;
    exchange.pinned = {std::move(pinned)};
    exchange.keep_body = false;
    auto reply = detail::perform(exchange);
    if (!reply) {
        if (reply.error().failure == detail::TransferFailure::NoHandle) {
            return UnsubscribeFailed{"build unsubscribe client: " + reply.error().text};
        }
        return UnsubscribeFailed{reply.error().text};
    }
    return UnsubscribeSent{static_cast<std::uint16_t>(std::clamp(reply->status, 0L, 65535L))};
}

UnsubscribeOutcome build_unsubscribe_client(const UnsubscribeRequest& request) {
    return UnsubscribeSender().send(request);
}

}  // namespace corvanta_core::provider_http
