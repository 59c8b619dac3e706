// libFuzzer target: the query sanitiser never crashes on arbitrary input and keeps its output
// shape: prefix terms joined by single blanks. (The texts it indexes are fuzzed by
// message_text/message_body_fuzz.cpp.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "store/search/search.hpp"

using namespace corvanta_core::store;
namespace text = corvanta_base::text;

namespace {

void check(bool ok) {
    if (!ok) {
        // Aborting makes libFuzzer report a broken rule as a crash and, unlike assert, still works
        // in builds that define NDEBUG.
        std::abort();
    }
}

// An empty expression passes, since input may hold nothing searchable. Otherwise `foo* "OR"*`
// splits at the blank into two terms, whose words are `foo` and `"OR"`.
void check_expression(std::string_view expression) {
    check(text::is_valid_utf8(expression));
    if (expression.empty()) {
        return;
    }
    check(expression.front() != ' ' && expression.back() == '*');
    check(expression.find("  ") == std::string_view::npos);
    std::size_t start = 0;
    while (start < expression.size()) {
        std::size_t end = expression.find(' ', start);
        if (end == std::string_view::npos) {
            end = expression.size();
        }
        const std::string_view term = expression.substr(start, end - start);
        // At least one character must precede the star, which also keeps word.front() below
        // defined.
        check(term.size() >= 2 && term.back() == '*');
        const std::string_view word = term.substr(0, term.size() - 1);
        if (word.front() == '"') {
            check(word == "\"AND\"" || word == "\"OR\"" || word == "\"NOT\"");
        } else {
            // FTS5 reads only uppercase AND, OR and NOT as operators, so lowercase `and*` passes
            // unquoted.
            check(word != "AND" && word != "OR" && word != "NOT" &&
                  word.find_first_of("\"*():^+-{}") == std::string_view::npos);
        }
        // After the last term this is size + 1, which ends the loop.
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The explicit length keeps embedded NUL bytes in the input.
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    check_expression(sanitize_fts_query(input));

    return 0;
}
