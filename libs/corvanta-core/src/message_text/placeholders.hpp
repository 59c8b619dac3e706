// Fills "{name}" placeholders of a text template from a map of names to values.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace corvanta_core::message_text {

// Replaces every "{name}" of `tmpl` whose name is a key of `values` by its value, one key at a
// time in the map's (ascending key) order. Each pass scans the text left to right, replaces
// non-overlapping occurrences and never looks inside a value it has just put in. Unknown
// placeholders stay as written; values go in unchanged (no encoding, no trimming).
[[nodiscard]] std::string render_placeholders(std::string_view tmpl,
                                              const std::map<std::string, std::string>& values);

}  // namespace corvanta_core::message_text
