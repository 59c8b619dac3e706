// libFuzzer target: the HTML text conversions never crash, always give well-formed UTF-8, and
// keep their documented output shapes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "message_text/html_text.hpp"

namespace ht = corvanta_core::message_text;
namespace text = corvanta_base::text;

namespace {

// Aborting, unlike assert, also stops the run in builds that define NDEBUG, so libFuzzer reports
// the input.
void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string decoded = ht::decode_html_entities(input);
    check(text::is_valid_utf8(decoded));
    // Without the UTF-8 condition this would fail on malformed bytes, which become U+FFFD even
    // when no "&" is present.
    if (input.find('&') == std::string_view::npos && text::is_valid_utf8(input)) {
        check(decoded == input);
    }

    // The first byte also stays part of the text: "A" (65) gives limit 1. Empty input has no
    // data[0] to read.
    const std::uint32_t limit = size == 0 ? 0 : data[0] % 64;
    const std::string line = ht::strip_html_and_condense(input, limit);
    check(text::is_valid_utf8(line));
    // The 3 allows for the "..." appended after a cut, so limit 0 can still give three characters.
    check(text::length_chars(line) <= std::size_t{limit} + 3);

    const std::string plain = ht::html_to_plain_text(input);
    check(text::is_valid_utf8(plain));
    check(plain.find("\n\n\n") == std::string::npos);
    check(text::trim_unicode_whitespace(plain).size() == plain.size());
    // Holds for "&nbsp;&nbsp;" too, since blank runs are collapsed after references are decoded.
    check(plain.find("  ") == std::string::npos);

    const std::string fragment = ht::plain_text_as_html_fragment(input);
    check(text::is_valid_utf8(fragment));
    check(fragment.ends_with("</div>"));
    return 0;
}
