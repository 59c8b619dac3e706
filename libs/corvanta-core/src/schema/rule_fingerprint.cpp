/*
 * Turns a rule's two JSON fields into canonical text, joins them around the raw action and hashes
 * the result, so differences in JSON layout vanish before hashing.
 */
#include "schema/rule_fingerprint.hpp"

#include "base/hash.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace corvanta_core::schema {

std::string canonical_rule_json(std::string_view text) {
    if (auto value = corvanta_base::json::parse(text)) {
        if (auto written = corvanta_base::json::write_sorted(*value)) {
            return std::move(*written);
        }
    }
    // Reached when parsing or writing back fails, so malformed input still yields text to hash.
    return std::string(corvanta_base::text::trim_unicode_whitespace(text));
}

std::string automation_rule_fingerprint(std::string_view conditions, std::string_view action,
                                        std::string_view action_params) {
    std::string input = canonical_rule_json(conditions);
    input.push_back('\n');
    input.append(action);
    // Without this separator, action "a" with parameters "1" would hash like action "a1" with
    // empty parameters.
    input.push_back('\n');
    input.append(canonical_rule_json(action_params));
    return corvanta_base::hash::sha256_hex(input);
}

}  // namespace corvanta_core::schema
