#pragma once

// Checks on the member order of JSON values read back with `parse`, which keeps the order of
// the text: whether a writer put every object's members in byte order of their names.

#include "base/json.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta_base::testutil {

// The path ($, $."result", $."tools"[2], ...) of the first object, depth first, whose members
// are not in ascending byte order of their names; none when every object at every depth is.
[[nodiscard]] inline std::optional<std::string> unsorted_object_path(
    const corvanta_base::json::Value& value, const std::string& path = "$") {
    if (const corvanta_base::json::Array* items = value.if_array()) {
        for (std::size_t i = 0; i < items->size(); ++i) {
            if (auto found =
                    unsorted_object_path((*items)[i], path + "[" + std::to_string(i) + "]")) {
                return found;
            }
        }
        return std::nullopt;
    }
    const corvanta_base::json::Object* object = value.if_object();
    if (object == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string_view> previous;
    for (const auto& [name, member] : *object) {
        // std::string_view compares its characters as unsigned bytes.
        if (previous && !(*previous < std::string_view(name))) {
            return path;
        }
        previous = name;
    }
    for (const auto& [name, member] : *object) {
        if (auto found = unsorted_object_path(member, path + ".\"" + name + "\"")) {
            return found;
        }
    }
    return std::nullopt;
}

}  // namespace corvanta_base::testutil
