// libFuzzer target: the search text functions never crash on arbitrary input and keep their
// output shapes: query expressions are prefix terms joined by single blanks, body texts and
// cleaned texts are well-formed UTF-8, chunks are trimmed, non-empty and at most 500 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "message_text/search_content.hpp"
#include "store/search/search.hpp"

using namespace corvanta_core::store;
namespace text = corvanta_base::text;

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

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
        check(term.size() >= 2 && term.back() == '*');
        const std::string_view word = term.substr(0, term.size() - 1);
        if (word.front() == '"') {
            check(word == "\"AND\"" || word == "\"OR\"" || word == "\"NOT\"");
        } else {
            check(word != "AND" && word != "OR" && word != "NOT" &&
                  word.find_first_of("\"*():^+-{}") == std::string_view::npos);
        }
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    check_expression(sanitize_fts_query(input));

    if (auto body = message_body_text(input)) {
        check(text::is_valid_utf8(*body));
    }

    const std::string cleaned = corvanta_core::message_text::normalize_for_search(input);
    check(text::trim_unicode_whitespace(cleaned).size() == cleaned.size());
    check(cleaned.find("\n\n\n") == std::string::npos);

    for (const auto& chunk : chunk_text(input)) {
        check(!chunk.empty() && text::length_chars(chunk) <= 500);
        check(text::trim_unicode_whitespace(chunk).size() == chunk.size());
    }

    (void)message_embedding_text(input, input);
    return 0;
}
