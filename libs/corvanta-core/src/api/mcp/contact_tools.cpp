#include "api/mcp/contact_tools.hpp"

#include "api/mcp/tool_context.hpp"
#include "api/mcp/tool_schema.hpp"
#include "base/text.hpp"

#include <optional>
#include <string_view>

namespace corvanta_core::mcp::contacts {

namespace json = corvanta_base::json;
namespace text = corvanta_base::text;

namespace {

constexpr std::int64_t kDefaultLimit = 25;
constexpr std::int64_t kMaxLimit = 100;

bool not_blank(const std::optional<std::string>& s) {
    return s && !text::trim_unicode_whitespace(*s).empty();
}

json::Value or_null(const std::optional<std::string>& s) {
    return s ? json::Value(*s) : json::Value();
}

bool contains_lowered(const std::optional<std::string>& field, std::string_view needle) {
    return field && text::to_lower(*field).find(needle) != std::string::npos;
}

bool matches(const Contact& c, std::string_view needle) {
    for (const std::optional<std::string>* field :
         {&c.first_name, &c.last_name, &c.nickname, &c.email, &c.email_secondary, &c.company,
          &c.job_title}) {
        if (contains_lowered(*field, needle)) {
            return true;
        }
    }
    return text::to_lower(contact_display_name(c)).find(needle) != std::string::npos;
}

json::Value render(const Contact& c) {
    const std::optional<std::string>& phone = c.phone          ? c.phone
                                              : c.phone_mobile ? c.phone_mobile
                                                               : c.phone_work;
    return json::Value::object({{"id", c.id},
                                {"name", contact_display_name(c)},
                                {"first_name", or_null(c.first_name)},
                                {"last_name", or_null(c.last_name)},
                                {"email", or_null(c.email)},
                                {"email_secondary", or_null(c.email_secondary)},
                                {"phone", or_null(phone)},
                                {"company", or_null(c.company)},
                                {"job_title", or_null(c.job_title)}});
}

ToolResult run_find(const ToolContext& ctx, const json::Object& args) {
    auto query = required_str(args, "query");
    if (!query) {
        return std::unexpected(query.error());
    }
    const std::int64_t limit = bounded_limit(args, "limit", kDefaultLimit, kMaxLimit);
    ContactFilter filter;
    filter.exclude_deleted = true;
    auto rows = ctx.storage->list_contacts(filter);
    if (!rows) {
        return std::unexpected(storage_tool_error(rows.error()));
    }
    const std::string needle = text::to_lower(*query);
    json::Value found = json::Value::array();
    std::int64_t count = 0;
    for (const Contact& c : *rows) {
        if (count == limit) {
            break;
        }
        if (matches(c, needle)) {
            found.push(render(c));
            ++count;
        }
    }
    return json::Value::object({{"contacts", std::move(found)}, {"count", count}});
}

}  // namespace

std::string contact_display_name(const Contact& c) {
    std::string name;
    for (const std::optional<std::string>* part : {&c.first_name, &c.last_name}) {
        if (not_blank(*part)) {
            name += (name.empty() ? "" : " ") + **part;
        }
    }
    if (!name.empty()) {
        return name;
    }
    if (c.nickname) {
        return *c.nickname;
    }
    return c.email.value_or("");
}

ToolRegistration find() {
    json::Object properties{
        {"query", schema::property("string",
                                   "Name, email address, or company to search for. "
                                   "Case-insensitive substring match.")},
        {"limit", schema::limit_property("Maximum contacts to return. Defaults to 25, max 100.",
                                         kMaxLimit)}};
    return ToolRegistration{
        "contacts.find",
        "Find people in the user's Corvanta address book, which consolidates contacts from every "
        "connected source. Matches the query against names, email addresses, company, and job "
        "title. Use this to resolve a name to an email address before drafting a message, or to "
        "answer \"who is X\" and \"what's X's number\".",
        schema::object(std::move(properties), {"query"}), Scope::ContactsRead, run_find};
}

}  // namespace corvanta_core::mcp::contacts
