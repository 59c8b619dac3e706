/*
 * Performs the account's wrapped-key operations as single HTTP exchanges and keeps no state
 * between them. Each operation builds a request with its auth headers, adds a JSON body where it
 * uploads something, sends it through the given client, and hands a reply that carries data to the
 * decoders of wire_records. A failure at any step is passed on as the ApiError of that step, and
 * later steps are skipped. Claiming is the one operation that looks at the reply's status itself,
 * because there a conflict is an answer and not an error.
 */
#include "cloud/wrapped_keys.hpp"

#include <utility>

#include "base/base64.hpp"
#include "cloud/wire_records.hpp"

namespace corvanta_core::cloud {

namespace {

constexpr std::string_view kKeysPath = "/account/keys";

// The kind is encoded before it is joined, so it cannot add path segments: "../claim" ends the URL
// with "/account/keys/..%2Fclaim". Slashes at the end of the base are trimmed, so none are
// doubled.
std::string keys_url(std::string_view base_url, std::string_view kind) {
    return trim_base_url(base_url) + std::string(kKeysPath) + "/" + encode_path_segment(kind);
}

std::expected<HttpRequest, ApiError> keys_request(std::string method, std::string url,
                                                  std::string_view auth_token) {
    // Header building can refuse a token, for example one with a line break in it. No request
    // exists in that case, so nothing can be sent.
    auto headers = auth_headers(auth_token, std::nullopt);
    if (!headers) {
        return std::unexpected(std::move(headers.error()));
    }
    HttpRequest request{std::move(method), std::move(url), std::move(*headers), std::nullopt};
    // Listing and fetching are the calls that read a reply body; the others go by the status alone
    // and ask for no format.
    if (request.method == "GET") {
        request.headers.emplace_back("Accept", "application/json");
    }
    return request;
}

// Members are written in the order given, so the wire text is predictable. The request is changed
// only after the text was produced, so on failure it has neither a body nor a Content-Type.
std::expected<void, ApiError> set_json_body(HttpRequest& request, const json::Value& body) {
    auto text = json::write_ordered(body);
    if (!text) {
        return std::unexpected(ApiError::http(text.error().display()));
    }
    request.body = std::move(*text);
    request.headers.emplace_back("Content-Type", "application/json");
    return {};
}

// Takes the request still wrapped with its possible error, so callers can pass keys_request
// straight in; a failed one is returned without touching the client.
std::expected<HttpReply, ApiError> send(const HttpClient& client,
                                        std::expected<HttpRequest, ApiError> request) {
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }
    return client.send(*request);
}

std::string base64_of(std::span<const std::uint8_t> blob) {
    return corvanta_base::base64::encode(blob);
}

}  // namespace

std::expected<std::vector<WrappedKeySummaryDto>, ApiError> list_wrapped_keys(
    std::string_view base_url, std::string_view auth_token, const HttpClient& client) {
    auto reply = send(
        client, keys_request("GET", trim_base_url(base_url) + std::string(kKeysPath), auth_token));
    if (!reply) {
        return std::unexpected(std::move(reply.error()));
    }
    return decode_wrapped_key_list(reply->body);
}

std::expected<WrappedKeyBlobDto, ApiError> fetch_wrapped_key(std::string_view base_url,
                                                             std::string_view auth_token,
                                                             std::string_view kind,
                                                             const HttpClient& client) {
    auto reply = send(client, keys_request("GET", keys_url(base_url, kind), auth_token));
    if (!reply) {
        return std::unexpected(std::move(reply.error()));
    }
    return decode_wrapped_key(reply->body);
}

std::expected<void, ApiError> upload_wrapped_key(std::string_view base_url,
                                                 std::string_view auth_token, std::string_view kind,
                                                 std::span<const std::uint8_t> blob,
                                                 std::int32_t version, const HttpClient& client) {
    auto request = keys_request("PUT", keys_url(base_url, kind), auth_token);
    // A request that could not be built skips the body and goes on to send(), which returns its
    // error.
    if (request) {
        if (auto body = set_json_body(
                *request, json::Value::object({{"version", version}, {"blob", base64_of(blob)}}));
            !body) {
            return std::unexpected(std::move(body.error()));
        }
    }
    auto reply = send(client, std::move(request));
    if (!reply) {
        return std::unexpected(std::move(reply.error()));
    }
    return {};
}

// The result has three outcomes: true when this wrap was stored, false when the account already
// had one, and an error for everything else. The kind travels in the JSON body here, so it needs
// no path encoding.
std::expected<bool, ApiError> claim_wrapped_key(std::string_view base_url,
                                                std::string_view auth_token, std::string_view kind,
                                                std::span<const std::uint8_t> blob,
                                                std::int32_t version, const HttpClient& client) {
    auto request = keys_request("POST", trim_base_url(base_url) + std::string(kKeysPath) + "/claim",
                                auth_token);
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }
    if (auto body = set_json_body(*request, json::Value::object({{"kind", std::string(kind)},
                                                                 {"version", version},
                                                                 {"blob", base64_of(blob)}}));
        !body) {
        return std::unexpected(std::move(body.error()));
    }
    // exchange() is used because send() turns a 409 into an error, which would make a lost race
    // look like a failure.
    auto reply = client.exchange(*request);
    if (!reply) {
        return std::unexpected(std::move(reply.error()));
    }
    // Another client created the account's first wrap before this one.
    if (reply->status == 409) {
        return false;
    }
    // The conflict has been dealt with, so the remaining statuses get the usual judgement: 200 and
    // 201 lead to true, 400 to an error.
    if (auto judged = judge_status(*request, reply->status); !judged) {
        return std::unexpected(std::move(judged.error()));
    }
    return true;
}

// Any error status is passed on, a 404 included; removing a wrap twice succeeds only if the server
// answers the second call with success.
std::expected<void, ApiError> remove_wrapped_key(std::string_view base_url,
                                                 std::string_view auth_token, std::string_view kind,
                                                 const HttpClient& client) {
    auto reply = send(client, keys_request("DELETE", keys_url(base_url, kind), auth_token));
    if (!reply) {
        return std::unexpected(std::move(reply.error()));
    }
    return {};
}

}  // namespace corvanta_core::cloud
