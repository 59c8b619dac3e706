// libFuzzer target: UTF-8 decoding, repair, cutting, trimming and lower-casing never crash and
// agree with each other on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.hpp"

namespace text = corvanta_base::text;

namespace {

// Aborting, unlike assert, still fires when NDEBUG is defined, and libFuzzer then reports the
// input as a crash.
void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// Compares pointers, not contents: an equal string stored elsewhere fails, so the result must be a
// view that starts at the first byte of the input.
bool is_prefix(std::string_view part, std::string_view whole) {
    return part.data() == whole.data() && part.size() <= whole.size();
}

bool is_inside(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view s(reinterpret_cast<const char*>(data), size);
    const bool valid = text::is_valid_utf8(s);
    const std::string repaired = text::repair_utf8(s);
    check(text::is_valid_utf8(repaired));
    // Holds even when the input already contains an encoded U+FFFD, since that is valid UTF-8 and
    // repair leaves it alone.
    check(valid == (repaired == s));
    check(valid == (text::first_invalid_utf8_offset(s) == s.size()));

    const std::u32string cps = text::to_code_points(s);
    check(cps.size() == text::length_chars(s));
    check(text::from_code_points(cps) == repaired);
    check(text::length_chars(repaired) == cps.size());

    // The first byte doubles as the limit, 0 to 15, and remains part of the text: 'A' is 65, so n
    // is 1.
    const std::size_t n = size == 0 ? 0 : data[0] % 16;
    const std::string_view chars = text::truncate_chars(s, n);
    check(is_prefix(chars, s));
    check(text::length_chars(chars) == std::min(n, cps.size()));
    const std::string_view bytes = text::truncate_bytes_at_boundary(s, n);
    check(is_prefix(bytes, s) && bytes.size() <= n);
    // The cut ends on a decoder boundary: the prefix decodes to a prefix of the code points.
    const std::u32string cut_cps = text::to_code_points(bytes);
    // A split "\xC3\xA9" would decode to U+FFFD where the whole text has U+00E9, and so fail here.
    check(std::u32string_view(cps).starts_with(cut_cps));

    const std::string_view trimmed = text::trim_unicode_whitespace(s);
    check(is_inside(trimmed, s));
    check(is_inside(text::trim_spaces_tabs(s), s));
    // Trimming must reach a fixed point in one call.
    check(text::trim_unicode_whitespace(trimmed) == trimmed);

    check(text::is_valid_utf8(text::to_lower(s)));
    check(text::ascii_lower(s).size() == s.size());
    return 0;
}
