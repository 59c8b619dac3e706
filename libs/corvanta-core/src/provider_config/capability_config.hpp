#pragma once

// The capability configuration: one JSON document per provider capability (a mailbox, a
// calendar, a contact list, an issue tracker) saying which endpoints the provider has and how
// they page, which write-back actions, labeling mode, channel discovery and push subscription it
// supports, how its payloads map onto stored records, and how its channels are synchronised.
//
// The document is stored as text and parsed afresh whenever it is needed; the records are plain
// values owned by whoever parsed them. `CapabilityConfig::deserialize` is strict: any error
// rejects the whole document (see record_reader.hpp for the rules and their texts). Maps keep
// their entries in ascending byte order of their names; in the name-keyed maps (transformations,
// actions, sequences, endpoints) a name given twice keeps its later entry.
//
// `api.baseUrl` must be an https URL with a host and nothing after its path (no query, fragment
// or user information); plain http is accepted only for a loopback host and only when the
// reader is told so (`ReadOptions::allow_loopback_http`, for tests against a local server).

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "provider_config/config_error.hpp"
#include "transform/transform.hpp"

namespace corvanta_core::provider_config {

using corvanta_base::json::Value;
using transform::TransformStep;

// ---- API block -----------------------------------------------------------------------------

struct PaginationConfig {
    std::string type;
    std::optional<std::string> request_param;   // absent: "pageToken"
    std::optional<std::string> response_field;  // absent: the list has no next page
    std::optional<std::string> limit_param;
    std::optional<std::int64_t> default_limit;
};

struct EndpointConfig {
    std::string path;
    std::optional<std::string> method;
    std::map<std::string, Value> params;
    std::optional<PaginationConfig> pagination;
    std::optional<std::string> content_type;  // also read as "content_type"
    std::optional<std::string> body_format;   // also read as "body_format"
    std::optional<Value> body_envelope;       // also read as "body_envelope"
    std::optional<std::uint64_t> minimum_request_interval_ms;
};

struct ApiConfig {
    std::string base_url;
    std::map<std::string, std::string> headers;
    std::map<std::string, EndpointConfig> endpoints;
};

// ---- Actions, labeling, discovery, subscription --------------------------------------------

struct ActionConfig {
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> icon;
    std::optional<std::string> category;
    std::optional<std::string> keyboard_shortcut;
    std::optional<bool> destructive;
    std::optional<std::string> confirmation;
    std::optional<std::string> action_type;
    std::optional<std::string> endpoint;
    std::optional<Value> body;
    std::optional<Value> body_template;  // also read as "body_template"
    std::optional<std::string> transform;
    std::map<std::string, Value> updates;
    std::optional<std::string> compose_mode;
    std::optional<std::string> send_endpoint;
    std::optional<std::string> draft_endpoint;
    std::optional<std::string> adapter;  // absent or "http": the generic request path
    std::optional<std::string> operation;
    std::optional<std::string> body_format;
};

struct LabelingConfig {
    std::string mode;  // "labels" or "folders", passed on unchanged
};

struct DiscoveryConfig {
    std::string endpoint;
    std::string transformation;
};

struct SubscriptionConfig {
    std::string endpoint;
    std::optional<std::string> stop_endpoint;
    Value body;
    std::optional<Value> stop_body;
    std::optional<std::string> expiration_path;
    std::optional<std::string> expiration_format;
    std::optional<std::string> resource_id_path;
    std::optional<std::string> pubsub_topic;
    std::optional<std::int64_t> renew_before_seconds;  // absent: 86,400
    std::string token_location;
};

// ---- Transformations -----------------------------------------------------------------------

struct FieldMapping {
    std::string target;
    std::optional<std::string> source;
    std::optional<Value> value;  // null counts as absent
    std::optional<std::string> extractor;
    std::optional<Value> extractor_args;
    std::vector<TransformStep> transforms;
    std::vector<FieldMapping> mappings;
};

struct TransformationConfig {
    std::optional<std::string> description;
    std::optional<std::string> source;
    std::optional<std::string> entity_type;
    std::optional<std::string> key_field;
    // Absent: items pass through unchanged; empty: every item maps to nothing.
    std::optional<std::vector<FieldMapping>> mappings;
};

// ---- Sync ----------------------------------------------------------------------------------

struct CursorConfig {
    std::string position;
    std::string source;
    std::string aggregate;  // "max", or anything else: the last stored item wins
};

struct BackfillConfig {
    std::int64_t window_days = 0;
    std::optional<std::int64_t> floor_days;
    std::int64_t forward_days = 0;
    std::optional<std::int64_t> max_windows;
    std::optional<std::int64_t> target_items;
    std::optional<std::int64_t> min_window_days;
    std::optional<std::int64_t> max_window_days;
    std::optional<std::string> min_var;  // absent: "backfill_min"
    std::optional<std::string> max_var;  // absent: "backfill_max"
    std::optional<std::string> format;

