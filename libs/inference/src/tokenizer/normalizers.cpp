/*
 * Rewrites UTF-8 text in place before it is split into words. Most steps return early for ASCII
 * input or copy the text code point by code point into a new string, and ICU does the Unicode
 * normal forms and non-ASCII lowercasing. The normalizer classes are thin wrappers over shared
 * helpers, so a combined normalizer and a single-purpose one behave alike. Steps can be chained,
 * each working on the output of the one before.
 */
#include "tokenizer/normalizers.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "tokenizer/unicode.hpp"

namespace corvanta_inference::tokenizer {

namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass the
// comparison. Empty text counts as ASCII.
bool is_ascii(std::string_view s) noexcept {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ICU owns the returned instance, so it must not be deleted. Null means that ICU could not provide
// the form.
const icu::Normalizer2* normalizer_for(UnicodeForm form) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = nullptr;
    switch (form) {
        case UnicodeForm::Nfc:
            n = icu::Normalizer2::getNFCInstance(status);
            break;
        case UnicodeForm::Nfd:
            n = icu::Normalizer2::getNFDInstance(status);
            break;
        case UnicodeForm::Nfkc:
            n = icu::Normalizer2::getNFKCInstance(status);
            break;
        case UnicodeForm::Nfkd:
            n = icu::Normalizer2::getNFKDInstance(status);
            break;
    }
    return U_SUCCESS(status) ? n : nullptr;
}

// Leaves the text as it was if ICU reports an error at any step; callers get no signal.
void apply_form(std::string& text, UnicodeForm form) {
    // ASCII text is already in every normal form.
    if (is_ascii(text)) {
        return;
    }
    const icu::Normalizer2* n = normalizer_for(form);
    if (n == nullptr) {
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString src = icu::UnicodeString::fromUTF8(text);
    if (n->isNormalized(src, status) && U_SUCCESS(status)) {
        return;
    }
    // ICU functions do nothing when handed a status that already holds a failure, so an error from
    // the check above must be cleared first.
    status = U_ZERO_ERROR;
    const icu::UnicodeString dst = n->normalize(src, status);
    if (U_FAILURE(status)) {
        return;
    }
    text.clear();
    dst.toUTF8String(text);
}

void lowercase(std::string& text) {
    if (is_ascii(text)) {
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c + ('a' - 'A'));
            }
        }
        return;
    }
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
    // The root locale keeps results independent of the machine's settings; under Turkish rules "I"
    // would not become "i".
    s.toLower(icu::Locale::getRoot());
    text.clear();
    s.toUTF8String(text);
}

// Removes marks only where they are code points of their own. A precomposed "é" passes unchanged
// unless the text was decomposed first, as BertNormalizer does and StripAccentsNormalizer does
// not.
void remove_nonspacing_marks(std::string& text) {
    if (is_ascii(text)) {
        return;
    }
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const char32_t c = unicode::next_code_point(text, i);
        if (!unicode::is_nonspacing_mark(c)) {
            out.append(text, start, i - start);
        }
    }
    text = std::move(out);
}

}  // namespace

void BertNormalizer::normalize(std::string& text) const {
    if (clean_text_ || handle_chinese_chars_) {
        std::string out;
        out.reserve(text.size() + 8);
        std::size_t i = 0;
        while (i < text.size()) {
            const std::size_t start = i;
            const char32_t c = unicode::next_code_point(text, i);
            if (clean_text_) {
                // Tested before whitespace, so a character that counted as both would be dropped,
                // not turned into a space.
                if (c == 0 || c == 0xFFFD || unicode::is_bert_control(c)) {
                    continue;
                }
                if (unicode::is_bert_whitespace(c)) {
                    out.push_back(' ');
                    continue;
                }
            }
            // Spaces on both sides make each ideograph a word of its own later on. Two in a row
            // end up with two spaces between them.
            if (handle_chinese_chars_ && unicode::is_cjk_ideograph(c)) {
                out.push_back(' ');
                out.append(text, start, i - start);
                out.push_back(' ');
                continue;
            }
            out.append(text, start, i - start);
        }
        text = std::move(out);
    }
    // Decomposition must come first to split accents from their letters. The text is not
    // recomposed afterwards.
    if (strip_accents_) {
        apply_form(text, UnicodeForm::Nfd);
        remove_nonspacing_marks(text);
    }
    if (lowercase_) {
        lowercase(text);
    }
}

void UnicodeNormalizer::normalize(std::string& text) const {
    apply_form(text, form_);
}

void LowercaseNormalizer::normalize(std::string& text) const {
    lowercase(text);
}

void StripAccentsNormalizer::normalize(std::string& text) const {
    remove_nonspacing_marks(text);
}

void StripNormalizer::normalize(std::string& text) const {
    std::size_t begin = 0;
    std::size_t end = text.size();
    if (left_) {
        std::size_t i = 0;
        while (i < text.size()) {
            const std::size_t at = i;
            if (!unicode::is_whitespace(unicode::next_code_point(text, i))) {
                begin = at;
                break;
            }
            // Moves past each whitespace character, so text of nothing but whitespace ends with
            // begin at its size and becomes empty.
            begin = i;
        }
    }
    if (right_) {
        // Scans forward and remembers where the last non-whitespace character ended. For "  a b "
        // begin is 2 and last_end becomes 5, which leaves "a b".
        std::size_t i = begin;
        std::size_t last_end = begin;
        while (i < end) {
            const char32_t c = unicode::next_code_point(text, i);
            if (!unicode::is_whitespace(c)) {
                last_end = i;
            }
        }
        end = last_end;
    }
    if (begin == 0 && end == text.size()) {
        return;
    }
    text = text.substr(begin, end - begin);
}

void PrependNormalizer::normalize(std::string& text) const {
    if (!text.empty()) {
        text.insert(0, prefix_);
    }
}

void Pattern::find_all(std::string_view text, std::vector<Span>& out) const {
    if (is_regex) {
        regex.find_all(text, out);
        return;
    }
    // Searching for an empty literal would succeed without advancing, and the loop below would
    // never end.
    if (literal.empty()) {
        return;
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t at = text.find(literal, pos);
        if (at == std::string_view::npos) {
            break;
        }
        out.push_back({at, at + literal.size()});
        // Resumes after the match, so "aa" in "aaa" gives one span, 0 to 2.
        pos = at + literal.size();
    }
}

// Copies the gaps between matches and puts `content` in place of each, so the spans must come in
// ascending order without overlap. Empty matches are skipped and insert nothing. Replaced text is
// not searched again.
void replace_all(std::string& text, const Pattern& pattern, std::string_view content) {
    std::vector<Span> matches;
    pattern.find_all(text, matches);
    if (matches.empty()) {
        return;
    }
    std::string out;
    out.reserve(text.size() + matches.size() * content.size());
    std::size_t prev = 0;
    for (const Span& m : matches) {
        if (m.end == m.start) {
            continue;
        }
        out.append(text, prev, m.start - prev);
        out.append(content);
        prev = m.end;
    }
    out.append(text, prev, std::string::npos);
    text = std::move(out);
}

void ReplaceNormalizer::normalize(std::string& text) const {
    replace_all(text, pattern_, content_);
}

void SequenceNormalizer::normalize(std::string& text) const {
    for (const auto& step : steps_) {
        step->normalize(text);
    }
}

}  // namespace corvanta_inference::tokenizer
