#include "provider_sync/orchestrator/receipt.hpp"

#include <optional>

namespace corvanta_core::provider_sync::orchestrator {
namespace {

namespace json = corvanta_base::json;

constexpr std::string_view kRawBodyFormat = "rfc2822_raw_base64url";

const json::Value* member(const json::Value& value, std::string_view key) {
    const json::Object* object = value.if_object();
    return object == nullptr ? nullptr : object->find(key);
}

std::optional<std::string> string_member(const json::Value& value, std::string_view key) {
    const json::Value* found = member(value, key);
    if (found == nullptr || !found->is_string()) {
        return std::nullopt;
    }
    return *found->if_string();
}

bool non_empty_string(const json::Value& value, std::string_view key) {
    const std::optional<std::string> text = string_member(value, key);
    return text.has_value() && !text->empty();
}

json::Value text_or_null(const std::optional<std::string>& text) {
    return text.has_value() ? json::Value(*text) : json::Value(nullptr);
}

bool raw_send_endpoint(const provider_config::CapabilityConfig& config) {
    const provider_config::EndpointConfig* send = config.api ? config.endpoint("send") : nullptr;
    return send != nullptr && send->body_format == kRawBodyFormat;
}

}  // namespace

SendReceipt build_send_receipt(std::string_view payload_text,
                               const provider_config::CapabilityConfig& config,
                               const json::Value& response) {
    json::Value payload = json::parse(payload_text).value_or(json::Value(nullptr));
    const bool reply = non_empty_string(payload, "inReplyTo");
    const bool had_references = non_empty_string(payload, "references");
    const std::optional<std::string> requested = string_member(payload, "threadId");
    const std::optional<std::string> returned = string_member(response, "threadId");

    std::string_view status;
    bool unconfirmed = false;
    if (!reply) {
        status = "not_applicable";
    } else if (!raw_send_endpoint(config)) {
        status = "unverified";
    } else if (string_member(payload, "threadingIntent") == "headersOnly") {
        status = "headers_only";
    } else if (!requested.has_value() || requested->empty()) {
        status = "missing_request";
        unconfirmed = true;
    } else if (!returned.has_value() || returned->empty()) {
        status = "missing_response";
        unconfirmed = true;
    } else if (*requested == *returned) {
        status = "matched";
    } else {
        status = "mismatch";
        unconfirmed = true;
    }

    const json::Value receipt = json::Value::object({
        {"hadInReplyTo", reply},
        {"hadReferences", had_references},
        {"providerMessageId", text_or_null(string_member(response, "id"))},
        {"receiptVersion", 1},
        {"requestedThreadId", text_or_null(requested)},
        {"returnedThreadId", text_or_null(returned)},
        {"threadingStatus", std::string(status)},
    });
    // Strings, booleans and a small integer: writing cannot fail.
    return SendReceipt{json::write_sorted(receipt).value_or("{}"), unconfirmed};
}

}  // namespace corvanta_core::provider_sync::orchestrator
