/*
 * Carries out queued user actions against a provider, as its capability config describes.
 * `execute_action` parses the entry's payload and takes one of two paths: mail actions build an
 * envelope and encode it in the endpoint's body format, while the others look up a configured
 * action and derive the body from a transform, a fixed body or a template. Both end in the local
 * `send`, and each step returns its `ActionError` at once, so a bad payload or config stops the
 * action before a request is made. `find_sent_message` stands apart: it searches the provider for
 * a copy of an earlier send by its Message-ID.
 */
#include "provider_sync/action/action.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <utility>

#include "base/base64.hpp"
#include "base/text.hpp"
#include "provider_config/mapping.hpp"
#include "provider_sync/action/mail_builder.hpp"
#include "transform/transform.hpp"

namespace corvanta_core::provider_action {

namespace error = corvanta_base::error;
namespace json = corvanta_base::json;
namespace text = corvanta_base::text;
namespace base64 = corvanta_base::base64;
using json::Value;
using provider_config::CapabilityConfig;
using provider_config::EndpointConfig;

// The kinds that break out of the switch need no prefix: `ActionError::display` builds the text
// for four of them, and a provider failure already carries its full text.
error::Format error_format(ActionErrorKind kind) noexcept {
    switch (kind) {
        case ActionErrorKind::NoApiBlock:
            return error::prefixed("capability config has no api block");
        case ActionErrorKind::Transform:
            return error::prefixed("outbound transform failed: ");
        case ActionErrorKind::InvalidPayload:
            return error::prefixed("invalid action payload: ");
        case ActionErrorKind::NoAction:
        case ActionErrorKind::NoEndpoint:
        case ActionErrorKind::NoTransformation:
        case ActionErrorKind::Unsupported:
        case ActionErrorKind::Provider:
            break;
    }
    return error::kPlain;
}

// For the four kinds handled here `message` holds only a name, so code that creates such an error
// must pass the bare name: "send" with `NoEndpoint` reads "no endpoint 'send' in capability
// config". The remaining kinds use the shared format.
std::string ActionError::display() const {
    switch (kind) {
        case ActionErrorKind::NoAction:
            return "no action '" + message + "' in capability config";
        case ActionErrorKind::NoEndpoint:
            return "no endpoint '" + message + "' in capability config";
        case ActionErrorKind::NoTransformation:
            return "no transformation '" + message + "' in capability config";
        case ActionErrorKind::Unsupported:
            return "action '" + message + "' not yet supported in the core";
        default:
            return Error::display();
    }
}

namespace {

// Also the format assumed when an endpoint names none. `mail_body` and `find_sent_message` both
// rely on this default and have to agree on it.
constexpr std::string_view kRawFormat = "rfc2822_raw_base64url";

// Returning `std::unexpected` lets one helper serve functions with different result types, since
// it converts to each `std::expected` that has this error type.
std::unexpected<ActionError> fail(ActionErrorKind kind, std::string message = {}) {
    ActionError e;
    e.kind = kind;
    e.message = std::move(message);
    return std::unexpected(std::move(e));
}

// Keeps the provider's kind and status beside the text, so a caller can tell failures apart
// without parsing the message.
std::unexpected<ActionError> provider_failure(const provider_config::ProviderError& cause) {
    ActionError e;
    e.kind = ActionErrorKind::Provider;
    e.message = cause.display();
    e.provider_kind = cause.kind;
    e.status = cause.status;
    return std::unexpected(std::move(e));
}

// Translates queue names into the names used by the config. Other names pass unchanged, so an
// entry typed "send" takes the same path as "send_email".
std::string mapped_action_name(std::string_view action_type) {
    if (action_type == "star") {
        return "favorite";
    }
    if (action_type == "unstar") {
        return "unfavorite";
    }
    if (action_type == "send_email") {
        return "send";
    }
    return std::string(action_type);
}

// The article is part of the name because the result completes a sentence, as in "found an array".
std::string_view kind_name(const Value& value) {
    switch (value.type()) {
        case Value::Type::Null:
            return "null";
        case Value::Type::Bool:
            return "a boolean";
        case Value::Type::Int:
        case Value::Type::UInt:
        case Value::Type::Float:
            return "a number";
        case Value::Type::String:
            return "a string";
        case Value::Type::Array:
            return "an array";
        case Value::Type::Object:
            break;
    }
    return "an object";
}

// Only an object is accepted at the top level. The payload `[1]` fails with "invalid action
// payload: expected a JSON object, found an array".
std::expected<json::Object, ActionError> parse_payload(std::string_view payload) {
    auto parsed = json::parse(payload);
    if (!parsed) {
        return fail(ActionErrorKind::InvalidPayload, parsed.error().message);
    }
    json::Object* object = parsed->if_object();
    if (object == nullptr) {
        return fail(ActionErrorKind::InvalidPayload,
                    "expected a JSON object, found " + std::string(kind_name(*parsed)));
    }
    return std::move(*object);
}

// The same value with every object's members in ascending byte order of their names, as every
// JSON object the core writes (the client writes bodies in member order).
Value in_byte_order(Value value) {
    // Writing sorted and parsing again reorders nested objects as well. If either step fails the
    // value is returned in the order it had, so ordering never blocks an action.
    auto written = json::write_sorted(value);
    if (!written) {
        return value;
    }
    auto reread = json::parse(*written);
    return reread ? std::move(*reread) : std::move(value);
}

// Null means either that the member is missing or that it is not a string; callers do not tell
// these apart. The pointer refers into `object` and is valid only as long as that is alive and
// unchanged.
const std::string* text_member(const json::Object& object, std::string_view name) {
    const Value* v = object.find(name);
    return v != nullptr ? v->if_string() : nullptr;
}

std::optional<std::string> optional_text(const json::Object& object, std::string_view name) {
    const std::string* s = text_member(object, name);
    return s != nullptr ? std::optional<std::string>(*s) : std::nullopt;
}

// Compiled once, on first use. Names consist of ASCII letters, digits and underscores, so `{{ name
// }}` and `{{a.b}}` do not match and stay as plain text.
const re2::RE2& placeholder_pattern() {
    static const re2::RE2 pattern(R"(\{\{([A-Za-z0-9_]+)\}\})");
    return pattern;
}

// A missing variable and a null one both read as nothing inside longer text: "Re: {{subject}}"
// without a subject becomes "Re: ".
std::string variable_text(const Value* value) {
    if (value == nullptr || value->is_null()) {
        return {};
    }
    return transform::value_to_text(*value);
}

// ---- Mail ------------------------------------------------------------------------------------

// The payload's attachments. An element that is not an object with text `filename`, `mimeType`
// and `data`, or whose data is not canonical padded base64, fails the whole action: sending the
// mail without a file the user attached would lose it without a trace.
std::expected<std::vector<EmailAttachment>, ActionError> payload_attachments(
    const json::Object& payload) {
    std::vector<EmailAttachment> out;
    const Value* member = payload.find("attachments");
    const json::Array* elements = member != nullptr ? member->if_array() : nullptr;
    // A missing member, or one that is not an array, counts as no attachments; the strict checks
    // apply to the elements.
    if (elements == nullptr) {
        return out;
    }
    for (std::size_t i = 0; i < elements->size(); ++i) {
        const std::string where = "attachment " + std::to_string(i);
        const json::Object* element = (*elements)[i].if_object();
        // An element that is not an object leaves all three pointers null, so the single test
        // below covers it together with missing members. The position in the error counts from
        // zero.
        const std::string* filename =
            element != nullptr ? text_member(*element, "filename") : nullptr;
        const std::string* mime_type =
            element != nullptr ? text_member(*element, "mimeType") : nullptr;
        const std::string* data = element != nullptr ? text_member(*element, "data") : nullptr;
        if (filename == nullptr || mime_type == nullptr || data == nullptr) {
            return fail(ActionErrorKind::InvalidPayload,
                        where + " needs text members filename, mimeType and data");
        }
        auto bytes = base64::decode(*data);
        if (!bytes) {
            return fail(ActionErrorKind::InvalidPayload,
                        where + " data is not valid base64: " + bytes.error().display());
        }
        out.push_back(EmailAttachment{*filename, *mime_type, std::move(*bytes)});
    }
    return out;
}

std::optional<std::string> sender_address(std::string_view sender) {
    const std::string_view trimmed = text::trim_unicode_whitespace(sender);
    if (trimmed.find('@') == std::string_view::npos ||
        trimmed.find(' ') != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

std::expected<EmailEnvelope, ActionError> payload_envelope(const json::Object& payload,
                                                           const CapabilityConfig& config,
                                                           std::string_view sender) {
    EmailEnvelope envelope;
    envelope.from_display_name = std::string(sender);
    envelope.from_email = sender_address(sender);
    // The sender text serves as display name unless the payload supplies one. That name is used
    // only when the sender is an address and the name is more than white space; otherwise the
    // sender text stays.
    if (const auto name = optional_text(payload, kSenderNameMember);
        name && envelope.from_email && !text::trim_unicode_whitespace(*name).empty()) {
        envelope.from_display_name = *name;
    }
    envelope.to = payload_string_list(payload, "recipients");
    envelope.cc = payload_string_list(payload, "ccRecipients");
    envelope.bcc = payload_string_list(payload, "bccRecipients");
    envelope.subject = optional_text(payload, "subject").value_or("");
    envelope.body = optional_text(payload, "body").value_or("");
    const Value* is_html = payload.find("isHtml");
    // Only a JSON `true` turns HTML on. The string "true" or the number 1 leaves the body as plain
    // text.
    envelope.is_html = is_html != nullptr && is_html->if_bool() != nullptr && *is_html->if_bool();
    envelope.in_reply_to = optional_text(payload, "inReplyTo");
    envelope.references = optional_text(payload, "references");
    // Attachments are the one part that can fail the envelope; other members that are missing or
    // of the wrong type fall back to empty values.
    auto attachments = payload_attachments(payload);
    if (!attachments) {
        return std::unexpected(std::move(attachments.error()));
    }
    envelope.attachments = std::move(*attachments);
    // An empty configured domain is treated like an absent one, as `new_send_message_id` does.
    envelope.message_id_domain = config.message_id_domain && !config.message_id_domain->empty()
                                     ? *config.message_id_domain
                                     : std::string(kPlaceholderDomain);
    return envelope;
}

std::expected<Value, ActionError> mail_body(std::string_view endpoint_name,
                                            const EndpointConfig& endpoint,
                                            const json::Object& payload,
                                            const EmailEnvelope& envelope,
                                            corvanta_base::rfc3339::UnixTime now) {
    const std::string format = endpoint.body_format.value_or(std::string(kRawFormat));
    // A reply that must stay in its provider thread is refused when the thread id is absent or
    // empty. The test applies to raw sends only, so a draft with the same payload goes through.
    if (endpoint_name == "send" && format == kRawFormat) {
        const std::string* intent = text_member(payload, "threadingIntent");
        const std::string* thread = text_member(payload, "threadId");
        if (intent != nullptr && *intent == "providerRequired" &&
            (thread == nullptr || thread->empty())) {
            return fail(ActionErrorKind::InvalidPayload,
                        "same-account reply is missing its provider thread id");
        }
    }
    if (format == kRawFormat) {
        // The send's own Message-ID, fixed when it was first attempted: every attempt sends the
        // same message, so a copy the provider kept from a lost answer can be found.
        const std::optional<std::string> message_id = optional_text(payload, kMessageIdMember);
        const std::string encoded = to_base64url(build_rfc5322(
            envelope, now, message_id ? std::optional<std::string_view>(*message_id) : std::nullopt,
            default_boundary()));
        // Without an envelope template the body is just the encoded message under `raw`.
        if (!endpoint.body_envelope) {
            return Value::object({{"raw", encoded}});
        }
        TemplateVariables variables{{"rfc2822_base64url", encoded}};
        // The thread id is set only when the payload has one. A template member
        // `"threadId":"{{threadId}}"` otherwise renders to empty text, and `render_template`
        // leaves it out of the body.
        if (const Value* thread = payload.find("threadId")) {
            variables.set("threadId", *thread);
        }
        return render_template(*endpoint.body_envelope, variables);
    }
    if (format == "graph_send_mail") {
        return build_graph_message(envelope, true);
    }
    if (format == "graph_draft_message") {
        return build_graph_draft_message(envelope);
    }
    if (format == "rfc2822_smtp") {
        return fail(ActionErrorKind::Unsupported, "smtp");
    }
    // An unknown format is an error and does not fall back to the raw one, so no request goes out
    // in a form the endpoint was not configured for.
    return fail(ActionErrorKind::Unsupported, "body format '" + format + "'");
}

// The shared last step of both paths. An empty `body` means a request without one, which differs
// from a body that is JSON null.
std::expected<Value, ActionError> send(const provider_http::ProviderRequests& client,
                                       const EndpointConfig& endpoint, const json::Object& payload,
                                       std::optional<Value> body) {
    if (body) {
        body = in_byte_order(std::move(*body));
    }
    // A 2xx without a body comes back as null: that is success, not a reason to send again.
    auto response = client.fetch_json_with_body(endpoint, action_path_params(payload), body);
    if (!response) {
        return provider_failure(response.error());
    }
    return std::move(*response);
}

// ---- Sent copies ------------------------------------------------------------------------------

constexpr std::size_t kSentLookupLimit = 25;
// Bounds the search together with the limit above: at most five page fetches and 25 message
// fetches for one lookup, however many pages the provider offers.
constexpr int kSentLookupPages = 5;

// The value of the first header `name` (ASCII case ignored) of a provider message document
// ("payload.headers": [{"name", "value"}...]).
std::optional<std::string> document_header(const Value& document, std::string_view name) {
    // Each step down the document yields null when a level is missing or has another type, so a
    // malformed document ends as "no such header" and not as an error.
    const json::Object* object = document.if_object();
    const Value* payload = object != nullptr ? object->find("payload") : nullptr;
    const json::Object* members = payload != nullptr ? payload->if_object() : nullptr;
    const Value* headers = members != nullptr ? members->find("headers") : nullptr;
    const json::Array* list = headers != nullptr ? headers->if_array() : nullptr;
    if (list == nullptr) {
        return std::nullopt;
    }
    for (const Value& header : *list) {
        const json::Object* h = header.if_object();
        const std::string* n = h != nullptr ? text_member(*h, "name") : nullptr;
        const std::string* v = h != nullptr ? text_member(*h, "value") : nullptr;
        // The first match wins. Both sides are lowered because providers spell names differently:
        // "Message-Id" has to match "Message-ID".
        if (n != nullptr && v != nullptr && text::ascii_lower(*n) == text::ascii_lower(name)) {
            return *v;
        }
    }
    return std::nullopt;
}

// Whether a From header value ("Name <address>" or a bare address) names `address` (ASCII case
// ignored).
bool from_names(std::string_view from, std::string_view address) {
    std::string_view named = text::trim_spaces_tabs(from);
    if (const std::size_t open = named.rfind('<'); open != std::string_view::npos) {
        named.remove_prefix(open + 1);
        named = named.substr(0, named.find('>'));
    }
    return text::ascii_lower(text::trim_spaces_tabs(named)) == text::ascii_lower(address);
}

// True only for an answer with status 404 or 410. Other failures say nothing about whether the
// message exists, so the caller must not skip over them.
bool gone(const provider_config::ProviderError& error) {
    return error.kind == provider_config::ProviderErrorKind::RequestFailed &&
           (error.status == 404 || error.status == 410);
}

// ---- Configured actions ----------------------------------------------------------------------

std::expected<std::optional<Value>, ActionError> configured_body(
    const provider_config::ActionConfig& action, const CapabilityConfig& config,
    const json::Object& payload) {
    // The sources are tried in a fixed order: transform, then fixed body, then template. The first
    // one configured is used and the rest are ignored.
    if (action.transform) {
        const auto found = config.transformations.find(*action.transform);
        if (found == config.transformations.end()) {
            return fail(ActionErrorKind::NoTransformation, *action.transform);
        }
        const Value whole(payload);
        // The transform reads the payload's `entity` member when there is one, otherwise the whole
        // payload.
        const Value* entity = payload.find("entity");
        auto result = provider_config::transform_item(
            entity != nullptr ? *entity : whole, found->second, provider_config::MappingContext{});
        if (!result) {
            return fail(ActionErrorKind::Transform, result.error().display());
        }
        // A transform without a result is not an error: the request is still sent, with no body.
        if (!*result) {
            return std::optional<Value>();
        }
        // Placeholders in the transform's output take their values from the whole payload, even
        // when the transform itself saw only `entity`.
        return std::optional<Value>(render_template(**result, payload));
    }
    if (action.body) {
        // Passed on without rendering, so text such as `{{id}}` in a fixed body is sent literally.
        return std::optional<Value>(*action.body);
    }
    if (action.body_template) {
        return std::optional<Value>(render_template(*action.body_template, payload));
    }
    return std::optional<Value>();
}

// Checks the configuration from the outside in: action, adapter, endpoint, then body. The request
// is made only when all of them are sound.
std::expected<Value, ActionError> execute_configured_action(
    const std::string& name, const json::Object& payload, const CapabilityConfig& config,
    const provider_http::ProviderRequests& client) {
    const auto found = config.actions.find(name);
    if (found == config.actions.end()) {
        return fail(ActionErrorKind::NoAction, name);
    }
    const provider_config::ActionConfig& action = found->second;
    // An action that names no adapter uses HTTP.
    if (action.adapter && *action.adapter != "http") {
        return fail(ActionErrorKind::Unsupported, "adapter '" + *action.adapter + "'");
    }
    if (!action.endpoint) {
        return fail(ActionErrorKind::NoEndpoint, "(none on action '" + name + "')");
    }
    auto endpoint = find_endpoint(config, *action.endpoint);
    if (!endpoint) {
        return std::unexpected(std::move(endpoint.error()));
    }
    auto body = configured_body(action, config, payload);
    if (!body) {
        return std::unexpected(std::move(body.error()));
    }
    // The double dereference goes through the `expected` and then through the pointer it holds,
    // which refers to the endpoint inside `config`.
    return send(client, **endpoint, payload, std::move(*body));
}

}  // namespace

// ---- Building blocks -------------------------------------------------------------------------

std::expected<const EndpointConfig*, ActionError> find_endpoint(const CapabilityConfig& config,
                                                                std::string_view name) {
    // A config without an API block gets its own error, so that it is not mistaken for a misspelt
    // endpoint name.
    if (!config.api) {
        return fail(ActionErrorKind::NoApiBlock);
    }
    const auto found = config.api->endpoints.find(std::string(name));
    if (found == config.api->endpoints.end()) {
        return fail(ActionErrorKind::NoEndpoint, std::string(name));
    }
    // Points into `config`, which must outlive the use of the result and stay unchanged meanwhile.
    return &found->second;
}

// Elements that are not strings are skipped without an error: `["a", 5, "b"]` gives "a" and "b".
// Order and duplicates are kept, and a missing member gives an empty list.
std::vector<std::string> payload_string_list(const json::Object& payload, std::string_view name) {
    std::vector<std::string> out;
    const Value* member = payload.find(name);
    if (const json::Array* elements = member != nullptr ? member->if_array() : nullptr) {
        for (const Value& element : *elements) {
            if (const std::string* s = element.if_string()) {
                out.push_back(*s);
            }
        }
    }
    return out;
}

// `externalId` fills the path parameter `id`, and `pathParams` is applied after it, so an explicit
// entry wins: `{"externalId":"m1","pathParams":{"id":"m2"}}` gives `id` = "m2". Values that are
// not strings are ignored.
provider_http::PathParams action_path_params(const json::Object& payload) {
    provider_http::PathParams params;
    if (const std::string* id = text_member(payload, "externalId")) {
        params["id"] = *id;
    }
    const Value* extra = payload.find("pathParams");
    if (const json::Object* members = extra != nullptr ? extra->if_object() : nullptr) {
        for (const auto& [name, value] : *members) {
            if (const std::string* s = value.if_string()) {
                params[name] = *s;
            }
        }
    }
    return params;
}

// A text that is exactly one placeholder takes the variable's value with its type, while a
// placeholder within other text is written as text. With `count` = 5, "{{count}}" gives the number
// 5 and "n={{count}}" the string "n=5".
Value render_template_text(std::string_view source, const TemplateVariables& variables) {
    const re2::RE2& pattern = placeholder_pattern();
    const re2::StringPiece input(source.data(), source.size());
    re2::StringPiece groups[2];
    std::string out;
    std::size_t copied = 0;
    std::size_t count = 0;
    // Matching runs over `source`, never over `out`, so placeholder text inside an inserted value
    // is not expanded. `copied` marks the end of the part already handled. For "Re: {{s}}!" the
    // match starts at 4, `copied` becomes 9, and the "!" is added after the loop.
    while (copied <= source.size() &&
           pattern.Match(input, copied, source.size(), re2::RE2::UNANCHORED, groups, 2)) {
        const auto start = static_cast<std::size_t>(groups[0].data() - source.data());
        const std::string_view variable(groups[1].data(), groups[1].size());
        if (count == 0 && start == 0 && groups[0].size() == source.size()) {
            const Value* value = variables.find(variable);
            // An unknown variable gives an empty string, not null; within an object
            // `render_template` drops the member in either case.
            return value != nullptr ? *value : Value(std::string());
        }
        out.append(source.substr(copied, start - copied));
        out += variable_text(variables.find(variable));
        copied = start + groups[0].size();
        ++count;
    }
    if (count == 0) {
        return Value(std::string(source));
    }
    out.append(source.substr(copied));
    return Value(std::move(out));
}

// Renders strings at every depth and leaves member names as written. Objects lose members that
// come out null or empty, but arrays keep such elements, so positions in an array do not shift.
Value render_template(const Value& value, const TemplateVariables& variables) {
    if (const std::string* s = value.if_string()) {
        return render_template_text(*s, variables);
    }
    if (const json::Array* elements = value.if_array()) {
        json::Array out;
        out.reserve(elements->size());
        for (const Value& element : *elements) {
            out.push_back(render_template(element, variables));
        }
        return Value(std::move(out));
    }
    if (const json::Object* members = value.if_object()) {
        std::vector<json::Member> kept;
        for (const auto& [name, member] : *members) {
            Value rendered = render_template(member, variables);
            const std::string* s = rendered.if_string();
            // Lets a template list optional members. `{"a":"{{missing}}","b":0}` becomes
            // `{"b":0}`: zero, false and empty objects or arrays are values and stay. The rule
            // also drops a member that the template itself wrote as null or "".
            if (rendered.is_null() || (s != nullptr && s->empty())) {
                continue;
            }
            kept.emplace_back(name, std::move(rendered));
        }
        // Sorting by name makes the member order independent of how the template was written.
        std::ranges::sort(kept, {}, &json::Member::first);
        json::Object out;
        for (auto& [name, member] : kept) {
            out.set(std::move(name), std::move(member));
        }
        return Value(std::move(out));
    }
    return value;
}

// To have repeated attempts carry one id, the result must be in the payload under
// `kMessageIdMember` before `mail_body` reads it.
std::string new_send_message_id(const CapabilityConfig& config) {
    return generate_message_id(config.message_id_domain && !config.message_id_domain->empty()
                                   ? std::string_view(*config.message_id_domain)
                                   : kPlaceholderDomain);
}

// An empty result means no copy was found within the limits, which does not prove that the message
// was never sent. A failed lookup is returned as an error, so the two cannot be confused.
std::expected<std::optional<Value>, ActionError> find_sent_message(
    const CapabilityConfig& config, const provider_http::ProviderRequests& client,
    std::string_view message_id, std::string_view sender) {
    if (!config.api || message_id.empty()) {
        return std::nullopt;
    }
    const EndpointConfig* send = config.endpoint("send");
    const EndpointConfig* list = config.endpoint("list");
    const EndpointConfig* get = config.endpoint("get");
    // The search needs all three endpoints and a raw send format, because only the raw path puts
    // the payload's Message-ID into the message. Configs that lack any of these give an empty
    // result without a request.
    if (send == nullptr || send->body_format.value_or(std::string(kRawFormat)) != kRawFormat ||
        list == nullptr || get == nullptr) {
        return std::nullopt;
    }
    std::string_view bare = text::trim_spaces_tabs(message_id);
    // The search term takes the id without its angle brackets: "<a@b>" becomes "a@b". The length
    // test leaves "<>" alone, which would otherwise become empty.
    if (bare.starts_with('<') && bare.ends_with('>') && bare.size() > 2) {
        bare = bare.substr(1, bare.size() - 2);
    }
    // The address the send went out from; without one only the Message-ID can tell.
    const std::optional<std::string> own_address = sender_address(sender);
    // Works on a copy, so the shared config keeps its own parameters. The three set below replace
    // entries of the same name; other parameters of the list endpoint still apply.
    EndpointConfig query = *list;
    query.params["q"] = Value("rfc822msgid:" + std::string(bare));
    query.params["labelIds"] = Value("SENT");
    query.params["maxResults"] = Value(static_cast<std::int64_t>(kSentLookupLimit));
    std::optional<std::string> token;
    std::size_t looked = 0;
    for (int page = 0; page < kSentLookupPages; ++page) {
        auto listed = client.fetch_page(query, token);
        if (!listed) {
            return provider_failure(listed.error());
        }
        for (const Value& item : listed->items) {
            // The count runs across pages and includes items without a usable id. Item 26 ends the
            // search before its message is fetched.
            if (looked++ >= kSentLookupLimit) {
                return std::nullopt;
            }
            const json::Object* members = item.if_object();
            const std::string* id = members != nullptr ? text_member(*members, "id") : nullptr;
            if (id == nullptr || id->empty()) {
                continue;
            }
            auto detail = client.fetch_json(*get, provider_http::PathParams{{"id", *id}});
            if (!detail) {
                if (gone(detail.error())) {
                    continue;  // listed, then deleted
                }
                return provider_failure(detail.error());
            }
            const std::optional<std::string> found = document_header(*detail, "Message-ID");
            // The search hit is checked against the message itself. This comparison uses the id as
            // given, brackets included, and is case-sensitive; only surrounding spaces and tabs
            // are ignored.
            if (!found || text::trim_spaces_tabs(*found) != text::trim_spaces_tabs(message_id)) {
                continue;
            }
            // When the sender is a bare address, the copy must also come from it; a copy without a
            // From header is passed over.
            if (own_address) {
                const std::optional<std::string> from = document_header(*detail, "From");
                if (!from || !from_names(*from, *own_address)) {
                    continue;
                }
            }
            json::Object answer;
            answer.set("id", *id);
            const json::Object* document = detail->if_object();
            const std::string* thread =
                document != nullptr ? text_member(*document, "threadId") : nullptr;
            // The fetched document is preferred for the thread id, and the list item is the
            // fallback. If neither has one, the answer holds only `id`.
            if (thread == nullptr) {
                thread = text_member(*members, "threadId");
            }
            if (thread != nullptr) {
                answer.set("threadId", *thread);
            }
            return std::optional<Value>(Value(std::move(answer)));
        }
        token = listed->next_page_token;
        // An empty token ends the paging like a missing one; asking again with it could return the
        // first page once more.
        if (!token || token->empty()) {
            break;
        }
    }
    return std::nullopt;
}

// Endpoint, envelope and body are prepared in turn, and the first error is returned before a
// request is made. `endpoint_name` also matters to `mail_body`, which applies its thread check to
// "send" only.
std::expected<Value, ActionError> execute_mail_action(
    std::string_view endpoint_name, const json::Object& payload, const CapabilityConfig& config,
    std::string_view sender, corvanta_base::rfc3339::UnixTime now,
    const provider_http::ProviderRequests& client) {
    auto endpoint = find_endpoint(config, endpoint_name);
    if (!endpoint) {
        return std::unexpected(std::move(endpoint.error()));
    }
    auto envelope = payload_envelope(payload, config, sender);
    if (!envelope) {
        return std::unexpected(std::move(envelope.error()));
    }
    auto body = mail_body(endpoint_name, **endpoint, payload, *envelope, now);
    if (!body) {
        return std::unexpected(std::move(body.error()));
    }
    return send(client, **endpoint, payload, std::move(*body));
}

// The payload is parsed before the name is looked at, so a malformed payload is reported even for
// an action the config does not know.
std::expected<Value, ActionError> execute_action(const ActionQueueEntry& entry,
                                                 const CapabilityConfig& config,
                                                 std::string_view sender,
                                                 corvanta_base::rfc3339::UnixTime now,
                                                 const provider_http::ProviderRequests& client) {
    const std::string name = mapped_action_name(entry.action_type);
    auto payload = parse_payload(entry.payload);
    if (!payload) {
        return std::unexpected(std::move(payload.error()));
    }
    if (name == "send") {
        return execute_mail_action("send", *payload, config, sender, now, client);
    }
    // Drafts share the mail path but use the `drafts_create` endpoint, whose body format may
    // differ from that of `send`.
    if (name == "save_draft") {
        return execute_mail_action("drafts_create", *payload, config, sender, now, client);
    }
    // Everything else must be listed in the config under its mapped name: a "star" entry needs an
    // action called "favorite".
    return execute_configured_action(name, *payload, config, client);
}

}  // namespace corvanta_core::provider_action
