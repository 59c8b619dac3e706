/*
 * Compiles patterns with Oniguruma and finds their matches as byte spans. Two known split
 * expressions are recognized by their exact text and run on hand-written scanners, which first
 * decode the text into code points with class bits and then try the alternatives in the pattern's
 * order. Other patterns go through a search loop over the compiled regex. The scanners and the
 * Oniguruma path must agree span for span, so a change to a pattern string needs the same change
 * in its scanner.
 */
#include "tokenizer/regex.hpp"

// Keeps oniguruma.h from defining its own UChar macro, which would clash with ICU's UChar type; it
// must precede the include.
#define ONIG_ESCAPE_UCHAR_COLLISION 1
#include <oniguruma.h>

#include <unicode/uchar.h>

#include <mutex>

#include "base/text.hpp"
#include "tokenizer/unicode.hpp"

namespace corvanta_inference::tokenizer {

// Owns the Oniguruma handle. Copies of a Regex share it, and the last one to go frees it.
struct Regex::Compiled {
    regex_t* re = nullptr;
    ~Compiled() {
        if (re != nullptr) {
            onig_free(re);
        }
    }
};

namespace {

void initialize_oniguruma() {
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encodings[1] = {ONIG_ENCODING_UTF8};
        onig_initialize(encodings, 1);
    });
}

struct RegionGuard {
    OnigRegion* region = onig_region_new();
    ~RegionGuard() {
        // The second argument makes Oniguruma free the region struct as well as its arrays.
        if (region != nullptr) {
            onig_region_free(region, 1);
        }
    }
};

constexpr std::string_view kGpt2 =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";
constexpr std::string_view kLlama3 =
    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";

// Bit flags, so that one test can cover several classes; a value of 0 means none of them, such as
// punctuation, symbols or marks.
enum : std::uint8_t { kLetter = 1, kNumber = 2, kSpace = 4 };

std::uint8_t classify(char32_t c) {
    if (c < 0x80) {
        // Setting bit 0x20 maps upper case to lower case, so one range check covers both: 'A'
        // (0x41) becomes 0x61, while '[' (0x5B) becomes 0x7B, just past 'z'.
        if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
            return kLetter;
        }
        if (c >= '0' && c <= '9') {
            return kNumber;
        }
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
            return kSpace;
        }
        return 0;
    }
    std::uint8_t f = 0;
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    if ((mask & U_GC_L_MASK) != 0) {
        f |= kLetter;
    }
    // The mask covers the whole N category, as \p{N} does, so letter-like numerals and fractions
    // count along with decimal digits.
    if ((mask & U_GC_N_MASK) != 0) {
        f |= kNumber;
    }
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE)) {
        f |= kSpace;
    }
    return f;
}

// Code points of `text` with their classes and byte offsets (offsets has one extra entry).
struct Decoded {
    std::vector<char32_t> cps;
    std::vector<std::uint8_t> classes;
    std::vector<std::uint32_t> offsets;
};

void decode(std::string_view text, Decoded& d) {
    d.cps.clear();
    d.classes.clear();
    d.offsets.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        d.offsets.push_back(static_cast<std::uint32_t>(i));
        const char32_t c = unicode::next_code_point(text, i);
        d.cps.push_back(c);
        d.classes.push_back(classify(c));
    }
    // The extra entry lets a span that ends at the last character read offsets[n]. For "é1" the
    // offsets are 0, 2, 3.
    d.offsets.push_back(static_cast<std::uint32_t>(text.size()));
}

char32_t fold(char32_t c) {
    if (c >= 'A' && c <= 'Z') {
        return c + ('a' - 'A');
    }
    if (c == 0x17F) {
        return 's';  // long s folds to s
    }
    return c;
}

bool is_newline(char32_t c) {
    return c == '\r' || c == '\n';
}

