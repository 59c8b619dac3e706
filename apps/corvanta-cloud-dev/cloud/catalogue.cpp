#include "cloud/catalogue.hpp"

#include <cstdint>
#include <string>

namespace corvanta_cloud_dev {

namespace {

using corvanta_base::json::Value;

// The catalogue's creation time; the cloud's records carry their times as RFC 3339 text.
constexpr const char* kCreated = "2026-01-05T10:00:00Z";

Value capability(const char* id, const char* slug, const char* name) {
    return Value::object({{"id", id},
                          {"name", name},
                          {"slug", slug},
                          {"description", Value()},
                          {"created_at", kCreated},
                          {"sync_method", "poll"},
                          {"refresh_interval_seconds", 300}});
}

Value category(const char* id, const char* slug, const char* name) {
    return Value::object({{"id", id}, {"name", name}, {"slug", slug}, {"created_at", kCreated}});
}

Value source(const char* id, const char* slug, const char* name, const char* description,
             Value capabilities, Value categories, int priority) {
    const std::string scope = std::string("demo.") + (slug + 5) + ".read";
    return Value::object(
        {{"id", id},
         {"name", name},
         {"slug", slug},
         {"description", description},
         {"capabilities", std::move(capabilities)},
         {"categories", std::move(categories)},
         {"oauth_config",
          Value::object({{"auth_type", "oauth2"}, {"scopes", Value::array({scope})}})},
         {"error_patterns",
          Value::array({Value::object({{"match", "invalid_grant"}, {"action", "reconnect"}})})},
         {"priority", priority}});
}

}  // namespace

Value catalogue_sources() {
    const Value communication =
        category("5b0c1d8e-0000-4000-8000-00000000ca01", "communication", "Communication");
    const Value work = category("5b0c1d8e-0000-4000-8000-00000000ca02", "work", "Work");
    return Value::array(
        {source("5b0c1d8e-0000-4000-8000-000000000501", "demo-mail", "Demo Mail",
                "A mailbox of the development cloud",
                Value::array({capability("5b0c1d8e-0000-4000-8000-0000000c0a01", "mail", "Mail"),
                              capability("5b0c1d8e-0000-4000-8000-0000000c0a02", "authentication",
                                         "Sign in")}),
                Value::array({communication}), 1),
         source("5b0c1d8e-0000-4000-8000-000000000502", "demo-calendar", "Demo Calendar",
                "A calendar of the development cloud",
                Value::array(
                    {capability("5b0c1d8e-0000-4000-8000-0000000c0a03", "calendar", "Calendar")}),
                Value::array({communication}), 2),
         source("5b0c1d8e-0000-4000-8000-000000000503", "demo-contacts", "Demo Contacts",
                "An address book of the development cloud",
                Value::array(
                    {capability("5b0c1d8e-0000-4000-8000-0000000c0a04", "contacts", "Contacts")}),
                Value::array({communication}), 3),
         source(
             "5b0c1d8e-0000-4000-8000-000000000504", "demo-tasks", "Demo Tasks",
             "A work tracker of the development cloud",
             Value::array({capability("5b0c1d8e-0000-4000-8000-0000000c0a05", "tasks", "Tasks")}),
             Value::array({work}), 4)});
}

}  // namespace corvanta_cloud_dev
