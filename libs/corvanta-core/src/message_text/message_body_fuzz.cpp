// libFuzzer target: the message text functions for search never crash on arbitrary input and
// keep their output shapes: body texts are well-formed UTF-8, cleaned texts are trimmed without
// runs of blank lines, chunks are trimmed, non-empty and at most 500 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "message_text/message_body.hpp"
#include "message_text/search_content.hpp"

using namespace corvanta_core::message_text;
namespace text = corvanta_base::text;

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (auto body = message_body_text(input)) {
        check(text::is_valid_utf8(*body));
    }

    const std::string cleaned = normalize_for_search(input);
    check(text::trim_unicode_whitespace(cleaned).size() == cleaned.size());
    check(cleaned.find("\n\n\n") == std::string::npos);

    for (const auto& chunk : chunk_text(input)) {
        check(!chunk.empty() && text::length_chars(chunk) <= 500);
        check(text::trim_unicode_whitespace(chunk).size() == chunk.size());
    }

    (void)message_embedding_text(input, input);
    return 0;
}
