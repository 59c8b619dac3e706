#pragma once

// Strict JSON parsing for the model layer's .cpp files only (keeps nlohmann out of public headers).

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvanta_inference::detail {

// Parses one JSON value: a duplicate object member, invalid syntax or anything but white space
// after the value is an error (the returned text says which).
[[nodiscard]] inline std::expected<nlohmann::json, std::string> parse_strict_json(
    std::string_view text) {
    std::vector<std::vector<std::string>> keys;
    std::string duplicate;
    bool has_duplicate = false;
    auto callback = [&](int /*depth*/, nlohmann::json::parse_event_t event,
                        nlohmann::json& parsed) -> bool {
        using E = nlohmann::json::parse_event_t;
        if (event == E::object_start) {
            keys.emplace_back();
        } else if (event == E::object_end) {
            if (!keys.empty()) {
                keys.pop_back();
            }
        } else if (event == E::key && !keys.empty()) {
            const std::string& k = parsed.get_ref<const std::string&>();
            for (const std::string& seen : keys.back()) {
                if (seen == k) {
                    if (!has_duplicate) {
                        duplicate = k;
                    }
                    has_duplicate = true;
                }
            }
            keys.back().push_back(k);
        }
        return true;
    };
    try {
        nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), callback, true);
        if (has_duplicate) {
            return std::unexpected("duplicate member \"" + duplicate + "\"");
        }
        return value;
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace corvanta_inference::detail