// Length of a contraction ('s 't 're 've 'm 'll 'd) at i, or 0.
std::size_t contraction(const Decoded& d, std::size_t i, bool ignore_case) {
    const std::size_t n = d.cps.size();
    // The second test guarantees that i + 1 can be read; the three-character forms check i + 2
    // separately.
    if (d.cps[i] != '\'' || i + 1 >= n) {
        return 0;
    }
    auto at = [&](std::size_t k) { return ignore_case ? fold(d.cps[k]) : d.cps[k]; };
    const char32_t c1 = at(i + 1);
    if (c1 == 's' || c1 == 't' || c1 == 'm' || c1 == 'd') {
        return 2;
    }
    if (i + 2 < n) {
        const char32_t c2 = at(i + 2);
        if ((c1 == 'r' && c2 == 'e') || (c1 == 'v' && c2 == 'e') || (c1 == 'l' && c2 == 'l')) {
            return 3;
        }
    }
    return 0;
}

// Trailing white space: a run reaching the end is taken whole, otherwise its last character is
// left to the next piece (\s+(?!\S)), and a single character is taken alone (\s+).
std::size_t whitespace_end(const Decoded& d, std::size_t i) {
    const std::size_t n = d.cps.size();
    std::size_t j = i;
    while (j < n && (d.classes[j] & kSpace) != 0) {
        ++j;
    }
    // In "   b" the run is three long, so 2 is returned and the last space goes with "b". The
    // caller must ensure that i is white space: with an empty run, j - 1 would fall before i.
    if (j == n || j - i == 1) {
        return j;
    }
    return j - 1;
}

void split_gpt2(const Decoded& d, std::vector<Span>& out) {
    const std::size_t n = d.cps.size();
    const auto& f = d.classes;
    std::size_t i = 0;
    while (i < n) {
        std::size_t j = i;
        if (const std::size_t c = contraction(d, i, false)) {
            j = i + c;
        } else {
            // Looks past one optional plain space, not a tab or other white space. A space at the
            // very end keeps k at i, so f[k] stays in range. In " 's" the space hides the
            // contraction, giving " '" and "s".
            const std::size_t k = (d.cps[i] == ' ' && i + 1 < n) ? i + 1 : i;
            const std::uint8_t first = f[k];
            if (k < n && (first & kLetter) != 0 && (k == i || (f[i] & kLetter) == 0)) {
                j = k;
                while (j < n && (f[j] & kLetter) != 0) {
                    ++j;
                }
            } else if ((first & kNumber) != 0) {
                j = k;
                while (j < n && (f[j] & kNumber) != 0) {
                    ++j;
                }
            } else if ((first & (kLetter | kNumber | kSpace)) == 0) {
                j = k;
                while (j < n && (f[j] & (kLetter | kNumber | kSpace)) == 0) {
                    ++j;
                }
            } else if ((f[i] & kSpace) != 0) {
                // Reached when the character after the optional space is white space too, or when
                // i is white space other than a plain space.
                j = whitespace_end(d, i);
            } else {
                j = i + 1;
            }
        }
        // j is past i in every branch, so the loop ends and the spans cover the text without gaps.
        out.push_back({d.offsets[i], d.offsets[j]});
        i = j;
    }
}

void split_llama3(const Decoded& d, std::vector<Span>& out) {
    const std::size_t n = d.cps.size();
    const auto& f = d.classes;
    std::size_t i = 0;
    while (i < n) {
        const char32_t c = d.cps[i];
        std::size_t j = i;
        if (const std::size_t len = contraction(d, i, true)) {
            // The optional leading character may be anything except a letter, a number or a line
            // break, so "(ab" and a tab before a word are one span. In "!!a" the first "!" is not
            // followed by a letter, so "!!" is split off before "a".
            j = i + len;
        } else if ((f[i] & kLetter) != 0 || ((f[i] & (kLetter | kNumber)) == 0 && !is_newline(c) &&
                                             i + 1 < n && (f[i + 1] & kLetter) != 0)) {
            j = i + 1;
            while (j < n && (f[j] & kLetter) != 0) {
                ++j;
            }
        } else if ((f[i] & kNumber) != 0) {
            // Numbers are cut in groups of up to three from the left: "12345" gives "123" and
            // "45".
            while (j < n && j - i < 3 && (f[j] & kNumber) != 0) {
                ++j;
            }
        } else if ((f[i] & (kLetter | kNumber | kSpace)) == 0 ||
                   (c == ' ' && i + 1 < n && (f[i + 1] & (kLetter | kNumber | kSpace)) == 0)) {
            j = c == ' ' ? i + 1 : i;
            while (j < n && (f[j] & (kLetter | kNumber | kSpace)) == 0) {
                ++j;
            }
            // Line breaks directly after the symbols belong to the same span, so "!" followed by
            // two line breaks is one piece.
            while (j < n && is_newline(d.cps[j])) {
                ++j;
            }
        } else {
            // White space: up to the last line break of the run, else the trailing rule.
            std::size_t k = i;
            // For " \n  a" the last break ends at 2, so the first span is " \n"; the trailing rule
            // then gives " ", and " a" follows as a word.
            std::size_t after_break = i;
            while (k < n && (f[k] & kSpace) != 0) {
                if (is_newline(d.cps[k])) {
                    after_break = k + 1;
                }
                ++k;
            }
            j = after_break > i ? after_break : whitespace_end(d, i);
        }
        out.push_back({d.offsets[i], d.offsets[j]});
        i = j;
    }
}

}  // namespace

