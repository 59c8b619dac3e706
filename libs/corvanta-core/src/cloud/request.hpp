#pragma once

// Requests to the cloud API: the process-wide HTTP client, how a request URL and its headers are
// formed, how a response is judged and how its JSON body is read into wire records.
//
// - The URL is the base URL (every trailing "/" removed) followed by the path. Path pieces taken
//   from arguments are percent-encoded as one segment each, so "../" cannot re-aim a request.
// - Header values holding anything but visible ASCII, space and tab (CR, LF, NUL, ...) are
//   refused with `Http` before anything is sent; the error names the header, never its value.
// - Redirects are never followed: the bearer token would go along.
// - A status outside 200-299 is `Http` "<code> <reason> <METHOD> <url>"; its body is not read.
// - A 2xx body is decoded as JSON whatever its Content-Type; any failure is `Decode`. Bodies
//   above the client's size limit are abandoned (`Decode`), so nothing half-read is stored.
// - Wire records: unknown members are skipped, a repeated member is an error, an optional member
//   may be absent or null, integers must be JSON integers within the field's range.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "corvanta/cloud_records.hpp"
#include "provider_sync/http/status_text.hpp"

namespace corvanta_core::cloud {

namespace json = corvanta_base::json;

inline constexpr std::chrono::seconds kCloudTimeout{30};
// Larger list responses are refused rather than half-read.
inline constexpr std::size_t kMaxCloudResponseBytes = 64U * 1024U * 1024U;

struct HttpClientSettings {
    // Allowed for the response head and again for reading the body.
    std::chrono::seconds timeout = kCloudTimeout;
    std::size_t max_body_bytes = kMaxCloudResponseBytes;
};

struct HttpRequest {
    std::string method;  // GET, POST, PUT or DELETE
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
};

struct HttpReply {
    long status = 0;
    std::string body;
};

// `Http` "<code> <reason> <METHOD> <url>" for a status outside 200-299.
[[nodiscard]] std::expected<void, ApiError> judge_status(const HttpRequest& request, long status);

// A blocking HTTP client over libcurl. Safe to use from several threads at once.
class HttpClient {
  public:
    explicit HttpClient(HttpClientSettings settings = {});
    [[nodiscard]] const HttpClientSettings& settings() const noexcept { return settings_; }

    // Sends the request and judges its status: `Http` when it cannot be completed or the status
    // is not 2xx; `Decode` when the body cannot be read (too large, time-out while reading).
    [[nodiscard]] std::expected<HttpReply, ApiError> send(const HttpRequest& request) const;
    // The same without the status test: any status comes back as a reply.
    [[nodiscard]] std::expected<HttpReply, ApiError> exchange(const HttpRequest& request) const;

  private:
    HttpClientSettings settings_;
};

// The process-wide client, created on first use.
[[nodiscard]] std::shared_ptr<const HttpClient> shared_http_client();

// The base URL without any trailing "/".
[[nodiscard]] std::string trim_base_url(std::string_view base_url);

// One path segment with every byte but ASCII letters, digits and "-._~" as %XX.
[[nodiscard]] std::string encode_path_segment(std::string_view segment);

// True when the text may be sent as a header value (HTAB, SP and visible ASCII only).
[[nodiscard]] bool is_valid_header_value(std::string_view value) noexcept;

using provider_http::status_text;

// The Authorization header, then the device header when there is a device token; `Http` when
// either value cannot be sent.
[[nodiscard]] std::expected<std::vector<std::pair<std::string, std::string>>, ApiError>
auth_headers(std::string_view bearer_token, const std::optional<std::string>& device_token);

// The whole body as one JSON document (`Decode` on any failure).
[[nodiscard]] std::expected<json::Value, ApiError> parse_body(std::string_view body);

// The `items` of a list envelope.
[[nodiscard]] std::expected<json::Array, ApiError> list_items(json::Value envelope);

// Reads the members of one wire record; the first problem is kept and reported by `finish`.
class RecordReader {
  public:
    RecordReader(const json::Value& value, std::string_view record);

    [[nodiscard]] std::string required_string(std::string_view name);
    [[nodiscard]] std::optional<std::string> optional_string(std::string_view name);
    // Any JSON value but null.
    [[nodiscard]] std::optional<json::Value> optional_value(std::string_view name);
    [[nodiscard]] std::int32_t required_int32(std::string_view name);
    [[nodiscard]] std::optional<std::int64_t> optional_int64(std::string_view name);
    [[nodiscard]] std::optional<bool> optional_bool(std::string_view name);
    [[nodiscard]] double required_number(std::string_view name);
    // The array, or an empty one when absent or null.
    [[nodiscard]] json::Array optional_array(std::string_view name);
    // The member's value, which must be present (any type).
    [[nodiscard]] const json::Value* required(std::string_view name);

    [[nodiscard]] bool ok() const noexcept { return !error_; }
    [[nodiscard]] std::expected<void, ApiError> finish() const;

  private:
    const json::Value* present(std::string_view name);
    void fail(std::string_view name, std::string_view what);

    const json::Object* object_ = nullptr;
    std::string record_;
    std::optional<std::string> error_;
};

}  // namespace corvanta_core::cloud
