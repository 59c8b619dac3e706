#include "storage/activity_child.hpp"

#include "util/json.hpp"

namespace corvanta_core::storage::activity_child {

DatabaseResult<std::string> json_text_array(const std::vector<std::string>& values) {
    util::json::Value array = util::json::Value::array();
    for (const auto& value : values) {
        array.push(util::json::Value(value));
    }
    auto text = util::json::write_sorted(array);
    if (!text) {
        return std::unexpected(DatabaseError::from_json(text.error()));
    }
    return std::move(*text);
}

}  // namespace corvanta_core::storage::activity_child
