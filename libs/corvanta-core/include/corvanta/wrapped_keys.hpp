#pragma once

// The account's master key on the cloud, stored only wrapped, one wrap per unlock method (the
// `kind`). Each call takes the cloud's base URL and the account's bearer token and blocks until
// the exchange ends; blobs are carried unchanged. Failures are the cloud error (`Http` for a
// transport failure or an error status, `Decode` for an answer that does not read).

#include "corvanta/cloud_records.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

namespace corvanta_core {

// GET /account/keys: the summaries, in the server's order.
[[nodiscard]] std::expected<std::vector<WrappedKeySummaryDto>, ApiError> list_wrapped_keys(
    std::string_view base_url, std::string_view auth_token);

// GET /account/keys/<kind>: one wrap, its blob base64-decoded.
[[nodiscard]] std::expected<WrappedKeyBlobDto, ApiError> fetch_wrapped_key(
    std::string_view base_url, std::string_view auth_token, std::string_view kind);

// PUT /account/keys/<kind>: stores or replaces the wrap.
[[nodiscard]] std::expected<void, ApiError> upload_wrapped_key(std::string_view base_url,
                                                               std::string_view auth_token,
                                                               std::string_view kind,
                                                               std::span<const std::uint8_t> blob,
                                                               std::int32_t version);

// POST /account/keys/claim: true when the account's first wrap was created, false when another
// client claimed it first (409).
[[nodiscard]] std::expected<bool, ApiError> claim_wrapped_key(std::string_view base_url,
                                                              std::string_view auth_token,
                                                              std::string_view kind,
                                                              std::span<const std::uint8_t> blob,
                                                              std::int32_t version);

// DELETE /account/keys/<kind>.
[[nodiscard]] std::expected<void, ApiError> remove_wrapped_key(std::string_view base_url,
                                                               std::string_view auth_token,
                                                               std::string_view kind);

}  // namespace corvanta_core
