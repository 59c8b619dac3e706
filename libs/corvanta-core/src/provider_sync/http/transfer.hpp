#pragma once

// One HTTP exchange over libcurl, for this folder's clients only (the libcurl header stays in
// transfer.cpp). Each thread keeps one easy handle, reset before every exchange, so connections
// are reused per thread and never shared between threads.
//
// Failure texts are libcurl's fixed descriptions of the failure ("Couldn't connect to server",
// "Timeout was reached"): they name no address, header or token.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta_core::provider_http::detail {

// Responses above this many bytes are abandoned (an attachment of 100 MiB in base64 fits).
inline constexpr std::size_t kMaxResponseBytes = 256U * 1024U * 1024U;

struct Exchange {
    std::string method;  // a valid method token
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // checked by the caller
    std::optional<std::string> body;
    std::chrono::seconds timeout{30};
    std::optional<std::chrono::seconds> connect_timeout = std::chrono::seconds(10);
    // Schemes allowed for the request ("https", or "http,https" for a loopback test server).
    std::string protocols = "https";
    // Ignore every proxy setting, the environment's included.
    bool no_proxy = false;
    // "host:port:address[,address...]" entries: the only addresses the host may be reached at.
    std::vector<std::string> pinned;
    // Read and keep the body (false: the body is discarded as it arrives).
    bool keep_body = true;
    // The request must not reach the server twice (a mail send, any write): it goes out on a
    // new connection. On a reused connection that dies before any answer libcurl sends the
    // request again on a fresh one without telling the caller, although the server may have
    // read and acted on it.
    bool fresh_connection = false;
    // A longer body abandons the exchange as BodyTooLarge while it arrives; one announced
    // longer (Content-Length) is refused before any of it is read.
    std::size_t max_body_bytes = kMaxResponseBytes;
};

struct Reply {
    long status = 0;
    std::string body;
    std::optional<std::string> retry_after;  // the last response's Retry-After header
};

enum class TransferFailure {
    Transport,     // libcurl could not complete the exchange
    BodyTooLarge,  // more than the exchange's max_body_bytes
    NoHandle,      // libcurl could not be set up on this thread
};

struct TransferError {
    TransferFailure failure = TransferFailure::Transport;
    std::string text;
};

[[nodiscard]] std::expected<Reply, TransferError> perform(const Exchange& exchange);

// Whether libcurl can be set up on this thread (its easy handle exists); the error text when not.
[[nodiscard]] std::expected<void, std::string> ensure_handle();

// True when the text holds CR, LF or NUL (never allowed in a header).
[[nodiscard]] bool has_header_breaking_byte(std::string_view text) noexcept;

}  // namespace corvanta_core::provider_http::detail
