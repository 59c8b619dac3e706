#pragma once

// The account's wrapped master keys on the cloud, one wrap per unlock method (`kind`). Each call
// takes the cloud's base URL and the account's bearer token; blobs are carried unchanged (base64
// on the wire). The kind is percent-encoded as one path segment.
//
//   list   GET    /account/keys          -> summaries, in the server's order
//   fetch  GET    /account/keys/<kind>   -> one wrap, blob strictly base64-decoded
//   upload PUT    /account/keys/<kind>   {"version","blob"}          (upsert)
//   claim  POST   /account/keys/claim    {"kind","version","blob"}   false on 409 (lost the race)
//   remove DELETE /account/keys/<kind>
//
// Timestamps are RFC 3339 texts read to whole seconds; an unreadable one gives 0.0.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/request.hpp"
#include "corvanta/cloud_records.hpp"

namespace corvanta_core::cloud {

[[nodiscard]] std::expected<std::vector<WrappedKeySummaryDto>, ApiError> list_wrapped_keys(
    std::string_view base_url, std::string_view auth_token,
    const HttpClient& client = *shared_http_client());

[[nodiscard]] std::expected<WrappedKeyBlobDto, ApiError> fetch_wrapped_key(
    std::string_view base_url, std::string_view auth_token, std::string_view kind,
    const HttpClient& client = *shared_http_client());

[[nodiscard]] std::expected<void, ApiError> upload_wrapped_key(
    std::string_view base_url, std::string_view auth_token, std::string_view kind,
    std::span<const std::uint8_t> blob, std::int32_t version,
    const HttpClient& client = *shared_http_client());

[[nodiscard]] std::expected<bool, ApiError> claim_wrapped_key(
    std::string_view base_url, std::string_view auth_token, std::string_view kind,
    std::span<const std::uint8_t> blob, std::int32_t version,
    const HttpClient& client = *shared_http_client());

[[nodiscard]] std::expected<void, ApiError> remove_wrapped_key(
    std::string_view base_url, std::string_view auth_token, std::string_view kind,
    const HttpClient& client = *shared_http_client());

}  // namespace corvanta_core::cloud
