#pragma once

// The error of every cloud operation and the records of the account's wrapped master keys.
// What reaches a user is `display()`: the case's prefix followed by the message.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace corvanta_core {

enum class ApiErrorKind {
    // The request could not be completed, or the status was not 2xx. "http error: ".
    Http,
    // A 2xx response body could not be read or decoded. "decode error: ".
    Decode,
    // A local storage operation failed. "storage error: ".
    Storage,
};

[[nodiscard]] corvanta_base::error::Format error_format(ApiErrorKind kind) noexcept;

// Messages never hold a bearer token, device token or refresh token.
struct ApiError : corvanta_base::error::Error<ApiErrorKind> {
    [[nodiscard]] static ApiError http(std::string message);
    [[nodiscard]] static ApiError decode(std::string message);
    [[nodiscard]] static ApiError storage(std::string message);
};

// One wrap of the master key, without its blob.
struct WrappedKeySummaryDto {
    std::string kind;
    std::int32_t version = 0;
    double created_at = 0.0;  // seconds since the epoch; 0.0 when the server's text is unreadable
    std::optional<double> last_used_at;
};

// One wrap with its bytes.
struct WrappedKeyBlobDto {
    std::string kind;
    std::int32_t version = 0;
    double created_at = 0.0;
    std::vector<std::uint8_t> blob;
};

}  // namespace corvanta_core
