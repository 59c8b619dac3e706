#pragma once

// The wire records of the cloud's list responses and of the wrapped-key endpoints, read from
// already parsed JSON under the rules of cloud/request.hpp. A record that does not decode fails
// the whole list: nothing is returned for the others.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud/request.hpp"
#include "corvanta/ai_prompt_records.hpp"
#include "corvanta/catalogue_records.hpp"
#include "corvanta/cloud_records.hpp"

namespace corvanta_core::cloud {

// One source with the rows it brings; junction ids already set, times left at 0.
struct SourceRows {
    Source source;
    std::vector<std::pair<Capability, SourceCapability>> capabilities;
    std::vector<std::pair<Category, SourceCategory>> categories;
};

// One connection as the server lists it.
struct ServerConnection {
    std::string id;
    std::string user_id;
    std::string name;
    std::optional<std::string> status;
    std::optional<std::string> tokens;
    std::string source_id;
};

// One channel row of a discovery answer, with its JSON members as stored text (members in byte
// order).
struct ApiChannel {
    std::string id;
    std::string connection_id;
    std::string capability;
    std::optional<std::string> name;
    std::optional<std::string> external_id;
    std::optional<bool> enabled;
    std::optional<std::string> metadata;
    std::optional<std::string> state;
};

// The version-5 id (OID namespace) of "<source id>/<other id>".
[[nodiscard]] std::string junction_id(std::string_view source_id, std::string_view other_id);

[[nodiscard]] std::expected<std::vector<SourceRows>, ApiError> decode_sources(json::Array items);
// `updated_at` left at 0.
[[nodiscard]] std::expected<std::vector<AiPrompt>, ApiError> decode_prompts(json::Array items);
[[nodiscard]] std::expected<std::vector<ServerConnection>, ApiError> decode_connections(
    json::Array items);

// A discovery answer: an object whose optional `items` (absent or null: none) are channel rows.
[[nodiscard]] std::expected<std::vector<ApiChannel>, ApiError> decode_discover_response(
    std::string_view body);
// A webhook registration answer: an object with the string `webhook_id`, which is returned.
[[nodiscard]] std::expected<std::string, ApiError> decode_webhook_ack(std::string_view body);

// A wrapped-key list body and a fetched wrapped-key body.
[[nodiscard]] std::expected<std::vector<WrappedKeySummaryDto>, ApiError> decode_wrapped_key_list(
    std::string_view body);
[[nodiscard]] std::expected<WrappedKeyBlobDto, ApiError> decode_wrapped_key(std::string_view body);

// Whole seconds of an RFC 3339 date-time (offset applied, fraction dropped); 0.0 when the text
// is not one.
[[nodiscard]] double timestamp_seconds(std::string_view text);

}  // namespace corvanta_core::cloud
