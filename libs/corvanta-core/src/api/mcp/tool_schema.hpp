#pragma once

// Builders of the tools' argument schemas: an object schema of named properties, each with a
// type and a description, and "additionalProperties" false.

#include "base/json.hpp"

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace corvanta_core::mcp::schema {

// {"type": type, "description": description}.
[[nodiscard]] corvanta_base::json::Value property(std::string_view type,
                                                  std::string_view description);
// An "integer" property with "minimum" 1 and "maximum" max.
[[nodiscard]] corvanta_base::json::Value limit_property(std::string_view description,
                                                        std::int64_t max);
// {"type": "object", "properties": ..., "required": [...] (left out when empty),
//  "additionalProperties": false}.
[[nodiscard]] corvanta_base::json::Value object(
    corvanta_base::json::Object properties, std::initializer_list<std::string_view> required = {});

}  // namespace corvanta_core::mcp::schema
