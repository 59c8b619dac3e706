#pragma once

// Provider request addresses built from the API block of a capability configuration.
//
// Values placed into a path (path parameters, placeholders filled from cursors or channel
// identifiers) are outside input: each is percent-encoded, keeping only the unreserved
// characters, the sub-delimiters, ":", "@" and "/" ("/" so that identifiers such as
// "people/c1" or "owner/repo" keep their segments). A value that is empty, or that has an empty,
// "." or ".." segment, is refused: it would re-aim the request at another resource.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "provider_config/capability_config.hpp"

namespace corvanta_core::provider_config {

enum class RequestErrorKind {
    UnsafePathValue,  // a value that would change which resource the path names
    UnsafeAddress,    // the path would leave the base URL's host
};

// The message is the whole text.
[[nodiscard]] constexpr corvanta_base::error::Format error_format(RequestErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

struct RequestError : corvanta_base::error::Error<RequestErrorKind> {};

// The value percent-encoded for a path (upper-case hex), or an error naming `what`.
[[nodiscard]] std::expected<std::string, RequestError> encode_path_value(std::string_view value,
                                                                         std::string_view what);

// Percent-encodes everything but the unreserved characters (query names and values).
[[nodiscard]] std::string encode_query_component(std::string_view value);

// Replaces each "{key}" of `path` by the encoded value of `params[key]`, wherever it occurs;
// placeholders without an entry stay as written.
[[nodiscard]] std::expected<std::string, RequestError> fill_path_params(
    std::string_view path, const std::map<std::string, std::string>& params);

// The text a `params` value is sent as: a string unchanged, a number its JSON text, booleans
// "true"/"false", null empty, arrays and objects their compact JSON text.
[[nodiscard]] std::string query_param_text(const corvanta_base::json::Value& value);

// The endpoint's method when it is a valid HTTP method token, else `fallback`.
[[nodiscard]] std::string request_method(const EndpointConfig& endpoint, std::string_view fallback);

// The configured headers to send: every header except "Authorization" (any letter case), with
// "{{access_token}}" replaced by `access_token`.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> configured_headers(
    const ApiConfig& api, std::string_view access_token);

// baseUrl + path (already filled) + "?" + the endpoint's params (ascending names) and, when
// given, the cursor under requestParam ("pageToken"). Refused when the path would make the
// address name another host than the base URL.
[[nodiscard]] std::expected<std::string, RequestError> request_url(
    const ApiConfig& api, const EndpointConfig& endpoint, std::string_view filled_path,
    const std::optional<std::string>& cursor);

// The next page's cursor: the response's top-level member named by pagination.responseField
// when it is a string; none otherwise.
[[nodiscard]] std::optional<std::string> next_page_cursor(
    const EndpointConfig& endpoint, const corvanta_base::json::Value& response);

}  // namespace corvanta_core::provider_config
