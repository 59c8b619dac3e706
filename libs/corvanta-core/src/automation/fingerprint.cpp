/*
 * Hashes a rule's conditions, action and parameters into one SHA-256 hex string, rewriting both
 * JSON texts through a sorted writer first so that member order does not change the result.
 */
#include "automation/fingerprint.hpp"

#include "util/hash.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace corvanta_core::automation {

// Text that cannot be parsed or written back is not an error: it is used as it stands, trimmed.
std::string canonical_rule_json(std::string_view text) {
    if (auto value = util::json::parse(text)) {
        if (auto written = util::json::write_sorted(*value)) {
            return std::move(*written);
        }
    }
    return std::string(util::text::trim_unicode_whitespace(text));
}

std::string automation_rule_fingerprint(std::string_view conditions, std::string_view action,
                                        std::string_view action_params) {
    std::string input = canonical_rule_json(conditions);
    // The newline separates the parts: without it, "ab" + "c" and "a" + "bc" would hash alike.
    input.push_back('\n');
    input.append(action);
    input.push_back('\n');
    input.append(canonical_rule_json(action_params));
    return util::hash::sha256_hex(input);
}

}  // namespace corvanta_core::automation
