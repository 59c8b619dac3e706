#pragma once

// The fingerprint of an automation rule: what keeps two rules that do the same thing from being
// stored twice (the `automation_rule.fingerprint` column is unique).

#include <string>
#include <string_view>

namespace corvanta_core::schema {

// The canonical text of a JSON-valued rule field: the JSON written back compact with the
// members of every object in ascending byte order of their names (util/json's sorted writer).
// Text that does not parse as JSON is only trimmed of Unicode white space.
[[nodiscard]] std::string canonical_rule_json(std::string_view text);

// Lower-case hex SHA-256 of: canonical conditions, "\n", the action unchanged, "\n", canonical
// action parameters. Conditions that differ only in member order or white space give the same
// fingerprint. Never fails.
[[nodiscard]] std::string automation_rule_fingerprint(std::string_view conditions,
                                                      std::string_view action,
                                                      std::string_view action_params);

// The same function under the name the storage migrations use.
[[nodiscard]] inline std::string rule_fingerprint(std::string_view conditions,
                                                  std::string_view action,
                                                  std::string_view action_params) {
    return automation_rule_fingerprint(conditions, action, action_params);
}

}  // namespace corvanta_core::schema
