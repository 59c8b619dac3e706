/*
 * Turns the strings of a token sequence back into readable text. Every decoder rewrites the same
 * vector in place, which lets SequenceDecoder run several in turn, each on what the one before
 * left behind. Some work token by token, while the byte level and fuse decoders collapse the
 * vector to one string, so the order of steps decides whether a later step still sees token
 * borders.
 */
#include "tokenizer/decoders.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "base/text.hpp"
#include "tokenizer/unicode.hpp"

namespace corvanta_inference::tokenizer {

namespace {

void replace_in_place(std::string& text, std::string_view from, std::string_view to) {
    // An empty search string is found at every position and would never move the scan forward.
    if (from.empty()) {
        return;
    }
    std::size_t pos = text.find(from);
    if (pos == std::string::npos) {
        return;
    }
    // Built anew rather than with std::string::replace, for which GCC 12 reports a false overlap
    // at -O2.
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    // The search runs over the old text and resumes behind the match, so inserted text is never
    // searched again.
    for (; pos != std::string::npos; pos = text.find(from, start)) {
        out.append(text, start, pos - start).append(to);
        start = pos + from.size();
    }
    out.append(text, start);
    text = std::move(out);
}

// The byte named by a "<0xXX>" token.
std::optional<unsigned char> parse_byte_token(std::string_view t) {
    if (t.size() != 6 || t[0] != '<' || t[1] != '0' || t[2] != 'x' || t[5] != '>') {
        return std::nullopt;
    }
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    const int hi = hex(t[3]);
    const int lo = hex(t[4]);
    if (hi < 0 || lo < 0) {
        return std::nullopt;
    }
    // "<0xC3>" gives 12 * 16 + 3 = 195.
    return static_cast<unsigned char>(hi * 16 + lo);
}

}  // namespace

void ByteLevelDecoder::decode_chain(std::vector<std::string>& tokens) const {
    const auto& alphabet = unicode::ByteLevelAlphabet::instance();
    std::string bytes;
    for (const std::string& t : tokens) {
        // A token with a character outside the alphabet (an added token) goes through as is.
        const std::size_t mark = bytes.size();
        bool mapped = true;
        std::size_t i = 0;
        while (i < t.size()) {
            const int b = alphabet.byte_of(unicode::next_code_point(t, i));
            if (b < 0) {
                mapped = false;
                break;
            }
            bytes.push_back(static_cast<char>(b));
        }
        if (!mapped) {
            bytes.resize(mark);
            bytes.append(t);
        }
    }
    tokens.clear();
    // Validity is judged on the joined bytes because one character may be spread over several
    // tokens. The vector ends with exactly one string, even for empty input.
    tokens.push_back(corvanta_base::text::is_valid_utf8(bytes)
                         ? std::move(bytes)
                         : corvanta_base::text::repair_utf8(bytes));
}

void MetaspaceDecoder::decode_chain(std::vector<std::string>& tokens) const {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        replace_in_place(tokens[i], replacement_, " ");
        // Only the first token loses a space, and only one: {"▁hi", "▁there"} becomes "hi" and "
        // there".
        if (i == 0 && scheme_ != PrependScheme::Never && !tokens[i].empty() &&
            tokens[i][0] == ' ') {
            tokens[i].erase(0, 1);
        }
    }
}

std::string cleanup_spaces(std::string text) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kRules{{
        {" .", "."},
        {" ?", "?"},
        {" !", "!"},
        {" ,", ","},
        {" ' ", "'"},
        {" n't", "n't"},
        {" 'm", "'m"},
        {" do not", " don't"},
        {" 's", "'s"},
        {" 've", "'ve"},
        {" 're", "'re"},
    }};
    // The rules run in table order, each on the result of the last: "it 's ." becomes "it 's." and
    // then "it's.".
    for (const auto& [from, to] : kRules) {
        replace_in_place(text, from, to);
    }
    return text;
}

void WordPieceDecoder::decode_chain(std::vector<std::string>& tokens) const {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        std::string& t = tokens[i];
        // The first token gets no space and keeps a prefix if it has one. Later ones either
        // continue the word, "##able" to "able", or start a new one, "un" to " un".
        if (i != 0) {
            if (!prefix_.empty() && t.compare(0, prefix_.size(), prefix_) == 0) {
                t.erase(0, prefix_.size());
            } else {
                t.insert(0, 1, ' ');
            }
        }
        // Runs after the space is inserted, so "," becomes " ," and then "," again. Each token is
        // cleaned alone, so a rule cannot match across a token border.
        if (cleanup_) {
            t = cleanup_spaces(std::move(t));
        }
    }
}

// Collects neighbouring byte tokens in pending and decides on them as a group, since a multi-byte
// character needs its whole run. A run that is not valid UTF-8 yields one U+FFFD per byte token.
void ByteFallbackDecoder::decode_chain(std::vector<std::string>& tokens) const {
    std::vector<std::string> out;
    out.reserve(tokens.size());
    std::string pending;
    std::size_t pending_count = 0;
    auto flush = [&] {
        if (pending_count == 0) {
            return;
        }
        if (corvanta_base::text::is_valid_utf8(pending)) {
            out.push_back(std::move(pending));
        } else {
            for (std::size_t k = 0; k < pending_count; ++k) {
                out.emplace_back("\xEF\xBF\xBD");
            }
        }
        // Needed even after the move, which leaves the string in an unspecified state.
        pending.clear();
        pending_count = 0;
    };
    for (std::string& t : tokens) {
        if (const auto b = parse_byte_token(t)) {
            pending.push_back(static_cast<char>(*b));
            ++pending_count;
            continue;
        }
        flush();
        out.push_back(std::move(t));
    }
    // Byte tokens at the very end have no ordinary token after them to trigger the flush.
    flush();
    tokens = std::move(out);
}

void FuseDecoder::decode_chain(std::vector<std::string>& tokens) const {
    std::string joined;
    for (const std::string& t : tokens) {
        joined.append(t);
    }
    tokens.clear();
    tokens.push_back(std::move(joined));
}

void StripDecoder::decode_chain(std::vector<std::string>& tokens) const {
    if (content_.empty()) {
        return;
    }
    for (std::string& t : tokens) {
        std::size_t begin = 0;
        // begin advances only past a match, so it never exceeds t.size() and compare cannot throw.
        for (std::size_t k = 0; k < start_ && t.compare(begin, content_.size(), content_) == 0;
             ++k) {
            begin += content_.size();
        }
        std::size_t end = t.size();
        // The length test keeps the back from taking what the front already removed. With one
        // space stripped per side, " " ends at begin = end = 1 and becomes empty.
        for (std::size_t k = 0; k < stop_ && end >= begin + content_.size() &&
                                t.compare(end - content_.size(), content_.size(), content_) == 0;
             ++k) {
            end -= content_.size();
        }
        t = t.substr(begin, end - begin);
    }
}

void ReplaceDecoder::decode_chain(std::vector<std::string>& tokens) const {
    for (std::string& t : tokens) {
        // Works within one token, so a pattern that spans two tokens is not replaced.
        replace_all(t, pattern_, content_);
    }
}

void SequenceDecoder::decode_chain(std::vector<std::string>& tokens) const {
    for (const auto& step : steps_) {
        step->decode_chain(tokens);
    }
}

}  // namespace corvanta_inference::tokenizer
