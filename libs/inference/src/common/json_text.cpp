/*
 * Prepares the text of a model file for the strict parser and answers small questions about the
 * parsed value. The lookups hand out pointers into the caller's value, which must outlive them.
 */
#include "common/json_text.hpp"

#include <algorithm>

namespace corvanta_inference::detail {

namespace json = corvanta_base::json;

std::expected<json::Value, json::JsonError> parse_model_json(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    // With no NUL, find gives npos and substr keeps the whole text.
    return json::parse(text.substr(0, text.find('\0')));
}

const json::Value* find_member(const json::Value& value, std::string_view key) {
    const json::Object* object = value.if_object();
    return object != nullptr ? object->find(key) : nullptr;
}

std::vector<const json::Member*> sorted_members(const json::Object& object) {
    std::vector<const json::Member*> members;
    members.reserve(object.size());
    for (const json::Member& m : object) {
        members.push_back(&m);
    }
    std::sort(members.begin(), members.end(),
              [](const json::Member* a, const json::Member* b) { return a->first < b->first; });
    return members;
}

std::optional<std::uint64_t> non_negative_integer(const json::Value& value) {
    if (const std::uint64_t* u = value.if_uint()) {
        return *u;
    }
    // -1 fails the sign test, and 1.0 matches neither accessor, so both end as nullopt.
    if (const std::int64_t* i = value.if_int(); i != nullptr && *i >= 0) {
        return static_cast<std::uint64_t>(*i);
    }
    return std::nullopt;
}

}  // namespace corvanta_inference::detail
