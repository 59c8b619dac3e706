/*
 * Carries the cloud client's HTTP requests and checks the JSON that comes back, with failures
 * returned as ApiError values instead of exceptions. A caller builds headers with auth_headers()
 * and paths with encode_path_segment(), sends through HttpClient, and hands the body to
 * parse_body(). From there list_items() unwraps a list, and a RecordReader takes single members
 * out of each record. The reader's values count only once finish() has reported no error. Http
 * errors stand for transport, status and header problems, Decode errors for replies that cannot be
 * used.
 */
#include "cloud/request.hpp"

#include <array>
#include <utility>

#include "provider_sync/http/status_text.hpp"
#include "provider_sync/http/transfer.hpp"

namespace corvanta_core {

// Storage leaves the switch and shares the last return, so the function has a result on each path
// even for a value outside the enumerators.
corvanta_base::error::Format error_format(ApiErrorKind kind) noexcept {
    switch (kind) {
        case ApiErrorKind::Http:
            return corvanta_base::error::prefixed("http error: ");
        case ApiErrorKind::Decode:
            return corvanta_base::error::prefixed("decode error: ");
        case ApiErrorKind::Storage:
            break;
    }
    return corvanta_base::error::prefixed("storage error: ");
}

ApiError ApiError::http(std::string message) {
    ApiError e;
    e.kind = ApiErrorKind::Http;
    e.message = std::move(message);
    return e;
}

ApiError ApiError::decode(std::string message) {
    ApiError e;
    e.kind = ApiErrorKind::Decode;
    e.message = std::move(message);
    return e;
}

ApiError ApiError::storage(std::string message) {
    ApiError e;
    e.kind = ApiErrorKind::Storage;
    e.message = std::move(message);
    return e;
}

}  // namespace corvanta_core

namespace corvanta_core::cloud {

namespace transfer = provider_http::detail;

namespace {

// The unreserved set of RFC 3986. Plain comparisons are used because isalnum depends on the locale
// and could let other bytes through.
bool is_unreserved(unsigned char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Names the type for an error message, never the value, so contents of a reply do not end up in
// error texts.
std::string json_kind(const json::Value& v) {
    switch (v.type()) {
        case json::Value::Type::Null:
            return "null";
        case json::Value::Type::Bool:
            return "a boolean";
        case json::Value::Type::Int:
        case json::Value::Type::UInt:
            return "an integer";
        case json::Value::Type::Float:
            return "a number with a fraction or exponent";
        case json::Value::Type::String:
            return "a string";
        case json::Value::Type::Array:
            return "an array";
        case json::Value::Type::Object:
            break;
    }
    return "an object";
}

}  // namespace

HttpClient::HttpClient(HttpClientSettings settings) : settings_(settings) {}

// Anything outside 200 to 299 is an error, so a 304 or an unfollowed redirect is one too. The
// message holds the status, the method and the full URL but not the reply's body.
std::expected<void, ApiError> judge_status(const HttpRequest& request, long status) {
    if (status < 200 || status > 299) {
        return std::unexpected(
            ApiError::http(status_text(status) + " " + request.method + " " + request.url));
    }
    return {};
}

// Adds the status check to exchange(). A refused reply loses its body here, so a caller that needs
// the body of a 4xx answer has to use exchange() and judge the status itself.
std::expected<HttpReply, ApiError> HttpClient::send(const HttpRequest& request) const {
    auto reply = exchange(request);
    if (!reply) {
        return reply;
    }
    if (auto judged = judge_status(request, reply->status); !judged) {
        return std::unexpected(std::move(judged.error()));
    }
    return reply;
}

// Returns the reply whatever its status is; an error means that no usable reply came. Header
// values are checked before anything is sent, and the message names the header without its value,
// which may be a token.
std::expected<HttpReply, ApiError> HttpClient::exchange(const HttpRequest& request) const {
    for (const auto& [name, value] : request.headers) {
        if (!is_valid_header_value(value)) {
            return std::unexpected(ApiError::http("invalid value for header " + name));
        }
    }
    transfer::Exchange exchange;
    exchange.method = request.method;
    exchange.url = request.url;
    exchange.headers = request.headers;
    exchange.body = request.body;
    // libcurl has one limit for the whole exchange: the head's share and the body's share.
    exchange.timeout = settings_.timeout * 2;
    // Connecting has its own, shorter limit: a setting of 10 s allows 10 s for the connection and
    // 20 s for the exchange as a whole.
    exchange.connect_timeout = settings_.timeout;
    // The base URL decides the scheme.
    exchange.protocols = "http,https";
    exchange.max_body_bytes = settings_.max_body_bytes;
    auto reply = transfer::perform(exchange);
    if (!reply) {
        // An oversized body is a Decode error because the server did answer and it is the answer
        // that cannot be used. The other transfer failures are Http errors.
        if (reply.error().failure == transfer::TransferFailure::BodyTooLarge) {
            return std::unexpected(ApiError::decode("response body too large"));
        }
        return std::unexpected(ApiError::http(std::move(reply.error().text)));
    }
    return HttpReply{reply->status, std::move(reply->body)};
}

// Made on the first call with default settings; initialisation of a local static is thread-safe.
// Callers share one const client.
std::shared_ptr<const HttpClient> shared_http_client() {
    static const std::shared_ptr<const HttpClient> client = std::make_shared<const HttpClient>();
    return client;
}

std::string trim_base_url(std::string_view base_url) {
    while (!base_url.empty() && base_url.back() == '/') {
        base_url.remove_suffix(1);
    }
    return std::string(base_url);
}

// Works byte by byte: "a/b c" becomes "a%2Fb%20c", and a UTF-8 é (C3 A9) becomes "%C3%A9". The
// slash is encoded too, so an id cannot add a path level. "%" is encoded as well, so encoding
// twice gives a different text.
std::string encode_path_segment(std::string_view segment) {
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(segment.size());
    for (const char ch : segment) {
        // char may be signed; without the cast a byte such as 0xC3 would be negative and the shift
        // below would give an index outside kHex.
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4U]);
            out.push_back(kHex[c & 0x0FU]);
        }
    }
    return out;
}

