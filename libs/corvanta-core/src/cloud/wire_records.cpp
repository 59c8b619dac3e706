/*
 * Turns JSON received from the cloud into plain record structs, or into an ApiError saying why it
 * could not. Text bodies go through parse_body first, while the list decoders that take a
 * json::Array start from values parsed earlier. Each object is then read through a RecordReader:
 * fields are pulled out one after another, and finish() must succeed before what was read may be
 * used. The list decoders for sources, prompts, connections and channels share decode_all, which
 * runs one record decoder over the array. Nested JSON that has no struct of its own is kept as
 * text, and timestamps are read leniently, so a bad one does not fail its record.
 */
#include "cloud/wire_records.hpp"

#include "base/base64.hpp"
#include "base/rfc3339.hpp"
#include "base/uuid.hpp"

namespace corvanta_core::cloud {

namespace {

// Compact JSON text with members in byte order; none for an absent value.
std::expected<std::optional<std::string>, ApiError> stored_json(
    const std::optional<json::Value>& value) {
    if (!value) {
        return std::optional<std::string>();
    }
    auto text = json::write_sorted(*value);
    // A value that cannot be written back as text counts as a decode error, so it fails the record
    // that holds it.
    if (!text) {
        return std::unexpected(ApiError::decode(text.error().display()));
    }
    return std::optional<std::string>(std::move(*text));
}

// Splits one nested source object into flat rows: the source itself, plus a pair of entity and
// link row for each capability and category under it. The source's id has to be read and checked
// before the loops, because the link rows are built from it.
std::expected<SourceRows, ApiError> decode_source(const json::Value& item) {
    RecordReader r(item, "source");
    SourceRows rows;
    rows.source.id = r.required_string("id");
    rows.source.name = r.required_string("name");
    rows.source.slug = r.required_string("slug");
    rows.source.description = r.optional_string("description");
    // Both results are kept unopened until finish() has passed, so an error found by the reader is
    // returned ahead of a failure to write either text.
    auto oauth = stored_json(r.optional_value("oauth_config"));
    auto patterns = stored_json(r.optional_value("error_patterns"));
    // The arrays are taken out before finish() so that its check covers them too. Their elements
    // are decoded later, each with a reader of its own.
    const json::Array capabilities = r.optional_array("capabilities");
    const json::Array categories = r.optional_array("categories");
    if (auto done = r.finish(); !done) {
        return std::unexpected(std::move(done.error()));
    }
    // If both texts failed, the error for oauth_config is the one returned.
    if (!oauth || !patterns) {
        return std::unexpected(!oauth ? oauth.error() : patterns.error());
    }
    rows.source.oauth_config = std::move(*oauth);
    rows.source.error_patterns = std::move(*patterns);
    // Pairs keep the server's order and are not deduplicated: a capability listed twice gives two
    // pairs whose links have the same id.
    for (const json::Value& c : capabilities) {
        // One JSON object feeds two rows. The id, name, slug and description belong to the
        // capability, while sync_method, refresh_interval_seconds and configuration belong to its
        // link with this source.
        RecordReader cr(c, "capability");
        Capability capability;
        SourceCapability link;
        capability.id = cr.required_string("id");
        capability.name = cr.required_string("name");
        capability.slug = cr.required_string("slug");
        capability.description = cr.optional_string("description");
        link.sync_method = cr.optional_string("sync_method");
        link.refresh_interval_seconds = cr.optional_int64("refresh_interval_seconds");
        auto configuration = stored_json(cr.optional_value("configuration"));
        if (auto done = cr.finish(); !done) {
            return std::unexpected(std::move(done.error()));
        }
        if (!configuration) {
            return std::unexpected(std::move(configuration.error()));
        }
        link.configuration_json = std::move(*configuration);
        // The link is completed while capability.id is still intact; the emplace_back below moves
        // the capability away. For source "s1" and capability "c1" the id is derived from "s1/c1".
        link.id = junction_id(rows.source.id, capability.id);
        link.source_id = rows.source.id;
        link.capability_id = capability.id;
        rows.capabilities.emplace_back(std::move(capability), std::move(link));
    }
    // Unlike a capability, a category carries no settings for the link, so its link row holds just
    // the derived id and the two ids it joins.
    for (const json::Value& c : categories) {
        RecordReader cr(c, "category");
        Category category;
        category.id = cr.required_string("id");
        category.name = cr.required_string("name");
        category.slug = cr.required_string("slug");
        category.description = cr.optional_string("description");
        if (auto done = cr.finish(); !done) {
            return std::unexpected(std::move(done.error()));
        }
        SourceCategory link;
        link.id = junction_id(rows.source.id, category.id);
        link.source_id = rows.source.id;
        link.category_id = category.id;
        rows.categories.emplace_back(std::move(category), std::move(link));
    }
    return rows;
}

// Everything but the description is required, so a prompt without a token limit or temperature is
// an error and gets no default.
std::expected<AiPrompt, ApiError> decode_prompt(const json::Value& item) {
    RecordReader r(item, "ai prompt");
    AiPrompt prompt;
    prompt.slug = r.required_string("slug");
    prompt.name = r.required_string("name");
    prompt.description = r.optional_string("description");
    prompt.system_template = r.required_string("system_template");
    prompt.max_tokens = r.required_int32("max_tokens");
    prompt.temperature = r.required_number("temperature");
    if (auto done = r.finish(); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return prompt;
}

std::expected<ServerConnection, ApiError> decode_connection(const json::Value& item) {
    RecordReader r(item, "connection");
    ServerConnection c;
    c.id = r.required_string("id");
    c.user_id = r.required_string("user_id");
    c.name = r.required_string("name");
    c.status = r.optional_string("status");
    c.tokens = r.optional_string("tokens");
    // The nested reader runs when the source is there and no earlier field has failed; otherwise
    // control goes straight on to r.finish(). An error inside the source can therefore be returned
    // at once without hiding an earlier one from the outer record. Of the source, its id alone is
    // kept.
    if (const json::Value* source = r.required("source"); source != nullptr && r.ok()) {
        RecordReader sr(*source, "connection source");
        c.source_id = sr.required_string("id");
        if (auto done = sr.finish(); !done) {
            return std::unexpected(std::move(done.error()));
        }
    }
    if (auto done = r.finish(); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return c;
}

std::expected<ApiChannel, ApiError> decode_channel(const json::Value& item) {
    RecordReader r(item, "channel");
    ApiChannel c;
    c.id = r.required_string("id");
    c.connection_id = r.required_string("connection_id");
    c.capability = r.required_string("capability");
    c.name = r.optional_string("name");
    c.external_id = r.optional_string("external_id");
    // Stays optional so that a channel whose state was not given can be told from one that is
    // switched off.
    c.enabled = r.optional_bool("enabled");
    auto metadata = stored_json(r.optional_value("metadata"));
    auto state = stored_json(r.optional_value("state"));
    if (auto done = r.finish(); !done) {
        return std::unexpected(std::move(done.error()));
    }
    // As for a source, the reader's error comes first, then the one for metadata, then the one for
    // state.
    if (!metadata || !state) {
        return std::unexpected(!metadata ? metadata.error() : state.error());
    }
    c.metadata = std::move(*metadata);
    c.state = std::move(*state);
    return c;
}

// T must be named by the caller, since it cannot be deduced from the arguments. The output has the
// order of the input, and an empty array gives an empty vector. The first record that fails ends
// the loop, and those already decoded are dropped with the vector.
template <class T, class Decode>
std::expected<std::vector<T>, ApiError> decode_all(json::Array items, Decode decode) {
    std::vector<T> out;
    out.reserve(items.size());
    for (const json::Value& item : items) {
        auto record = decode(item);
        if (!record) {
            return std::unexpected(std::move(record.error()));
        }
        out.push_back(std::move(*record));
    }
    return out;
}

}  // namespace

// The id depends on nothing but the two arguments, so decoding the same pair again gives the same
// id. Their order matters. The slash keeps different splits apart: "ab" with "c" gives "ab/c" and
// "a" with "bc" gives "a/bc", where plain joining would give "abc" for both.
std::string junction_id(std::string_view source_id, std::string_view other_id) {
    std::string name(source_id);
    name += '/';
    name += other_id;
    return corvanta_base::uuid::format(
        corvanta_base::uuid::v5(corvanta_base::uuid::kNamespaceOid, name));
}

std::expected<std::vector<SourceRows>, ApiError> decode_sources(json::Array items) {
    return decode_all<SourceRows>(std::move(items), decode_source);
}

std::expected<std::vector<AiPrompt>, ApiError> decode_prompts(json::Array items) {
    return decode_all<AiPrompt>(std::move(items), decode_prompt);
}

std::expected<std::vector<ServerConnection>, ApiError> decode_connections(json::Array items) {
    return decode_all<ServerConnection>(std::move(items), decode_connection);
}

// Works in two stages: the enclosing object is checked in full first, then its rows are decoded,
// so an error in the envelope is returned before any channel is looked at.
std::expected<std::vector<ApiChannel>, ApiError> decode_discover_response(std::string_view body) {
    auto parsed = parse_body(body);
    if (!parsed) {
        return std::unexpected(std::move(parsed.error()));
    }
    RecordReader r(*parsed, "discover response");
    json::Array items = r.optional_array("items");
    if (auto done = r.finish(); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return decode_all<ApiChannel>(std::move(items), decode_channel);
}

std::expected<std::string, ApiError> decode_webhook_ack(std::string_view body) {
    auto parsed = parse_body(body);
    if (!parsed) {
        return std::unexpected(std::move(parsed.error()));
    }
    RecordReader r(*parsed, "webhook registration");
    std::string id = r.required_string("webhook_id");
    if (auto done = r.finish(); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return id;
}

// "2026-01-05T12:00:00.75+02:00" is 10:00:00 UTC and gives 1767607200.0. The start of 1970 gives
// 0.0 as well, so a caller cannot tell it from an unreadable text.
double timestamp_seconds(std::string_view text) {
    auto parsed = corvanta_base::rfc3339::parse(text);
    return parsed ? static_cast<double>(parsed->seconds) : 0.0;
}

std::expected<std::vector<WrappedKeySummaryDto>, ApiError> decode_wrapped_key_list(
    std::string_view text) {
    auto body = parse_body(text);
    if (!body) {
        return std::unexpected(std::move(body.error()));
    }
    // The list is a bare array here, not an object with items as in a discovery answer. The
    // pointer refers into body, which must stay alive until the loop ends.
    const json::Array* items = body->if_array();
    if (items == nullptr) {
        return std::unexpected(ApiError::decode("wrapped key list: expected an array"));
    }
    std::vector<WrappedKeySummaryDto> out;
    out.reserve(items->size());
    for (const json::Value& item : *items) {
        RecordReader r(item, "wrapped key summary");
        WrappedKeySummaryDto dto;
        dto.kind = r.required_string("kind");
        dto.version = r.required_int32("version");
        // Both times are read as optional texts and converted after finish(), so a missing or
        // malformed date does not cost the caller the whole list.
        const std::optional<std::string> created = r.optional_string("created_at");
        const std::optional<std::string> last_used = r.optional_string("last_used_at");
        if (auto done = r.finish(); !done) {
            return std::unexpected(std::move(done.error()));
        }
        dto.created_at = timestamp_seconds(created.value_or(""));
        // No value means the server gave no last use. A text that is present but unreadable gives
        // 0.0 instead, so the two cases stay distinct.
        if (last_used) {
            dto.last_used_at = timestamp_seconds(*last_used);
        }
        out.push_back(std::move(dto));
    }
    return out;
}

std::expected<WrappedKeyBlobDto, ApiError> decode_wrapped_key(std::string_view text) {
    auto body = parse_body(text);
    if (!body) {
        return std::unexpected(std::move(body.error()));
    }
    RecordReader r(*body, "wrapped key");
    WrappedKeyBlobDto dto;
    dto.kind = r.required_string("kind");
    dto.version = r.required_int32("version");
    const std::optional<std::string> created = r.optional_string("created_at");
    const std::string blob = r.required_string("blob");
    if (auto done = r.finish(); !done) {
        return std::unexpected(std::move(done.error()));
    }
    // Decoding waits until finish() has confirmed the field was there. Bad base64 fails the call
    // as a decode error, because a wrap with damaged bytes would be of no use to the caller.
    auto bytes = corvanta_base::base64::decode(blob);
    if (!bytes) {
        return std::unexpected(ApiError::decode("wrapped key: " + bytes.error().display()));
    }
    dto.blob = std::move(*bytes);
    dto.created_at = timestamp_seconds(created.value_or(""));
    return dto;
}

}  // namespace corvanta_core::cloud
