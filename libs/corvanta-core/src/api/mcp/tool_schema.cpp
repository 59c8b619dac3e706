/*
 * Builds JSON Schema fragments for tool arguments: limit_property extends the value property
 * returns, and object wraps the finished properties, which it takes by value so that they can be
 * moved in.
 */
#include "api/mcp/tool_schema.hpp"

#include <string>
#include <utility>

namespace corvanta_core::mcp::schema {

namespace json = corvanta_base::json;

json::Value property(std::string_view type, std::string_view description) {
    return json::Value::object({{"type", type}, {"description", description}});
}

json::Value limit_property(std::string_view description, std::int64_t max) {
    return property("integer", description).set("minimum", 1).set("maximum", max);
}

json::Value object(json::Object properties, std::initializer_list<std::string_view> required) {
    json::Value out = json::Value::object(
        {{"type", "object"}, {"properties", json::Value(std::move(properties))}});
    // The names are not compared with `properties`, so callers must spell them exactly like the
    // property keys.
    if (required.size() > 0) {
        json::Value names = json::Value::array();
        for (std::string_view name : required) {
            names.push(json::Value(name));
        }
        out.set("required", std::move(names));
    }
    out.set("additionalProperties", false);
    return out;
}

}  // namespace corvanta_core::mcp::schema
