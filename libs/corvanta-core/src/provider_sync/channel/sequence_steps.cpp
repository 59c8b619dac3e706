#include "provider_sync/channel/sequence_steps.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/logging.hpp"
#include "provider_config/mapping.hpp"
#include "provider_config/strategy.hpp"
#include "provider_sync/channel/inline_image.hpp"
#include "provider_sync/channel/log_target.hpp"
#include "provider_sync/channel/request_templates.hpp"
#include "transform/transform.hpp"

namespace corvanta_core::provider_sync::channel {

namespace {

namespace log = corvanta_base::log;
namespace pc = provider_config;

constexpr std::size_t kMaxDropSamples = 5;

std::string no_client() {
    return "provider client unavailable";
}

// The identifier an item is saved or deleted under: "id" when the item has that member, else
// "external_id"; none unless the member found is a JSON string.
std::optional<std::string> item_identifier(const json::Value& item) {
    const json::Object* object = item.if_object();
    if (object == nullptr) {
        return std::nullopt;
    }
    const json::Value* id = object->find("id");
    if (id == nullptr) {
        id = object->find("external_id");
    }
    if (id == nullptr || id->if_string() == nullptr) {
        return std::nullopt;
    }
    return *id->if_string();
}

// The api step's listing of one page.
StepResult api_page(StrategyRun& run, const pc::SequenceStep& step) {
    auto endpoint = resolve_endpoint(run, step);
    if (!endpoint) {
        return std::unexpected(std::move(endpoint.error()));
    }
    if (run.client == nullptr) {
        return std::unexpected(no_client());
    }
    const std::string& name = run.strategy.name;
    std::optional<std::string> token;
    if (endpoint->pagination) {
        const json::Value* stored = run.state.strategy_state_value(name, "pageToken");
        if (stored != nullptr && stored->if_string() != nullptr) {
            token = *stored->if_string();
        }
    }
    auto page = run.client->fetch_page(*endpoint, token);
    if (!page) {
        const pc::ProviderError& error = page.error();
        const pc::EndpointConfig* configured = run.config.endpoint(*step.endpoint);
        const pc::CursorConfig* cursor = run.config.cursor();
        if (error.kind == pc::ProviderErrorKind::RequestFailed &&
            pc::invalidates_cursor(error.status, error.body) && configured != nullptr &&
            endpoint_uses_cursor(*configured) && cursor != nullptr &&
            run.state.cursor(cursor->position).has_value()) {
            run.cursor_invalidated = true;
        }
        return std::unexpected(error.display());
    }
    run.listed += page->items.size();
    if (endpoint->pagination) {
        if (page->next_page_token) {
            if (token && *page->next_page_token == *token) {
                // Fetching the same page again would never end the listing.
                run.state.remove_strategy_state(name, "pageToken");
                run.has_more = false;
                return std::unexpected(std::string("provider repeated its page token"));
            }
            run.state.set_strategy_state(name, "pageToken", json::Value(*page->next_page_token));
            run.has_more = true;
        } else {
            run.state.remove_strategy_state(name, "pageToken");
            run.has_more = false;
        }
    }
    run.last_response = std::move(page->raw);
    store_step_output(run, step, json::Value(std::move(page->items)));
    return {};
}

// An iterating api step run inside a per-item group: the details of every input element.
StepResult api_details(StrategyRun& run, const pc::SequenceStep& step) {
    auto endpoint = resolve_endpoint(run, step);
    if (!endpoint) {
        return std::unexpected(std::move(endpoint.error()));
    }
    auto elements = step_input_array(run, step);
    if (!elements) {
        return std::unexpected(std::move(elements.error()));
    }
    if (run.client == nullptr) {
        return std::unexpected(no_client());
    }
    std::vector<provider_http::PathParams> params;
    params.reserve(elements->size());
    for (const json::Value& element : *elements) {
        params.push_back(render_item_params(step, element));
    }
    json::Array out;
    auto fetch = run.client->fetch_details(*endpoint, std::move(params));
    while (auto result = fetch.next()) {
        if (!*result) {
            return std::unexpected(result->error().display());
        }
        out.push_back(std::move(**result));
        ++run.listed;
        ++run.details_fetched;
    }
    store_step_output(run, step, json::Value(std::move(out)));
    return {};
}

StepResult save(StrategyRun& run, const pc::SequenceStep& step) {
    auto variable = step_input_value(run, step);
    if (!variable) {
        return std::unexpected(std::move(variable.error()));
    }
    const json::Value* input = *variable;
    const std::string type = run.entity_type ? *run.entity_type : default_entity_type(run.config);
    const auto add = [&](const json::Value& item) {
        auto id = item_identifier(item);
        if (!id) {
            return;
        }
        update_cursor_candidate(run, item);
        run.saved.push_back(SavedEntity{type, std::move(*id), run.channel.id, item});
    };
    if (const json::Array* items = input->if_array()) {
        for (const json::Value& item : *items) {
            add(item);
        }
    } else if (input->is_object()) {
        add(*input);
    }
    return {};
}

StepResult remove(StrategyRun& run, const pc::SequenceStep& step) {
    auto variable = step_input_value(run, step);
    if (!variable) {
        return std::unexpected(std::move(variable.error()));
    }
    const json::Value* input = *variable;
    const std::string type =
        step.entity.value_or(run.entity_type.value_or(default_entity_type(run.config)));
    const auto add = [&](const json::Value& element) {
        std::string id;
        if (const std::string* text = element.if_string()) {
            id = *text;
        } else if (auto found = item_identifier(element)) {
            id = std::move(*found);
        }
        if (!id.empty()) {
            run.deleted.push_back(EntityDeletion{type, std::move(id), run.channel.id});
        }
    };
    if (const json::Array* elements = input->if_array()) {
        for (const json::Value& element : *elements) {
            add(element);
        }
    } else if (input->is_string() || input->is_object()) {
        add(*input);
    }
    return {};
}

// The identifier a dropped item is reported under.
std::string dropped_identifier(const json::Value& item, const pc::TransformationConfig& config) {
    const json::Object* object = item.if_object();
    if (object == nullptr) {
        return "<unknown>";
    }
    std::vector<std::string_view> members;
    if (config.key_field) {
        members.emplace_back(*config.key_field);
    }
    members.insert(members.end(), {"external_id", "externalId", "id", "resourceName"});
    for (std::string_view member : members) {
        const json::Value* value = object->find(member);
        if (value == nullptr) {
            continue;
        }
        std::string text = transform::value_to_text(*value);
        return text.empty() ? std::string("<unknown>") : text;
    }
    return "<unknown>";
}

void record_drop(StrategyRun& run, const json::Value& item, const pc::TransformationConfig& config,
                 const std::string& name, const pc::TransformError& error) {
    ++run.dropped_count;
    if (run.dropped_samples.size() < kMaxDropSamples) {
        run.dropped_samples.push_back(dropped_identifier(item, config));
    }
    if (run.dropped_transformations.size() < kMaxDropSamples &&
        std::find(run.dropped_transformations.begin(), run.dropped_transformations.end(), name) ==
            run.dropped_transformations.end()) {
        run.dropped_transformations.push_back(name);
    }
    if (!run.first_transform_error) {
        run.first_transform_error = error.display();
    }
}

json::Value map_items(StrategyRun& run, const json::Array& items,
                      const pc::TransformationConfig& config, const std::string& name,
                      const pc::MappingContext& context) {
    json::Array out;
    for (const json::Value& item : items) {
        auto mapped = pc::transform_item(item, config, context);
        if (!mapped) {
            record_drop(run, item, config, name, mapped.error());
        } else if (*mapped) {
            out.push_back(std::move(**mapped));
        }
    }
    return json::Value(std::move(out));
}

StepResult transform_step(StrategyRun& run, const pc::SequenceStep& step) {
    auto variable = step_input_value(run, step);
    if (!variable) {
        return std::unexpected(std::move(variable.error()));
    }
    const json::Value* input = *variable;
    if (step.source) {
        json::Value out = json::Value::array();
        const json::Array* elements = input->if_array();
        if (step.iterate.value_or(false) && elements != nullptr) {
            json::Array collected;
            for (const json::Value& element : *elements) {
                const json::Value* found = transform::extract_value(element, *step.source);
                if (found == nullptr) {
                    continue;
                }
                const json::Array* nested = found->if_array();
                if (nested != nullptr && step.flatten.value_or(false)) {
                    collected.insert(collected.end(), nested->begin(), nested->end());
                } else {
                    collected.push_back(*found);
                }
            }
            out = json::Value(std::move(collected));
        } else if (!step.iterate.value_or(false) && input->is_object()) {
            if (const json::Value* found = transform::extract_value(*input, *step.source)) {
                out = *found;
            }
        }
        store_step_output(run, step, std::move(out));
        return {};
    }
    if (step.transform) {
        auto result = transform::apply(*step.transform, {}, *input);
        if (!result) {
            return std::unexpected(result.error().display());
        }
        store_step_output(run, step, std::move(*result));
        return {};
    }
    if (!step.transformation) {
        return std::unexpected(std::string("transform step has no transformation"));
    }
    const std::string& name = *step.transformation;
    const pc::TransformationConfig* config = run.config.transformation(name);
    if (config == nullptr) {
        return std::unexpected("transformation not configured: " + name);
    }
    if (config->entity_type) {
        run.entity_type = *config->entity_type;
    }
    const json::Value* response = run.last_response ? &*run.last_response : nullptr;
    const pc::MappingContext context{run.channel.id,    run.channel.external_id,
                                     run.channel.name,  run.channel.capability,
                                     run.channel.color, response};
    json::Value out;
    if (const json::Array* items = pc::transformation_items(*input, *config)) {
        out = map_items(run, *items, *config, name, context);
    } else if (input->is_object()) {
        auto mapped = pc::transform_item(*input, *config, context);
        if (!mapped) {
            record_drop(run, *input, *config, name, mapped.error());
        } else if (*mapped) {
            out = std::move(**mapped);
        }
    }
    store_step_output(run, step, std::move(out));
    return {};
}

// Embeds the small inline images of one message value into its "data.html". A fetch that fails
// is logged and leaves its reference as the provider wrote it; it never fails the run, or one
// broken attachment would hold back the sync of its whole page for good.
void embed_inline_images(StrategyRun& run, const pc::EndpointConfig& endpoint,
                         json::Value& message) {
    json::Object* object = message.if_object();
    if (object == nullptr) {
        return;
    }
    const json::Value* id = object->find("id");
    json::Value* data = object->find("data");
    json::Object* data_object = data == nullptr ? nullptr : data->if_object();
    const json::Value* html = data_object == nullptr ? nullptr : data_object->find("html");
    if (id == nullptr || id->if_string() == nullptr || html == nullptr ||
        html->if_string() == nullptr) {
        return;
    }
    const std::string& html_text = *html->if_string();
    const std::set<std::string> refs = extract_cid_refs(html_text);
    if (refs.empty()) {
        return;
    }
    const json::Value* attachments = object->find("attachments");
    const json::Array* list = attachments == nullptr ? nullptr : attachments->if_array();
    const std::vector<InlineFetch> plan = plan_inline_fetches(list ? *list : json::Array{}, refs);

    std::map<std::string, std::string> replacements;
    std::uint64_t total = 0;
    for (const InlineFetch& fetch : plan) {
        auto response = run.client->fetch_json(
            endpoint, {{"messageId", *id->if_string()}, {"attachmentId", fetch.attachment_id}});
        if (!response) {
            log::warn(kLogTarget, "inline image fetch failed",
                      {{"channel", run.channel.id},
                       {"message", *id->if_string()},
                       {"error", response.error().display()}});
            continue;
        }
        const json::Object* body = response->if_object();
        const json::Value* payload = body == nullptr ? nullptr : body->find("data");
        if (payload == nullptr || payload->if_string() == nullptr) {
            continue;
        }
        auto bytes = decode_base64url_bytes(*payload->if_string());
        if (!bytes || bytes->size() > kMaxInlineImageBytes ||
            total + bytes->size() > kMaxInlineTotalBytes) {
            continue;
        }
        total += bytes->size();
        replacements.insert_or_assign(fetch.content_id, data_uri(fetch.mime_type, *bytes));
    }
    if (!replacements.empty()) {
        std::string replaced = inline_cid_images(html_text, replacements);
        data_object->set("html", json::Value(std::move(replaced)));
    }
}

StepResult inline_images(StrategyRun& run, const pc::SequenceStep& step) {
    auto input = step_input(run, step);
    if (!input) {
        return std::unexpected(std::move(input.error()));
    }
    auto endpoint = resolve_endpoint(run, step);
    if (!endpoint) {
        return std::unexpected(std::move(endpoint.error()));
    }
    if (run.client == nullptr) {
        return std::unexpected(no_client());
    }
    if (json::Array* messages = input->if_array()) {
        for (json::Value& message : *messages) {
            embed_inline_images(run, *endpoint, message);
        }
    } else if (input->is_object()) {
        embed_inline_images(run, *endpoint, *input);
    }
    store_step_output(run, step, std::move(*input));
    return {};
}

StepResult filter_settled(StrategyRun& run, const pc::SequenceStep& step) {
    auto input = step_input(run, step);
    if (!input) {
        return std::unexpected(std::move(input.error()));
    }
    const json::Array* items = input->if_array();
    if (items == nullptr || run.settled == nullptr) {
        store_step_output(run, step, std::move(*input));
        return {};
    }
    const std::string path = step.source.value_or("id");
    std::vector<std::optional<std::string>> item_keys;
    item_keys.reserve(items->size());
    std::vector<std::string> keys;
    for (const json::Value& item : *items) {
        std::string id;
        if (const std::string* text = item.if_string()) {
            id = *text;
        } else if (const json::Value* found = transform::extract_value(item, path);
                   found != nullptr && found->if_string() != nullptr) {
            id = *found->if_string();
        }
        if (id.empty()) {
            item_keys.emplace_back();
            continue;
        }
        std::string key = run.channel.id + ":" + id;
        keys.push_back(key);
        item_keys.emplace_back(std::move(key));
    }
    const std::set<std::string> stored = run.settled->stored_keys(keys);
    if (stored.empty()) {
        store_step_output(run, step, std::move(*input));
        return {};
    }
    json::Array kept;
    for (std::size_t i = 0; i < items->size(); ++i) {
        if (item_keys[i] && stored.contains(*item_keys[i])) {
            continue;
        }
        kept.push_back((*items)[i]);
    }
    const std::size_t skipped = items->size() - kept.size();
    run.settled_skipped += skipped;
    log::debug(kLogTarget, "filter_settled: skipping detail fetches for mail already stored",
               {{"channel", run.channel.id}, {"listed", items->size()}, {"skipped", skipped}});
    store_step_output(run, step, json::Value(std::move(kept)));
    return {};
}

}  // namespace

std::expected<const json::Value*, std::string> step_input_value(const StrategyRun& run,
                                                                const pc::SequenceStep& step) {
    if (!step.input || step.input->empty() || step.input->front().empty()) {
        return std::unexpected(std::string("step has no input"));
    }
    const std::string& name = step.input->front();
    const auto it = run.variables.find(name);
    if (it == run.variables.end()) {
        return std::unexpected("missing input variable: " + name);
    }
    return &it->second;
}

std::expected<json::Value, std::string> step_input(const StrategyRun& run,
                                                   const pc::SequenceStep& step) {
    auto value = step_input_value(run, step);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return **value;
}

std::expected<json::Array, std::string> step_input_array(const StrategyRun& run,
                                                         const pc::SequenceStep& step) {
    auto value = step_input(run, step);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    json::Array* array = value->if_array();
    if (array == nullptr) {
        return std::unexpected("input '" + step.input->front() + "' is not an array");
    }
    return std::move(*array);
}

void store_step_output(StrategyRun& run, const pc::SequenceStep& step, json::Value value) {
    if (step.output && !step.output->empty() && !step.output->front().empty()) {
        run.variables.insert_or_assign(step.output->front(), std::move(value));
    }
}

std::string default_entity_type(const pc::CapabilityConfig& config) {
    for (const auto& [name, transformation] : config.transformations) {
        if (transformation.entity_type) {
            return *transformation.entity_type;
        }
    }
    return "unknown";
}

bool endpoint_uses_cursor(const pc::EndpointConfig& endpoint) {
    constexpr std::string_view kMarker = "{{cursor.";
    if (endpoint.path.find(kMarker) != std::string::npos) {
        return true;
    }
    return std::any_of(endpoint.params.begin(), endpoint.params.end(), [&](const auto& param) {
        const std::string* text = param.second.if_string();
        return text != nullptr && text->find(kMarker) != std::string::npos;
    });
}

StepResult run_step(StrategyRun& run, const pc::SequenceStep& step) {
    if (step.action == "api") {
        return step.iterate.value_or(false) ? api_details(run, step) : api_page(run, step);
    }
    if (step.action == "save") {
        return save(run, step);
    }
    if (step.action == "delete") {
        return remove(run, step);
    }
    if (step.action == "transform") {
        return transform_step(run, step);
    }
    if (step.action == "inline_images") {
        return inline_images(run, step);
    }
    if (step.action == "filter_settled") {
        return filter_settled(run, step);
    }
    return std::unexpected("unknown action: " + step.action);
}

}  // namespace corvanta_core::provider_sync::channel
