#pragma once

// JSON string escaping for code that writes JSON text itself (record forms written member by
// member): the same escaping as the writers of json.hpp. '"', '\\', the short escapes
// \b \f \n \r \t, every other control character as \u00XX (lower-case hex); '/' and non-ASCII
// characters are written as they are.

#include <string>
#include <string_view>

namespace corvanta_base::json {

// Appends `text` as the body of a JSON string, without the quotes. `text` must be valid UTF-8
// (the caller checks; this function does not).
void append_escaped(std::string& out, std::string_view text);

// Appends `text` as a JSON string, quotes included; `text` as for append_escaped.
void append_quoted(std::string& out, std::string_view text);

}  // namespace corvanta_base::json
