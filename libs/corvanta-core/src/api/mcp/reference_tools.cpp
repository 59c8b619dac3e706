/*
 * Lets a client list what one activity points at and attach a link or a message to it. The two
 * registrations at the end pair each tool's schema and scope with its handler, and both handlers
 * go through the activity service in the context, touching storage directly only to tell two
 * not-found cases apart. Arguments are checked completely before the service is called, so a bad
 * call changes nothing. Both answers render rows through the same function, so a reference looks
 * alike whether it was just attached or is being listed.
 */
#include "api/mcp/reference_tools.hpp"

#include "api/mcp/tool_context.hpp"
#include "api/mcp/tool_schema.hpp"
#include "api/mcp/write_args.hpp"
#include "base/clock.hpp"
#include "base/text.hpp"

#include <cmath>
#include <optional>
#include <utility>

namespace corvanta_core::mcp::references {

namespace json = corvanta_base::json;
namespace text = corvanta_base::text;

namespace {

// An absent value becomes an explicit JSON null, so the key is present in every reference object.
json::Value or_null(const std::optional<std::string>& s) {
    return s ? json::Value(*s) : json::Value();
}

// Only `s` is folded, so `prefix` must be given in lower case or nothing can match. The size test
// comes first because a shorter string cannot hold the prefix.
bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && text::ascii_lower(s.substr(0, prefix.size())) == prefix;
}

// Rows are passed on in the order the service returns them, with no limit or paging, so "count"
// equals the length of "references". An activity without references gives 0 and an empty array,
// not an error.
ToolResult run_list(const ToolContext& ctx, const json::Object& args) {
    auto id = required_str(args, "id");
    if (!id) {
        return std::unexpected(id.error());
    }
    auto rows = ctx.activities->references(*id);
    if (!rows) {
        return std::unexpected(activity_tool_error(rows.error()));
    }
    json::Value refs = json::Value::array();
    for (const ActivityResource& r : *rows) {
        refs.push(reference_json(r));
    }
    return json::Value::object({{"activity_id", *id},
                                {"count", static_cast<std::int64_t>(rows->size())},
                                {"references", std::move(refs)}});
}

// Steps run from cheap to costly: argument types, the either-or rule, the URL form, and only then
// the service call. With both targets given and an unknown activity, the caller therefore hears
// about the targets first.
ToolResult run_add(const ToolContext& ctx, const json::Object& args) {
    auto id = required_str(args, "id");
    if (!id) {
        return std::unexpected(id.error());
    }
    std::optional<std::string> title;
    std::optional<std::string> url;
    std::optional<std::string> message_id;
    // The order of the pairs decides which error is reported when several fields are bad: for
    // {"title": " ", "url": 7} it is the title's. The pointers refer to the three optionals above,
    // which stay empty for absent arguments.
    for (auto [name, field] : {std::pair{"title", &title}, std::pair{"url", &url},
                               std::pair{"message_id", &message_id}}) {
        auto value = write_optional_text(args, name);
        if (!value) {
            return std::unexpected(value.error());
        }
        *field = std::move(*value);
    }
    // A JSON null counts as absent, so {"url": null, "message_id": null} ends here as well.
    if (!url && !message_id) {
        return std::unexpected(ToolError::invalid_params(
            "a reference needs something to point at: pass `url` or `message_id`"));
    }
    if (url && message_id) {
        return std::unexpected(ToolError::invalid_params(
            "pass either `url` or `message_id`, not both — attach them as two references"));
    }
    // Exactly one of the two is set from here on. The URL is checked here, while whether the
    // message exists is left to the service, whose error is sorted out below.
    planning::ReferenceTarget target;
    if (url) {
        auto checked = validate_reference_url(*url);
        if (!checked) {
            return std::unexpected(checked.error());
        }
        target = planning::LinkTarget{std::move(*checked)};
    } else {
        target = planning::MessageTarget{*message_id};
    }
    auto attached = ctx.activities->attach_reference(
        *id, target, title,
        planning::write_instant_from_millis(corvanta_base::clock::now_millis()));
    if (!attached) {
        // With id "a1" and message "m404", an error naming "m404" differs from the activity id and
        // storage is not read. Only when both arguments hold the same id does the lookup decide
        // which of the two is missing.
        const planning::ActivityServiceError& e = attached.error();
        // The funnel names a missing message with its activity not-found case; the activity is
        // read first, so a readable activity means the message is the one missing.
        if (e.kind == planning::ActivityServiceErrorKind::NotFound && message_id &&
            e.id == *message_id && (e.id != *id || ctx.storage->get_activity(*id))) {
            return std::unexpected(ToolError::not_found("no message with id `" + e.id + "`"));
        }
        return std::unexpected(activity_tool_error(e));
    }
    // Attaching a target that is already there also answers "attached", with the stored row; a
    // title passed on the repeat does not show up in it.
    return json::Value::object(
        {{"action", "attached"}, {"activity_id", *id}, {"reference", reference_json(*attached)}});
}

}  // namespace