// Accepts tab and 0x20 to 0x7E. CR and LF are refused, because they would end the header and start
// another; DEL and bytes from 0x80 up are refused too. An empty value passes.
bool is_valid_header_value(std::string_view value) noexcept {
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (c != '\t' && (c < 0x20 || c > 0x7E)) {
            return false;
        }
    }
    return true;
}

// Checks both tokens before a request exists, so a bad one fails here with the header's name and
// not its content. Without a device token the second header is left out altogether.
std::expected<std::vector<std::pair<std::string, std::string>>, ApiError> auth_headers(
    std::string_view bearer_token, const std::optional<std::string>& device_token) {
    if (!is_valid_header_value(bearer_token)) {
        return std::unexpected(ApiError::http("invalid value for header Authorization"));
    }
    std::vector<std::pair<std::string, std::string>> headers;
    headers.emplace_back("Authorization", "Bearer " + std::string(bearer_token));
    if (device_token) {
        if (!is_valid_header_value(*device_token)) {
            return std::unexpected(ApiError::http("invalid value for header X-Corvanta-Device"));
        }
        headers.emplace_back("X-Corvanta-Device", *device_token);
    }
    return headers;
}

std::expected<json::Value, ApiError> parse_body(std::string_view body) {
    auto parsed = json::parse(body);
    if (!parsed) {
        return std::unexpected(ApiError::decode(parsed.error().display()));
    }
    return std::move(*parsed);
}

// Takes the envelope by value so that the array can be moved out instead of copied. Other members,
// such as a total, are ignored. A missing "items" and one of the wrong type get different
// messages; null counts as the wrong type.
std::expected<json::Array, ApiError> list_items(json::Value envelope) {
    json::Object* object = envelope.if_object();
    if (object == nullptr) {
        return std::unexpected(
            ApiError::decode("list response: expected an object, got " + json_kind(envelope)));
    }
    json::Value* items = object->find("items");
    if (items == nullptr) {
        return std::unexpected(ApiError::decode("list response: missing member \"items\""));
    }
    json::Array* array = items->if_array();
    if (array == nullptr) {
        return std::unexpected(ApiError::decode(
            "list response: member \"items\" must be an array, got " + json_kind(*items)));
    }
    return std::move(*array);
}

// Keeps a pointer into the value, which therefore must outlive the reader. For a value that is no
// object the error is set at once, and the reads that follow return their empty defaults.
RecordReader::RecordReader(const json::Value& value, std::string_view record)
    : object_(value.if_object()), record_(record) {
    if (object_ == nullptr) {
        error_ = record_ + ": expected an object, got " + json_kind(value);
    }
}

// The first problem is kept and later ones are dropped, so the message points at the first member
// that failed in reading order.
void RecordReader::fail(std::string_view name, std::string_view what) {
    if (!error_) {
        error_ = record_ + ": member \"" + std::string(name) + "\" " + std::string(what);
    }
}