    // max(windowDays, 1).
    [[nodiscard]] std::int64_t step_days() const;
    // (lower, upper) bounds of an adapted window length, upper raised to lower when below it.
    [[nodiscard]] std::pair<std::int64_t, std::int64_t> window_days_bounds() const;
    // Length of the next window after one of `span` days that stored `items` items.
    [[nodiscard]] std::int64_t next_window_days(std::int64_t span, std::int64_t items) const;
    // Most windows walked: maxWindows (at least 1), or 10000.
    [[nodiscard]] std::int64_t window_cap() const;
    // Window bounds rendered as epoch seconds (format exactly "epoch").
    [[nodiscard]] bool epoch_format() const;
};

struct SequenceStep {
    std::string action;
    std::optional<std::string> endpoint;
    std::optional<std::string> transformation;
    std::optional<std::string> source;
    std::optional<std::string> transform;
    std::optional<std::vector<std::string>> input;
    std::optional<std::vector<std::string>> output;
    std::optional<bool> iterate;
    std::optional<bool> first_page_only;
    std::optional<bool> flatten;
    std::optional<std::map<std::string, std::string>> params;
    std::optional<std::string> entity;
};

struct StrategyConfig {
    std::string name;
    std::string type;  // "initial": run once
    std::optional<std::string> description;
    std::optional<std::int32_t> priority;  // absent: ordered as 99
    std::vector<std::string> triggers;
    std::optional<std::vector<std::string>> required_strategies;  // "requires"
    std::optional<std::int64_t> backoff;                          // seconds
    std::optional<std::string> sequence;
    std::optional<Value> config;
    std::optional<BackfillConfig> backfill;
    std::optional<std::vector<std::string>> environments;

    [[nodiscard]] std::int32_t effective_priority() const { return priority.value_or(99); }
};

struct SyncConfig {
    std::optional<CursorConfig> cursor;
    std::map<std::string, std::vector<SequenceStep>> sequences;
    std::vector<StrategyConfig> strategies;

    // The step list stored under exactly `name`, or nullptr.
    [[nodiscard]] const std::vector<SequenceStep>* resolve_sequence(std::string_view name) const;
};

// ---- The document --------------------------------------------------------------------------

struct ReadOptions {
    // Accept "http://" base URLs whose host is a loopback address (tests with a local server).
    bool allow_loopback_http = false;
};

struct CapabilityConfig {
    std::optional<SyncConfig> sync;
    std::optional<ApiConfig> api;
    std::map<std::string, TransformationConfig> transformations;
    std::map<std::string, ActionConfig> actions;
    std::optional<std::string> message_id_domain;
    std::optional<LabelingConfig> labeling;
    std::optional<DiscoveryConfig> discovery;
    std::optional<SubscriptionConfig> subscription;

    // Reads the whole configuration text; any error rejects the whole document.
    [[nodiscard]] static std::expected<CapabilityConfig, ConfigError> deserialize(
        std::string_view text, const ReadOptions& options = {});

    // Lookups by exact name; nullptr when absent.
    [[nodiscard]] const EndpointConfig* endpoint(std::string_view name) const;
    [[nodiscard]] const TransformationConfig* transformation(std::string_view name) const;
    [[nodiscard]] const ActionConfig* action(std::string_view name) const;
    [[nodiscard]] const CursorConfig* cursor() const;
    // The step list the strategy's `sequence` names in `sync.sequences`.
    [[nodiscard]] const std::vector<SequenceStep>* steps_of(const StrategyConfig& strategy) const;
};

// Reads the JSON object that sits under "actions" in a configuration: action name to action
// configuration, by the document's own rules (a name given twice keeps its later entry).
[[nodiscard]] std::expected<std::map<std::string, ActionConfig>, ConfigError>
read_capability_actions(std::string_view actions_json);

// Reads the JSON object that sits under "sync" in a configuration (every member optional, the
// lists empty when absent, as in the whole document).
[[nodiscard]] std::expected<SyncConfig, ConfigError> read_sync_config(std::string_view sync_json);

// True when `url` is an acceptable base URL: https with a host, no user information, query or
// fragment, no white space or control characters; http only for a loopback host and only when
// `allow_loopback_http`.
[[nodiscard]] bool is_acceptable_base_url(std::string_view url, bool allow_loopback_http);

}  // namespace corvanta_core::provider_config
