#include "provider_config/capability_config.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "provider_config/record_reader.hpp"

namespace corvanta_core::provider_config {

namespace json = corvanta_base::json;
using detail::FieldSpec;
using detail::Node;
using detail::Read;
using detail::RecordReader;
using Kind = ConfigError::Kind;

namespace {

// Reads an optional record member (null is absent) with `read`.
template <class T, class F>
Read<std::optional<T>> optional_record(const RecordReader& r, std::size_t i, F read) {
    auto n = r.get(i);
    if (!n) {
        return std::optional<T>();
    }
    auto v = read(*n, r.name(i));
    if (!v) {
        return std::unexpected(std::move(v.error()));
    }
    return std::optional<T>(std::move(*v));
}

// ---- API -----------------------------------------------------------------------------------

constexpr std::array<FieldSpec, 5> kPaginationFields = {
    {{"type"}, {"requestParam"}, {"responseField"}, {"limitParam"}, {"defaultLimit"}}};

Read<PaginationConfig> read_pagination(const Node& node, std::string_view field) {
    auto opened = RecordReader::open(node, "PaginationConfig", kPaginationFields, field);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    const RecordReader& r = *opened;
    PaginationConfig p;
    CORVANTA_READ(p.type, r.required_string(0));
    CORVANTA_READ(p.request_param, r.optional_string(1));
    CORVANTA_READ(p.response_field, r.optional_string(2));
    CORVANTA_READ(p.limit_param, r.optional_string(3));
    CORVANTA_READ(p.default_limit, r.optional_i64(4));
    return p;
}

constexpr std::array<FieldSpec, 8> kEndpointFields = {{{"path"},
                                                       {"method"},
                                                       {"params"},
                                                       {"pagination"},
                                                       {"contentType", "content_type"},
                                                       {"bodyFormat", "body_format"},
                                                       {"bodyEnvelope", "body_envelope"},
                                                       {"minimumRequestIntervalMs"}}};

Read<EndpointConfig> read_endpoint(const Node& node, std::string_view field) {
    auto opened = RecordReader::open(node, "EndpointConfig", kEndpointFields, field);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    const RecordReader& r = *opened;
    EndpointConfig e;
    CORVANTA_READ(e.path, r.required_string(0));
    CORVANTA_READ(e.method, r.optional_string(1));
    CORVANTA_READ(e.params, r.value_map(2, true));
    CORVANTA_READ(e.pagination, optional_record<PaginationConfig>(r, 3, read_pagination));
    CORVANTA_READ(e.content_type, r.optional_string(4));
    CORVANTA_READ(e.body_format, r.optional_string(5));
    CORVANTA_READ(e.body_envelope, r.optional_value(6));
    CORVANTA_READ(e.minimum_request_interval_ms, r.optional_u64(7));
    return e;
}

constexpr std::array<FieldSpec, 3> kApiFields = {{{"baseUrl"}, {"headers"}, {"endpoints"}}};

Read<ApiConfig> read_api(const Node& node, std::string_view field, const ReadOptions& options) {
    auto opened = RecordReader::open(node, "ApiConfig", kApiFields, field);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    const RecordReader& r = *opened;
    ApiConfig a;
    CORVANTA_READ(a.base_url, r.required_string(0));
    if (!is_acceptable_base_url(a.base_url, options.allow_loopback_http)) {
        return std::unexpected(detail::error_at(
            *r.get(0), Kind::InvalidValue,
            "invalid value: expected an https URL with a host for field `baseUrl`"));
    }
    CORVANTA_READ(a.headers, r.string_map(1, true));
    if (auto n = r.get(2)) {
        CORVANTA_READ(a.endpoints, detail::read_named_map<EndpointConfig>(
                                       *n, "endpoints", [](const Node& entry, const std::string&) {
                                           return read_endpoint(entry, "endpoints");
                                       }));
    }
    return a;
}

// ---- Actions, labeling, discovery, subscription --------------------------------------------

constexpr std::array<FieldSpec, 19> kActionFields = {{{"name"},
                                                      {"description"},
                                                      {"icon"},
                                                      {"category"},
                                                      {"keyboardShortcut"},
                                                      {"destructive"},
                                                      {"confirmation"},
                                                      {"actionType"},
                                                      {"endpoint"},
                                                      {"body"},
                                                      {"bodyTemplate", "body_template"},
                                                      {"transform"},
                                                      {"updates"},
                                                      {"composeMode"},
                                                      {"sendEndpoint"},
                                                      {"draftEndpoint"},
                                                      {"adapter"},
                                                      {"operation"},
                                                      {"bodyFormat"}}};

Read<ActionConfig> read_action(const Node& node, std::string_view field) {
    auto opened = RecordReader::open(node, "ActionConfig", kActionFields, field);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    const RecordReader& r = *opened;
    ActionConfig a;
    CORVANTA_READ(a.name, r.optional_string(0));
    CORVANTA_READ(a.description, r.optional_string(1));
    CORVANTA_READ(a.icon, r.optional_string(2));
    CORVANTA_READ(a.category, r.optional_string(3));
    CORVANTA_READ(a.keyboard_shortcut, r.optional_string(4));
    CORVANTA_READ(a.destructive, r.optional_bool(5));
    CORVANTA_READ(a.confirmation, r.optional_string(6));
    CORVANTA_READ(a.action_type, r.optional_string(7));
    CORVANTA_READ(a.endpoint, r.optional_string(8));
    CORVANTA_READ(a.body, r.optional_value(9));
    CORVANTA_READ(a.body_template, r.optional_value(10));
    CORVANTA_READ(a.transform, r.optional_string(11));
    CORVANTA_READ(a.updates, r.value_map(12, false));
    CORVANTA_READ(a.compose_mode, r.optional_string(13));
    CORVANTA_READ(a.send_endpoint, r.optional_string(14));
    CORVANTA_READ(a.draft_endpoint, r.optional_string(15));
    CORVANTA_READ(a.adapter, r.optional_string(16));
    CORVANTA_READ(a.operation, r.optional_string(17));
    CORVANTA_READ(a.body_format, r.optional_string(18));
    return a;
}

constexpr std::array<FieldSpec, 1> kLabelingFields = {{{"mode"}}};

Read<LabelingConfig> read_labeling(const Node& node, std::string_view field) {
    auto opened = RecordReader::open(node, "LabelingConfig", kLabelingFields, field);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    LabelingConfig l;
    CORVANTA_READ(l.mode, opened->required_string(0));
    return l;
}

constexpr std::array<FieldSpec, 2> kDiscoveryFields = {{{"endpoint"}, {"transformation"}}};

Read<DiscoveryConfig> read_discovery(const Node& node, std::string_view field) {
    auto opened = RecordReader::open(node, "DiscoveryConfig", kDiscoveryFields, field);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    DiscoveryConfig d;
    CORVANTA_READ(d.endpoint, opened->required_string(0));
    CORVANTA_READ(d.transformation, opened->required_string(1));
    return d;
}

constexpr std::array<FieldSpec, 10> kSubscriptionFields = {{{"endpoint"},
                                                            {"stopEndpoint"},
                                                            {"body"},
                                                            {"stopBody"},
                                                            {"expirationPath"},
                                                            {"expirationFormat"},
                                                            {"resourceIdPath"},
                                                            {"pubsubTopic"},
                                                            {"renewBeforeSeconds"},
                                                            {"tokenLocation"}}};

Read<SubscriptionConfig> read_subscription(const Node& node, std::string_view field) {
    auto opened = RecordReader::open(node, "SubscriptionConfig", kSubscriptionFields, field);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    const RecordReader& r = *opened;
    SubscriptionConfig s;
    CORVANTA_READ(s.endpoint, r.required_string(0));
    CORVANTA_READ(s.stop_endpoint, r.optional_string(1));
    CORVANTA_READ(s.body, r.required_value(2));
    CORVANTA_READ(s.stop_body, r.optional_value(3));
    CORVANTA_READ(s.expiration_path, r.optional_string(4));
    CORVANTA_READ(s.expiration_format, r.optional_string(5));
    CORVANTA_READ(s.resource_id_path, r.optional_string(6));
    CORVANTA_READ(s.pubsub_topic, r.optional_string(7));
    CORVANTA_READ(s.renew_before_seconds, r.optional_i64(8));
    CORVANTA_READ(s.token_location, r.required_string(9));
    return s;
}

// ---- Transformations -----------------------------------------------------------------------

Read<TransformStep> read_transform_step(const Node& node) {
    if (const auto* name = node.value->if_string()) {
        return TransformStep{*name, {}};
    }
    if (const auto* obj = node.value->if_object()) {
        if (auto r = detail::check_no_repeats(node); !r) {
            return std::unexpected(r.error());
        }
        const Value* name = obj->find("name");
        if (name == nullptr || !name->is_string()) {
            return std::unexpected(
                detail::error_at(node, Kind::InvalidValue, "transform object missing 'name'"));
        }
        TransformStep step{*name->if_string(), {}};
        if (const Value* args = obj->find("args")) {
            if (const auto* list = args->if_array()) {
                step.args = *list;
            }
        }
        return step;
    }
    // The element's kind, not its text: values from the document are never echoed.
    return std::unexpected(detail::error_at(node, Kind::InvalidType,
                                            "transform must be a string or object, got " +
                                                std::string(detail::found_kind(*node.value))));
}

constexpr std::array<FieldSpec, 7> kFieldMappingFields = {{{"target"},
                                                           {"source"},
                                                           {"value"},
                                                           {"extractor"},
                                                           {"extractorArgs"},
                                                           {"transforms"},
                                                           {"mappings"}}};

Read<FieldMapping> read_field_mapping(const Node& node) {
    auto opened = RecordReader::open(node, "FieldMapping", kFieldMappingFields, "mappings");
    if (!opened) {
        return std::unexpected(opened.error());
    }
    const RecordReader& r = *opened;
    FieldMapping m;
    CORVANTA_READ(m.target, r.required_string(0));
    CORVANTA_READ(m.source, r.optional_string(1));
    CORVANTA_READ(m.value, r.optional_value(2));
    CORVANTA_READ(m.extractor, r.optional_string(3));
    CORVANTA_READ(m.extractor_args, r.optional_value(4));
    if (auto n = r.get(5, true)) {
        CORVANTA_READ(m.transforms,
                      detail::read_list<TransformStep>(*n, "transforms", read_transform_step));
    }
    if (auto n = r.get(6)) {
        CORVANTA_READ(m.mappings,
                      detail::read_list<FieldMapping>(*n, "mappings", read_field_mapping));
    }
    return m;
}

constexpr std::array<FieldSpec, 5> kTransformationFields = {
    {{"description"}, {"source"}, {"entityType"}, {"keyField"}, {"mappings"}}};

Read<TransformationConfig> read_transformation(const Node& node, std::string_view field) {
    auto opened = RecordReader::open(node, "TransformationConfig", kTransformationFields, field);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    const RecordReader& r = *opened;
    TransformationConfig t;
    CORVANTA_READ(t.description, r.optional_string(0));
    CORVANTA_READ(t.source, r.optional_string(1));
    CORVANTA_READ(t.entity_type, r.optional_string(2));
    CORVANTA_READ(t.key_field, r.optional_string(3));
    if (auto n = r.get(4)) {
        CORVANTA_READ(t.mappings,
                      detail::read_list<FieldMapping>(*n, "mappings", read_field_mapping));
    }
    return t;
}

// ---- Sync ----------------------------------------------------------------------------------

constexpr std::array<FieldSpec, 3> kCursorFields = {{{"position"}, {"source"}, {"aggregate"}}};

Read<CursorConfig> read_cursor(const Node& node, std::string_view field) {
    auto opened = RecordReader::open(node, "CursorConfig", kCursorFields, field);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    const RecordReader& r = *opened;
    CursorConfig c;
    CORVANTA_READ(c.position, r.required_string(0));
    CORVANTA_READ(c.source, r.required_string(1));
    if (r.get(2, true)) {
        CORVANTA_READ(c.aggregate, r.required_string(2));
    }
    return c;
}

constexpr std::array<FieldSpec, 10> kBackfillFields = {{{"windowDays"},
                                                        {"floorDays"},
                                                        {"forwardDays"},
                                                        {"maxWindows"},
                                                        {"targetItems"},
                                                        {"minWindowDays"},
                                                        {"maxWindowDays"},
                                                        {"minVar"},
                                                        {"maxVar"},
                                                        {"format"}}};

Read<BackfillConfig> read_backfill(const Node& node, std::string_view field) {
    auto opened = RecordReader::open(node, "BackfillConfig", kBackfillFields, field);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    const RecordReader& r = *opened;
    BackfillConfig b;
    CORVANTA_READ(b.window_days, r.required_i64(0));
    CORVANTA_READ(b.floor_days, r.optional_i64(1));
    if (r.get(2, true)) {
        CORVANTA_READ(b.forward_days, r.required_i64(2));
    }
    CORVANTA_READ(b.max_windows, r.optional_i64(3));
    CORVANTA_READ(b.target_items, r.optional_i64(4));
    CORVANTA_READ(b.min_window_days, r.optional_i64(5));
    CORVANTA_READ(b.max_window_days, r.optional_i64(6));
    CORVANTA_READ(b.min_var, r.optional_string(7));
    CORVANTA_READ(b.max_var, r.optional_string(8));
    CORVANTA_READ(b.format, r.optional_string(9));
    return b;
}

constexpr std::array<FieldSpec, 12> kStepFields = {{{"action"},
                                                    {"endpoint"},
                                                    {"transformation"},
                                                    {"source"},
                                                    {"transform"},
                                                    {"input"},
                                                    {"output"},
                                                    {"iterate"},
                                                    {"firstPageOnly"},
                                                    {"flatten"},
                                                    {"params"},
                                                    {"entity"}}};

Read<SequenceStep> read_step(const Node& node) {
    auto opened = RecordReader::open(node, "SequenceStep", kStepFields, "sequences");
    if (!opened) {
        return std::unexpected(opened.error());
    }
    const RecordReader& r = *opened;
    SequenceStep s;
    CORVANTA_READ(s.action, r.required_string(0));
    CORVANTA_READ(s.endpoint, r.optional_string(1));
    CORVANTA_READ(s.transformation, r.optional_string(2));
    CORVANTA_READ(s.source, r.optional_string(3));
    CORVANTA_READ(s.transform, r.optional_string(4));
    CORVANTA_READ(s.input, r.optional_string_list(5));
    CORVANTA_READ(s.output, r.optional_string_list(6));
    CORVANTA_READ(s.iterate, r.optional_bool(7));
    CORVANTA_READ(s.first_page_only, r.optional_bool(8));
    CORVANTA_READ(s.flatten, r.optional_bool(9));
    if (r.get(10)) {
        CORVANTA_READ(s.params, r.string_map(10, true));
    }
    CORVANTA_READ(s.entity, r.optional_string(11));
    return s;
}

constexpr std::array<FieldSpec, 11> kStrategyFields = {{{"name"},
                                                        {"type"},
                                                        {"description"},
                                                        {"priority"},
                                                        {"triggers"},
                                                        {"requires"},
                                                        {"backoff"},
                                                        {"sequence"},
                                                        {"config"},
                                                        {"backfill"},
                                                        {"environments"}}};

Read<StrategyConfig> read_strategy(const Node& node) {
    auto opened = RecordReader::open(node, "StrategyConfig", kStrategyFields, "strategies");
    if (!opened) {
        return std::unexpected(opened.error());
    }
    const RecordReader& r = *opened;
    StrategyConfig s;
    CORVANTA_READ(s.name, r.required_string(0));
    CORVANTA_READ(s.type, r.required_string(1));
    CORVANTA_READ(s.description, r.optional_string(2));
    CORVANTA_READ(s.priority, r.optional_i32(3));
    CORVANTA_READ(s.triggers, r.string_list(4));
    CORVANTA_READ(s.required_strategies, r.optional_string_list(5));
    CORVANTA_READ(s.backoff, r.optional_i64(6));
    CORVANTA_READ(s.sequence, r.optional_string(7));
    CORVANTA_READ(s.config, r.optional_value(8));
    CORVANTA_READ(s.backfill, optional_record<BackfillConfig>(r, 9, read_backfill));
    CORVANTA_READ(s.environments, r.optional_string_list(10));
    return s;
}

constexpr std::array<FieldSpec, 3> kSyncFields = {{{"cursor"}, {"sequences"}, {"strategies"}}};

Read<SyncConfig> read_sync(const Node& node, std::string_view field) {
    auto opened = RecordReader::open(node, "SyncConfig", kSyncFields, field);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    const RecordReader& r = *opened;
    SyncConfig s;
    CORVANTA_READ(s.cursor, optional_record<CursorConfig>(r, 0, read_cursor));
    if (auto n = r.get(1, true)) {
        CORVANTA_READ(s.sequences, detail::read_named_map<std::vector<SequenceStep>>(
                                       *n, "sequences", [](const Node& entry, const std::string&) {
                                           return detail::read_list<SequenceStep>(
                                               entry, "sequences", read_step);
                                       }));
    }
    if (auto n = r.get(2, true)) {
        CORVANTA_READ(s.strategies,
                      detail::read_list<StrategyConfig>(*n, "strategies", read_strategy));
    }
    return s;
}

Read<std::map<std::string, ActionConfig>> read_actions(const Node& node) {
    return detail::read_named_map<ActionConfig>(
        node, "actions",
        [](const Node& entry, const std::string&) { return read_action(entry, "actions"); });
}

constexpr std::array<FieldSpec, 8> kCapabilityFields = {{{"sync"},
                                                         {"api"},
                                                         {"transformations"},
                                                         {"actions"},
                                                         {"messageIdDomain"},
                                                         {"labeling"},
                                                         {"discovery"},
                                                         {"subscription"}}};

Read<CapabilityConfig> read_capability(const Node& node, const ReadOptions& options) {
    auto opened = RecordReader::open(node, "CapabilityConfig", kCapabilityFields);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    const RecordReader& r = *opened;
    CapabilityConfig c;
    CORVANTA_READ(c.sync, optional_record<SyncConfig>(r, 0, read_sync));
    CORVANTA_READ(c.api,
                  optional_record<ApiConfig>(r, 1, [&](const Node& n, std::string_view field) {
                      return read_api(n, field, options);
                  }));
    if (auto n = r.get(2, true)) {
        CORVANTA_READ(c.transformations,
                      detail::read_named_map<TransformationConfig>(
                          *n, "transformations", [](const Node& entry, const std::string&) {
                              return read_transformation(entry, "transformations");
                          }));
    }
    if (auto n = r.get(3, true)) {
        CORVANTA_READ(c.actions, read_actions(*n));
    }
    CORVANTA_READ(c.message_id_domain, r.optional_string(4));
    CORVANTA_READ(c.labeling, optional_record<LabelingConfig>(r, 5, read_labeling));
    CORVANTA_READ(c.discovery, optional_record<DiscoveryConfig>(r, 6, read_discovery));
    CORVANTA_READ(c.subscription, optional_record<SubscriptionConfig>(r, 7, read_subscription));
    return c;
}

bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host == "[::1]") {
        return true;
    }
    if (!host.starts_with("127.")) {
        return false;
    }
    return std::all_of(host.begin(), host.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

}  // namespace

// ---- Records -------------------------------------------------------------------------------

std::int64_t BackfillConfig::step_days() const {
    return std::max<std::int64_t>(window_days, 1);
}

std::pair<std::int64_t, std::int64_t> BackfillConfig::window_days_bounds() const {
    const std::int64_t lower = min_window_days && *min_window_days > 1 ? *min_window_days : 1;
    std::int64_t upper = max_window_days ? *max_window_days : step_days();
    upper = std::max(upper, lower);
    return {lower, upper};
}

std::int64_t BackfillConfig::next_window_days(std::int64_t span, std::int64_t items) const {
    if (!target_items || *target_items <= 0) {
        return step_days();
    }
    span = std::max<std::int64_t>(span, 1);
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Products of two 64-bit values fit 128 bits, so the rounding division cannot overflow.
    __extension__ using Wide = __int128;
    Wide next = 0;
    if (items <= 0) {
        next = static_cast<Wide>(span) * 4;
    } else {
        next = (static_cast<Wide>(*target_items) * span + items / 2) / items;
    }
    const std::int64_t wanted = next > kMax ? kMax : static_cast<std::int64_t>(next);
    const auto [lower, upper] = window_days_bounds();
    return wanted < lower ? lower : std::min(wanted, upper);
}

std::int64_t BackfillConfig::window_cap() const {
    return max_windows ? std::max<std::int64_t>(*max_windows, 1) : 10000;
}

bool BackfillConfig::epoch_format() const {
    return format && *format == "epoch";
}

const std::vector<SequenceStep>* SyncConfig::resolve_sequence(std::string_view name) const {
    auto it = sequences.find(std::string(name));
    return it == sequences.end() ? nullptr : &it->second;
}

namespace {

// Reads the whole text as one value with `read`, the document rules applied.
template <class T, class F>
std::expected<T, ConfigError> read_member_document(std::string_view text, F read) {
    json::LocatedValue doc;
    auto root = detail::read_document(text, doc);
    if (!root) {
        return std::unexpected(std::move(root.error()));
    }
    try {
        return read(*root);
    } catch (const std::bad_alloc&) {
        return std::unexpected(ConfigError{{Kind::Syntax, "out of memory"}, 1, 0});
    }
}

}  // namespace

std::expected<CapabilityConfig, ConfigError> CapabilityConfig::deserialize(
    std::string_view text, const ReadOptions& options) {
    return read_member_document<CapabilityConfig>(
        text, [&](const Node& root) { return read_capability(root, options); });
}

std::expected<std::map<std::string, ActionConfig>, ConfigError> read_capability_actions(
    std::string_view actions_json) {
    return read_member_document<std::map<std::string, ActionConfig>>(actions_json, read_actions);
}

std::expected<SyncConfig, ConfigError> read_sync_config(std::string_view sync_json) {
    return read_member_document<SyncConfig>(sync_json,
                                            [](const Node& root) { return read_sync(root, {}); });
}

const EndpointConfig* CapabilityConfig::endpoint(std::string_view name) const {
    if (!api) {
        return nullptr;
    }
    auto it = api->endpoints.find(std::string(name));
    return it == api->endpoints.end() ? nullptr : &it->second;
}

const TransformationConfig* CapabilityConfig::transformation(std::string_view name) const {
    auto it = transformations.find(std::string(name));
    return it == transformations.end() ? nullptr : &it->second;
}

const ActionConfig* CapabilityConfig::action(std::string_view name) const {
    auto it = actions.find(std::string(name));
    return it == actions.end() ? nullptr : &it->second;
}

const CursorConfig* CapabilityConfig::cursor() const {
    return sync && sync->cursor ? &*sync->cursor : nullptr;
}

const std::vector<SequenceStep>* CapabilityConfig::steps_of(const StrategyConfig& strategy) const {
    if (!sync || !strategy.sequence) {
        return nullptr;
    }
    return sync->resolve_sequence(*strategy.sequence);
}

bool is_acceptable_base_url(std::string_view url, bool allow_loopback_http) {
    for (char c : url) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F || c == '\\' || c == '?' || c == '#') {
            return false;
        }
    }
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos) {
        return false;
    }
    const std::string_view scheme = url.substr(0, colon);
    const std::string_view rest = url.substr(colon + 3);
    const std::string_view authority = rest.substr(0, rest.find('/'));
    if (authority.empty() || authority.find('@') != std::string_view::npos) {
        return false;
    }
    // The host without a port ("[::1]:8080" keeps its brackets).
    std::string_view host = authority;
    if (host.starts_with('[')) {
        host = host.substr(
            0, host.find(']') == std::string_view::npos ? host.size() : host.find(']') + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    if (host.empty()) {
        return false;
    }
    if (ascii_iequals(scheme, "https")) {
        return true;
    }
    return allow_loopback_http && ascii_iequals(scheme, "http") && is_loopback_host(host);
}

}  // namespace corvanta_core::provider_config