// For optional members null means the same as absent, and neither is an error.
const json::Value* RecordReader::present(std::string_view name) {
    if (object_ == nullptr) {
        return nullptr;
    }
    const json::Value* v = object_->find(name);
    return v != nullptr && !v->is_null() ? v : nullptr;
}

// Null is passed on here, unlike in present(), so the typed reader reports "must be a string, got
// null" instead of calling the member missing. Without an object nothing is added, as the
// constructor has already set the error.
const json::Value* RecordReader::required(std::string_view name) {
    const json::Value* v = object_ != nullptr ? object_->find(name) : nullptr;
    if (v == nullptr && object_ != nullptr) {
        fail(name, "is missing");
    }
    return v;
}

// The empty string returned on failure is a stopgap that lets reading go on; finish() tells it
// apart from a real empty string.
std::string RecordReader::required_string(std::string_view name) {
    const json::Value* v = required(name);
    if (v == nullptr) {
        return {};
    }
    if (const std::string* s = v->if_string()) {
        return *s;
    }
    fail(name, "must be a string, got " + json_kind(*v));
    return {};
}

std::optional<std::string> RecordReader::optional_string(std::string_view name) {
    const json::Value* v = present(name);
    if (v == nullptr) {
        return std::nullopt;
    }
    if (const std::string* s = v->if_string()) {
        return *s;
    }
    fail(name, "must be a string, got " + json_kind(*v));
    return std::nullopt;
}

// Takes any type, so this read cannot fail; the value is copied and does not depend on the record.
std::optional<json::Value> RecordReader::optional_value(std::string_view name) {
    const json::Value* v = present(name);
    return v != nullptr ? std::optional<json::Value>(*v) : std::nullopt;
}

std::int32_t RecordReader::required_int32(std::string_view name) {
    const json::Value* v = required(name);
    if (v == nullptr) {
        return 0;
    }
    // Type and range are separate checks with separate messages: 2.5 "must be an integer", while
    // 3000000000 is an integer but "is out of range" for 32 bits.
    if (!v->is_integer()) {
        fail(name, "must be an integer, got " + json_kind(*v));
        return 0;
    }
    auto n = json::as_integer<std::int32_t>(*v);
    if (!n) {
        fail(name, "is out of range");
        return 0;
    }
    return *n;
}

std::optional<std::int64_t> RecordReader::optional_int64(std::string_view name) {
    const json::Value* v = present(name);
    if (v == nullptr) {
        return std::nullopt;
    }
    if (!v->is_integer()) {
        fail(name, "must be an integer, got " + json_kind(*v));
        return std::nullopt;
    }
    // The check still matters at 64 bits: 9223372036854775808 is an integer in JSON but one above
    // the largest int64.
    auto n = json::as_integer<std::int64_t>(*v);
    if (!n) {
        fail(name, "is out of range");
        return std::nullopt;
    }
    return *n;
}

std::optional<bool> RecordReader::optional_bool(std::string_view name) {
    const json::Value* v = present(name);
    if (v == nullptr) {
        return std::nullopt;
    }
    // There is no conversion: 1 or "true" is an error, not true.
    if (const bool* b = v->if_bool()) {
        return *b;
    }
    fail(name, "must be a boolean, got " + json_kind(*v));
    return std::nullopt;
}

// Accepts integers as well, since JSON writers may send 3 for 3.0. Integers beyond 2^53 may be
// rounded in the conversion to double.
double RecordReader::required_number(std::string_view name) {
    const json::Value* v = required(name);
    if (v == nullptr) {
        return 0.0;
    }
    if (const double* d = v->if_float()) {
        return *d;
    }
    if (const std::int64_t* i = v->if_int()) {
        return static_cast<double>(*i);
    }
    if (const std::uint64_t* u = v->if_uint()) {
        return static_cast<double>(*u);
    }
    fail(name, "must be a number, got " + json_kind(*v));
    return 0.0;
}

// An absent member and an empty array give the same result, so callers can loop without a check.
json::Array RecordReader::optional_array(std::string_view name) {
    const json::Value* v = present(name);
    if (v == nullptr) {
        return {};
    }
    if (const json::Array* a = v->if_array()) {
        return *a;
    }
    fail(name, "must be an array, got " + json_kind(*v));
    return {};
}

// To be called after the last read and before the values are used, because a failed read looks
// like an ordinary default until then.
std::expected<void, ApiError> RecordReader::finish() const {
    if (error_) {
        return std::unexpected(ApiError::decode(*error_));
    }
    return {};
}

}  // namespace corvanta_core::cloud
