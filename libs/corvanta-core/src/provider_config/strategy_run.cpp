#include "provider_config/strategy_run.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <utility>

#include "base/logging.hpp"
#include "provider_config/mapping.hpp"
#include "provider_config/request.hpp"
#include "transform/transform.hpp"

namespace corvanta_core::provider_config {

namespace json = corvanta_base::json;
namespace log = corvanta_base::log;

namespace {

constexpr std::string_view kLogTarget = "corvanta_core::provider_config";
constexpr std::size_t kMaxDropKeys = 5;

bool endpoint_uses_cursor(const EndpointConfig& e) {
    if (e.path.find("{{cursor.") != std::string::npos) {
        return true;
    }
    return std::any_of(e.params.begin(), e.params.end(), [](const auto& p) {
        const std::string* s = p.second.if_string();
        return s != nullptr && s->find("{{cursor.") != std::string::npos;
    });
}

bool is_known_action(std::string_view action) {
    static constexpr std::array<std::string_view, 6> kActions = {
        "api", "save", "delete", "transform", "inline_images", "filter_settled"};
    return std::find(kActions.begin(), kActions.end(), action) != kActions.end();
}

// How many items a provider response carries: the first array among the usual list members, a
// top-level array's elements, or one item for an object with an "id".
std::int64_t count_items(const json::Value& response) {
    if (const json::Array* a = response.if_array()) {
        return static_cast<std::int64_t>(a->size());
    }
    const json::Object* o = response.if_object();
    if (o == nullptr) {
        return 0;
    }
    static constexpr std::array<std::string_view, 10> kListMembers = {
        "messages", "items",       "value",     "events", "contacts",
        "data",     "connections", "resources", "labels", "history"};
    for (std::string_view name : kListMembers) {
        if (const json::Value* v = o->find(name); v != nullptr && v->is_array()) {
            return static_cast<std::int64_t>(v->if_array()->size());
        }
    }
    return o->contains("id") ? 1 : 0;
}

// The identifier an item is stored or removed under: its "id" when it has one, else its
// "external_id"; none when that member is not a string.
std::optional<std::string> item_identifier(const json::Value& item) {
    const json::Object* o = item.if_object();
    if (o == nullptr) {
        return std::nullopt;
    }
    const json::Value* id = o->find("id");
    if (id == nullptr) {
        id = o->find("external_id");
    }
    if (id == nullptr || !id->is_string()) {
        return std::nullopt;
    }
    return *id->if_string();
}

std::optional<std::string> stored_text(const ChannelState& state, std::string_view strategy,
                                       std::string_view key) {
    const json::Value* v = state.strategy_state_value(strategy, key);
    if (v == nullptr || !v->is_string()) {
        return std::nullopt;
    }
    return *v->if_string();
}

class Run {
  public:
    Run(const CapabilityConfig& config, const StrategyConfig& strategy, ChannelState& state,
        const ChannelInfo& channel, const RunServices& services,
        corvanta_base::rfc3339::UnixTime now)
        : config_(config),
          strategy_(strategy),
          state_(state),
          channel_(channel),
          services_(services),
          now_(now) {}

    RunResult execute();

  private:
    using Error = std::optional<std::string>;

    Error run_steps(std::size_t begin, std::size_t end, std::size_t depth);
    Error run_step(const SequenceStep& step);
    Error api_page(const SequenceStep& step);
    Error api_iterate(const SequenceStep& step, std::size_t begin, std::size_t end,
                      std::size_t depth);
    Error save(const SequenceStep& step, const json::Value& input);
    Error remove(const SequenceStep& step, const json::Value& input);
    Error transform(const SequenceStep& step, const json::Value& input);
    Error filter_settled(const SequenceStep& step, const json::Value& input);