json::Value reference_json(const ActivityResource& r) {
    // Trimming serves only the blank test: "  " becomes null, while " Doc" goes out with its
    // space.
    json::Value title =
        text::trim_unicode_whitespace(r.title).empty() ? json::Value() : json::Value(r.title);
    // The resource id is written as "message_id" whatever the type, so a "thread" row shows its
    // thread id there. A non-finite time becomes null because JSON has no number for it.
    return json::Value::object(
        {{"type", r.resource_type},
         {"title", std::move(title)},
         {"url", or_null(r.url)},
         {"message_id", or_null(r.resource_id)},
         {"attached_at", std::isfinite(r.created_at) ? json::Value(r.created_at) : json::Value()}});
}

// The result is the trimmed text with its letter case kept, and it is what gets stored.
// Surrounding whitespace thus cannot turn one link into two references.
std::expected<std::string, ToolError> validate_reference_url(std::string_view url) {
    const std::string_view u = text::trim_unicode_whitespace(url);
    const bool http = u.size() > 6 && starts_with_ascii_ci(u, "http://");
    const bool https = u.size() != 7 && starts_with_ascii_ci(u, "https://");
    if (http || https) {
        return std::string(u);
    }
    return std::unexpected(ToolError::invalid_params(
        "`url` must be a full http:// or https:// address (got \"" + std::string(u) + "\")"));
}

ToolRegistration list() {
    json::Object properties{
        {"id", schema::property("string",
                                "The task or event id, from tasks.list or calendar.upcoming.")}};
    return ToolRegistration{
        "activities.references",
        "List what a task or calendar event in Corvanta points at — links the user attached, and "
        "messages it came from or was created about. Use this before attaching something to see "
        "whether it is already there. Get the activity's id from tasks.list or "
        "calendar.upcoming.",
        schema::object(std::move(properties), {"id"}), Scope::ActivitiesRead, run_list};
}

ToolRegistration add() {
    json::Object properties{
        {"id", schema::property("string",
                                "The task or event to attach it to, from tasks.list "
                                "or calendar.upcoming.")},
        {"url", schema::property("string",
                                 "The link to attach — a full http:// or https:// URL. "
                                 "Either this or message_id is required.")},
        {"message_id",
         schema::property("string",
                          "A message from messages.search to attach instead of a URL. "
                          "Titled with the message's own subject unless you pass a "
                          "title.")},
        {"title",
         schema::property("string",
                          "Optional label for the reference. Leave it out for a bare URL; "
                          "only set it when the user gave the link a name, or the link text "
                          "would be meaningless on its own.")}};
    // The schema marks only "id" as required. That one of "url" and "message_id" must be given,
    // and not both, is stated in the descriptions at most and enforced by the handler.
    return ToolRegistration{
        "activities.add_reference",
        "Attach a reference to a task or calendar event in Corvanta: a URL, or one of the user's "
        "own messages. Use this to keep the doc, ticket, or article a piece of work is about "
        "alongside the work itself, where the user will find it in the app. A title is optional "
        "— a URL on its own is a complete reference, and Corvanta shows the link itself when "
        "there is no title. Attaching the same URL or message twice does nothing, so it is safe "
        "to retry.",
        schema::object(std::move(properties), {"id"}), Scope::ActivitiesWrite, run_add};
}

}  // namespace corvanta_core::mcp::references