std::expected<Regex, std::string> Regex::compile(std::string_view pattern, bool allow_native) {
    if (!corvanta_base::text::is_valid_utf8(pattern)) {
        return std::unexpected(std::string("pattern is not valid UTF-8"));
    }
    // Must run before onig_new; call_once lets several threads compile their first pattern at the
    // same time.
    initialize_oniguruma();
    auto compiled = std::make_shared<Compiled>();
    OnigErrorInfo info{};
    const auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
    const int rc = onig_new(&compiled->re, begin, begin + pattern.size(), ONIG_OPTION_CAPTURE_GROUP,
                            ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &info);
    if (rc != ONIG_NORMAL) {
        OnigUChar buf[ONIG_MAX_ERROR_MESSAGE_LEN] = {};
        onig_error_code_to_str(buf, rc, &info);
        // onig_new has already released the regex on failure, so the handle is cleared to keep
        // ~Compiled from freeing it again.
        compiled->re = nullptr;
        return std::unexpected(std::string(reinterpret_cast<const char*>(buf)));
    }
    Regex r;
    r.compiled_ = std::move(compiled);
    // The comparison is exact, so a pattern differing by one character runs on Oniguruma. The
    // compiled form is kept even for native patterns, because find_all treats a null compiled_ as
    // an empty Regex.
    if (allow_native && pattern == kGpt2) {
        r.native_ = Native::Gpt2;
    }
    if (allow_native && pattern == kLlama3) {
        r.native_ = Native::Llama3;
    }
    return r;
}

// Appends to `out` without clearing it. A default-constructed Regex finds nothing.
void Regex::find_all(std::string_view text, std::vector<Span>& out) const {
    if (text.empty() || compiled_ == nullptr) {
        return;
    }
    if (native_ != Native::None) {
        // One buffer per thread keeps its capacity between calls and needs no lock.
        thread_local Decoded decoded;
        decode(text, decoded);
        if (native_ == Native::Gpt2) {
            split_gpt2(decoded, out);
        } else {
            split_llama3(decoded, out);
        }
        return;
    }
    RegionGuard guard;
    if (guard.region == nullptr) {
        return;
    }
    const auto* str = reinterpret_cast<const OnigUChar*>(text.data());
    const auto* end = str + text.size();
    std::size_t pos = 0;
    // The end position is included so that a pattern able to match nothing can do so there: \d* on
    // "1a" gives [0, 1), [1, 1) and [2, 2).
    while (pos <= text.size()) {
        const int r =
            onig_search(compiled_->re, str, end, str + pos, end, guard.region, ONIG_OPTION_NONE);
        if (r < 0) {
            break;  // ONIG_MISMATCH or an error such as the retry limit
        }
        const auto b = static_cast<std::size_t>(guard.region->beg[0]);
        const auto e = static_cast<std::size_t>(guard.region->end[0]);
        if (e > b) {
            out.push_back({b, e});
            pos = e;
        } else {
            out.push_back({b, b});
            if (b >= text.size()) {
                break;
            }
            // Steps over a whole character; without it the same empty match would be found
            // forever, and a one-byte step could land inside a character.
            pos = b + corvanta_base::text::decode_at(text, b).length;
        }
    }
}

}  // namespace corvanta_inference::tokenizer