    std::expected<const EndpointConfig*, std::string> endpoint_of(const SequenceStep& step) const;
    std::expected<const json::Value*, std::string> input_of(const SequenceStep& step) const;
    void set_output(const SequenceStep& step, json::Value value);
    std::expected<ProviderRequest, std::string> build_request(
        const EndpointConfig& endpoint, const std::map<std::string, std::string>* path_params,
        const std::optional<std::string>& page_token) const;
    std::expected<json::Value, std::string> send(const EndpointConfig& endpoint,
                                                 const ProviderRequest& request);
    json::Value map_page(const json::Value& input, const TransformationConfig& transformation,
                         std::string_view name);
    void record_drop(const json::Value& item, const TransformationConfig& transformation,
                     std::string_view name, const TransformError& error);
    void finish(bool failed);

    const CapabilityConfig& config_;
    const StrategyConfig& strategy_;
    ChannelState& state_;
    const ChannelInfo& channel_;
    const RunServices& services_;
    const corvanta_base::rfc3339::UnixTime now_;

    const std::vector<SequenceStep>* steps_ = nullptr;
    TemplateContext context_;
    std::map<std::string, json::Value, std::less<>> variables_;
    std::optional<std::string> start_token_;
    std::optional<CursorCapture> capture_;
    std::size_t requests_ = 0;
    bool cursor_rejected_ = false;
    bool paging_failed_ = false;
    bool warned_inline_images_ = false;
    RunResult result_;
};

RunResult Run::execute() {
    const std::string& name = strategy_.name;
    const CursorConfig* cursor = config_.cursor();
    if (!state_.is_strategy_in_progress(name)) {
        state_.start_strategy(name, corvanta_base::rfc3339::format_numeric_offset(now_));
        // The cursor is pinned for the whole run, however many pages it takes.
        state_.remove_strategy_state(name, "requestCursor");
        if (cursor != nullptr && strategy_needs_cursor(strategy_, config_)) {
            if (auto stored = state_.cursor(cursor->position)) {
                state_.set_strategy_state(name, "requestCursor", json::Value(*stored));
            }
        }
    }

    result_.record_kind = "unknown";
    for (const auto& [_, t] : config_.transformations) {
        if (t.entity_type) {
            result_.record_kind = *t.entity_type;
            break;
        }
    }

    context_.state = &state_;
    context_.cursor = cursor;
    context_.request_cursor = stored_text(state_, name, "requestCursor");
    context_.channel = channel_;
    context_.now_seconds = now_.seconds;
    if (strategy_.backfill) {
        context_.backfill = &*strategy_.backfill;
        context_.window = begin_backfill_window(*strategy_.backfill, state_, name);
    }
    if (cursor != nullptr) {
        capture_.emplace(*cursor, state_.cursor(cursor->position));
    }
    start_token_ = stored_text(state_, name, "pageToken");

    steps_ = config_.steps_of(strategy_);
    Error error;
    if (steps_ == nullptr) {
        error = "strategy '" + name + "' has no resolvable sequence";
    } else {
        error = run_steps(0, steps_->size(), 0);
    }
    if (error) {
        result_.step_errors.push_back(std::move(*error));
    }
    finish(!result_.step_errors.empty());
    return std::move(result_);
}

void Run::finish(bool failed) {
    const std::string& name = strategy_.name;
    const CursorConfig* cursor = config_.cursor();
    if (failed) {
        // The page whose items did not all get through is fetched again by the next run, unless
        // the paging itself went wrong.
        if (start_token_ && !paging_failed_) {
            state_.set_strategy_state(name, "pageToken", json::Value(*start_token_));
        } else {
            state_.remove_strategy_state(name, "pageToken");
        }
    } else if (capture_ && capture_->candidate()) {
        state_.update_provider_state({{cursor->position, json::Value(*capture_->candidate())}});
    }

    if (cursor_rejected_ && cursor != nullptr) {
        const double at =
            static_cast<double>(now_.seconds) + static_cast<double>(now_.nanos / 1000000) / 1000.0;
        if (recover_invalid_cursor(state_, strategy_, *cursor, at)) {
            result_.cursor_invalidated = true;
            log::warn(kLogTarget,
                      "sync cursor invalidated by provider (410/404) \xE2\x80\x94 falling back to "
                      "full re-sync",
                      {{"strategy", name}, {"channel_id", channel_.id}});
        }
    }

    result_.more_pages = state_.strategy_state_value(name, "pageToken") != nullptr;
    const std::string completed_at = corvanta_base::rfc3339::format_numeric_offset(now_);
    if (strategy_.backfill && !failed) {
        const BackfillConfig& backfill = *strategy_.backfill;
        record_backfill_run(state_, name, result_.saved, result_.listed);
        if (result_.more_pages) {
            return;
        }
        const BackfillProgress progress =
            finish_backfill_window(backfill, state_, name, *context_.window);
        if (progress.complete) {
            log::info(kLogTarget, "calendar backfill complete",
                      {{"strategy", name}, {"reason", progress.reason}});
            state_.complete_strategy(name, true, completed_at, std::nullopt);
            result_.completed = true;
        } else {
            log::info(kLogTarget, "calendar backfill advancing window",
                      {{"strategy", name}, {"next_days", progress.next_days}});
        }
        return;
    }
    if (result_.more_pages) {
        return;
    }
    state_.complete_strategy(
        name, !failed, completed_at,
        failed ? std::optional<std::string>(result_.step_errors.front()) : std::nullopt);
    result_.completed = !failed;
}

Run::Error Run::run_steps(std::size_t begin, std::size_t end, std::size_t depth) {
    const bool resuming = start_token_.has_value();
    for (std::size_t i = begin; i < end;) {
        const SequenceStep& step = (*steps_)[i];
        if (resuming && step.first_page_only.value_or(false)) {
            ++i;
            continue;
        }
        if (step.action == "api" && step.iterate.value_or(false)) {
            // Each element's response goes through the following steps up to and including the
            // next "save".
            std::size_t group_end = i + 1;
            while (group_end < end && (*steps_)[group_end].action != "save") {
                ++group_end;
            }
            if (group_end < end) {
                ++group_end;
            }
            if (Error e = api_iterate(step, i + 1, group_end, depth)) {
                return e;
            }
            i = group_end;
            continue;
        }
        if (Error e = run_step(step)) {
            return e;
        }
        ++i;
    }
    return std::nullopt;
}

Run::Error Run::run_step(const SequenceStep& step) {
    if (!is_known_action(step.action)) {
        return "unknown action: " + step.action;
    }
    if (step.action == "api") {
        return api_page(step);
    }
    auto input = input_of(step);
    if (!input) {
        return std::move(input.error());
    }
    // Copied: the step may overwrite the variable it reads.
    const json::Value value = **input;
    if (step.action == "save") {
        return save(step, value);
    }
    if (step.action == "delete") {
        return remove(step, value);
    }
    if (step.action == "transform") {
        return transform(step, value);
    }
    if (step.action == "filter_settled") {
        return filter_settled(step, value);
    }
    // "inline_images"
    if (services_.inline_images != nullptr) {
        set_output(step, services_.inline_images->resolve(step, value, result_.warnings));
    } else {
        if (!warned_inline_images_) {
            result_.warnings.emplace_back("inline images not resolved: no resolver");
            warned_inline_images_ = true;
        }
        set_output(step, value);
    }
    return std::nullopt;
}

std::expected<const EndpointConfig*, std::string> Run::endpoint_of(const SequenceStep& step) const {
    if (!step.endpoint) {
        return std::unexpected(std::string("api step has no endpoint"));
    }
    const EndpointConfig* e = config_.endpoint(*step.endpoint);
    if (e == nullptr) {
        return std::unexpected("endpoint not configured: " + *step.endpoint);
    }
    return e;
}

std::expected<const json::Value*, std::string> Run::input_of(const SequenceStep& step) const {
    if (!step.input || step.input->empty()) {
        return std::unexpected(std::string("step has no input"));
    }
    const std::string& name = step.input->front();
    const auto it = variables_.find(name);
    if (it == variables_.end()) {
        return std::unexpected("missing input variable: " + name);
    }
    return &it->second;
}

void Run::set_output(const SequenceStep& step, json::Value value) {
    if (step.output && !step.output->empty()) {
        variables_[step.output->front()] = std::move(value);
    }
}

std::expected<ProviderRequest, std::string> Run::build_request(
    const EndpointConfig& endpoint, const std::map<std::string, std::string>* path_params,
    const std::optional<std::string>& page_token) const {
    auto path = render_template(endpoint.path, context_, TemplateTarget::Path);
    if (!path) {
        return std::unexpected(path.error().display());
    }
    if (path_params != nullptr) {
        auto filled = fill_path_params(*path, *path_params);
        if (!filled) {
            return std::unexpected(filled.error().display());
        }
        *path = std::move(*filled);
    }
    EndpointConfig filled = endpoint;
    for (auto& [_, value] : filled.params) {
        if (const std::string* text = value.if_string()) {
            auto rendered = render_template(*text, context_, TemplateTarget::Text);
            if (!rendered) {
                return std::unexpected(rendered.error().display());
            }
            value = json::Value(std::move(*rendered));
        }
    }
    auto url = request_url(*config_.api, filled, *path, page_token);
    if (!url) {
        return std::unexpected(url.error().display());
    }
    return ProviderRequest{request_method(endpoint, "GET"), std::move(*url), std::nullopt,
                           endpoint.minimum_request_interval_ms.value_or(0)};
}

std::expected<json::Value, std::string> Run::send(const EndpointConfig& endpoint,
                                                  const ProviderRequest& request) {
    if (requests_ >= kMaxRequestsPerRun) {
        return std::unexpected("run exceeded " + std::to_string(kMaxRequestsPerRun) +
                               " provider requests");
    }
    ++requests_;
    auto response = services_.client.send(request);
    if (!response) {
        const ProviderError& e = response.error();
        if (e.kind == ProviderError::Kind::RequestFailed && endpoint_uses_cursor(endpoint) &&
            invalidates_cursor(e.status, e.body)) {
            cursor_rejected_ = true;
        }
        return std::unexpected(e.display());
    }
    result_.listed += count_items(*response);
    return std::move(*response);
}

Run::Error Run::api_page(const SequenceStep& step) {
    auto endpoint = endpoint_of(step);
    if (!endpoint) {
        return std::move(endpoint.error());
    }
    const std::string& name = strategy_.name;
    const std::optional<std::string> token = stored_text(state_, name, "pageToken");
    auto request = build_request(**endpoint, nullptr, token);
    if (!request) {
        return std::move(request.error());
    }
    auto response = send(**endpoint, *request);
    if (!response) {
        return std::move(response.error());
    }
    if (auto next = next_page_cursor(**endpoint, *response)) {
        if (token && *next == *token) {
            paging_failed_ = true;
            return std::string("provider repeated its page token");
        }
        const json::Value* counted = state_.strategy_state_value(name, "pageCount");
        const std::int64_t pages =
            counted != nullptr && counted->if_int() != nullptr ? *counted->if_int() : 0;
        if (pages >= kMaxPagesPerStrategy) {
            paging_failed_ = true;
            return "page limit of " + std::to_string(kMaxPagesPerStrategy) + " reached";
        }
        state_.set_strategy_state(name, "pageToken", json::Value(std::move(*next)));
        state_.set_strategy_state(name, "pageCount", json::Value(pages + 1));
    } else {
        state_.remove_strategy_state(name, "pageToken");
        state_.remove_strategy_state(name, "pageCount");
    }
    set_output(step, std::move(*response));
    return std::nullopt;
}

Run::Error Run::api_iterate(const SequenceStep& step, std::size_t begin, std::size_t end,
                            std::size_t depth) {
    if (depth >= kMaxIterateNesting) {
        return std::string("iterating steps nested too deep");
    }
    auto input = input_of(step);
    if (!input) {
        return std::move(input.error());
    }
    const std::string& input_name = step.input->front();
    if (!(*input)->is_array()) {
        return "input '" + input_name + "' is not an array";
    }
    // Copied: the steps of the group may overwrite the variable.
    const json::Array elements = *(*input)->if_array();
    if (elements.size() > kMaxIterateItems) {
        return "input '" + input_name + "' has more than " + std::to_string(kMaxIterateItems) +
               " items";
    }
    auto endpoint = endpoint_of(step);
    if (!endpoint) {
        return std::move(endpoint.error());
    }
    for (const json::Value& element : elements) {
        std::map<std::string, std::string> path_params;
        if (step.params) {
            for (const auto& [key, text] : *step.params) {
                path_params[key] = render_item_template(text, element);
            }
        }
        auto request = build_request(**endpoint, &path_params, std::nullopt);
        if (!request) {
            return std::move(request.error());
        }
        auto response = send(**endpoint, *request);
        if (!response) {
            return std::move(response.error());
        }
        set_output(step, std::move(*response));
        if (Error e = run_steps(begin, end, depth + 1)) {
            return e;
        }
    }
    return std::nullopt;
}

Run::Error Run::save(const SequenceStep& step, const json::Value& input) {
    std::vector<StoredItem> items;
    const auto add = [&](const json::Value& item) {
        if (auto id = item_identifier(item)) {
            items.push_back(StoredItem{std::move(*id), item});
        }
    };
    if (const json::Array* a = input.if_array()) {
        for (const json::Value& item : *a) {
            add(item);
        }
    } else if (input.is_object()) {
        add(input);
    }
    if (!items.empty()) {
        const auto count = static_cast<std::int64_t>(items.size());
        if (capture_) {
            for (const StoredItem& item : items) {
                capture_->offer(item.record);
            }
        }
        auto saved = services_.store.save(result_.record_kind, std::move(items));
        if (!saved) {
            return saved.error().display();
        }
        result_.saved += count;
    }
    set_output(step, input);
    return std::nullopt;
}

Run::Error Run::remove(const SequenceStep& step, const json::Value& input) {
    std::vector<std::string> ids;
    const auto add = [&](const json::Value& item) {
        if (const std::string* s = item.if_string()) {
            ids.push_back(*s);
        } else if (auto id = item_identifier(item)) {
            ids.push_back(std::move(*id));
        }
    };
    if (const json::Array* a = input.if_array()) {
        for (const json::Value& item : *a) {
            add(item);
        }
    } else {
        add(input);
    }
    if (!ids.empty()) {
        const auto count = static_cast<std::int64_t>(ids.size());
        auto removed =
            services_.store.remove(step.entity.value_or(result_.record_kind), std::move(ids));
        if (!removed) {
            return removed.error().display();
        }
        result_.deleted += count;
    }
    set_output(step, input);
    return std::nullopt;
}

Run::Error Run::transform(const SequenceStep& step, const json::Value& input) {
    if (step.source) {
        if (!step.iterate.value_or(false)) {
            const json::Value* v = transform::extract_value(input, *step.source);
            set_output(step, v != nullptr ? *v : json::Value());
            return std::nullopt;
        }
        const json::Array* elements = input.if_array();
        if (elements == nullptr) {
            return "input '" + step.input->front() + "' is not an array";
        }
        json::Array out;
        for (const json::Value& element : *elements) {
            const json::Value* v = transform::extract_value(element, *step.source);
            if (v == nullptr) {
                continue;
            }
            if (const json::Array* members = v->if_array();
                members != nullptr && step.flatten.value_or(false)) {
                out.insert(out.end(), members->begin(), members->end());
            } else {
                out.push_back(*v);
            }
        }
        set_output(step, json::Value(std::move(out)));
        return std::nullopt;
    }
    if (step.transform) {
        auto r = transform::apply(*step.transform, {}, input);
        if (!r) {
            return r.error().display();
        }
        set_output(step, std::move(*r));
        return std::nullopt;
    }
    if (!step.transformation) {
        return std::string("transform step has no transformation");
    }
    const TransformationConfig* t = config_.transformation(*step.transformation);
    if (t == nullptr) {
        return "transformation not configured: " + *step.transformation;
    }
    if (t->entity_type) {
        result_.record_kind = *t->entity_type;
    }
    set_output(step, map_page(input, *t, *step.transformation));
    return std::nullopt;
}

json::Value Run::map_page(const json::Value& input, const TransformationConfig& transformation,
                          std::string_view name) {
    const MappingContext context{channel_.id,         channel_.external_id, channel_.name,
                                 channel_.capability, channel_.color,       &input};
    if (const json::Array* items = transformation_items(input, transformation)) {
        if (!transformation.mappings) {
            return json::Value(*items);
        }
        json::Array out;
        for (const json::Value& item : *items) {
            auto mapped = transform_item(item, transformation, context);
            if (!mapped) {
                record_drop(item, transformation, name, mapped.error());
            } else if (*mapped && (*mapped)->is_object()) {
                out.push_back(std::move(**mapped));
            }
        }
        return json::Value(std::move(out));
    }
    if (!input.is_object()) {
        return json::Value();
    }
    auto mapped = transform_item(input, transformation, context);
    if (!mapped) {
        record_drop(input, transformation, name, mapped.error());
        return json::Value();
    }
    return mapped->value_or(json::Value());
}

void Run::record_drop(const json::Value& item, const TransformationConfig& transformation,
                      std::string_view name, const TransformError& error) {
    MappingDrops& d = result_.dropped;
    ++d.count;
    if (d.first_error.empty()) {
        d.first_error = error.display();
    }
    if (d.transformations.size() < kMaxDropKeys &&
        std::find(d.transformations.begin(), d.transformations.end(), name) ==
            d.transformations.end()) {
        d.transformations.emplace_back(name);
    }
    if (d.keys.size() >= kMaxDropKeys) {
        return;
    }
    std::string key = "<unknown>";
    if (const json::Object* o = item.if_object()) {
        const auto text_of = [&](std::string_view member) -> std::optional<std::string> {
            const json::Value* v = o->find(member);
            if (v == nullptr) {
                return std::nullopt;
            }
            std::string text = transform::value_to_text(*v);
            return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
        };
        std::optional<std::string> found;
        if (transformation.key_field) {
            found = text_of(*transformation.key_field);
        }
        for (std::string_view member : {"external_id", "externalId", "id", "resourceName"}) {
            if (found) {
                break;
            }
            found = text_of(member);
        }
        if (found) {
            key = std::move(*found);
        }
    }
    d.keys.push_back(std::move(key));
}

Run::Error Run::filter_settled(const SequenceStep& step, const json::Value& input) {
    const json::Array* items = input.if_array();
    if (items == nullptr) {
        return "input '" + step.input->front() + "' is not an array";
    }
    json::Array kept;
    const std::string path = step.source.value_or("id");
    for (const json::Value& item : *items) {
        const json::Value* id = transform::extract_value(item, path);
        if (id != nullptr && (id->is_string() || id->is_number()) &&
            services_.store.is_settled(transform::value_to_text(*id))) {
            ++result_.settled_skipped;
            continue;
        }
        kept.push_back(item);
    }
    set_output(step, json::Value(std::move(kept)));
    return std::nullopt;
}

}  // namespace

RunResult run_strategy(const CapabilityConfig& config, const StrategyConfig& strategy,
                       ChannelState& state, const ChannelInfo& channel, const RunServices& services,
                       corvanta_base::rfc3339::UnixTime now) {
    return Run(config, strategy, state, channel, services, now).execute();
}

}  // namespace corvanta_core::provider_config
