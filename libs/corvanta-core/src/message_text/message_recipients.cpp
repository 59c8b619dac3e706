#include "message_text/message_recipients.hpp"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "base/text.hpp"
#include "message_text/display_text.hpp"

namespace corvanta_core::message_text {

namespace text = corvanta_base::text;

namespace {

bool contains(std::span<const std::string> list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool is_fws(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// From the '"' at `i`: the index after the closing quote (a backslash escapes the next byte);
// npos when the quote is never closed.
std::size_t skip_quoted(std::string_view s, std::size_t i) {
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
        } else if (s[i] == '"') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// From the '(' at `i`: the index after the matching ')' (comments nest, a backslash escapes the
// next byte); npos when the comment is never closed.
std::size_t skip_comment(std::string_view s, std::size_t i) {
    int depth = 0;
    for (; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
        } else if (s[i] == '(') {
            ++depth;
        } else if (s[i] == ')' && --depth == 0) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// From the '<' at `i`: the index after the '>' that closes it (a quoted local part may hold a
// '>'); npos when none does.
std::size_t skip_angle(std::string_view s, std::size_t i) {
    for (++i; i < s.size(); ++i) {
        if (s[i] == '"') {
            i = skip_quoted(s, i);
            if (i == std::string_view::npos) {
                return i;
            }
            --i;
        } else if (s[i] == '>') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// The first angle-addr of a mailbox text: a "<" outside quoted strings and comments and the
// ">" that closes it, as [begin, end). None when there is no such pair, or when a quoted
// string or comment before one is never closed (its text runs to the end).
struct AngleAddr {
    std::size_t begin;
    std::size_t end;
};

std::optional<AngleAddr> find_angle_addr(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        std::size_t next = i + 1;
        if (c == '"') {
            next = skip_quoted(s, i);
        } else if (c == '(') {
            next = skip_comment(s, i);
        } else if (c == '<') {
            const std::size_t end = skip_angle(s, i);
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            return AngleAddr{i, end};
        }
        if (next == std::string_view::npos) {
            return std::nullopt;
        }
        i = next;
    }
    return std::nullopt;
}

// `s` without its closed comments outside quoted strings (an unclosed one is kept as text).
std::string without_comments(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t next = i + 1;
        if (s[i] == '"') {
            next = skip_quoted(s, i);
        } else if (s[i] == '(') {
            next = skip_comment(s, i);
            if (next != std::string_view::npos) {
                i = next;
                continue;
            }
        }
        if (next == std::string_view::npos) {
            next = s.size();
        }
        out.append(s.substr(i, next - i));
        i = next;
    }
    return out;
}

// The address inside an angle-addr: comments dropped, an obsolete source route
// ("@relay.example:") dropped, spaces and tabs trimmed, in its own case.
std::string angle_address(std::string_view inner) {
    std::string kept = without_comments(inner);
    std::string_view address = text::trim_spaces_tabs(kept);
    if (address.starts_with('@')) {
        if (const std::size_t colon = address.find(':'); colon != std::string_view::npos) {
            address = text::trim_spaces_tabs(address.substr(colon + 1));
        }
    }
    return std::string(address);
}

// ---- RFC 2047 encoded words ---------------------------------------------------------------

std::optional<std::string> base64_lenient(std::string_view in) {
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (const char c : in) {
        int v = -1;
        if (c >= 'A' && c <= 'Z') {
            v = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            v = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            v = c - '0' + 52;
        } else if (c == '+') {
            v = 62;
        } else if (c == '/') {
            v = 63;
        } else if (c == '=') {
            break;
        } else {
            return std::nullopt;
        }
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

std::string q_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '_') {
            out.push_back(' ');
        } else if (c == '=' && i + 2 < in.size() && text::hex_digit_value(in[i + 1]) >= 0 &&
                   text::hex_digit_value(in[i + 2]) >= 0) {
            out.push_back(static_cast<char>(text::hex_digit_value(in[i + 1]) * 16 +
                                            text::hex_digit_value(in[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// `bytes` in the named character set as UTF-8; none for a character set ICU does not know.
std::optional<std::string> charset_to_utf8(std::string_view charset, std::string_view bytes) {
    const std::string name = text::ascii_lower(charset.substr(0, charset.find('*')));
    if (name == "utf-8" || name == "utf8" || name == "us-ascii") {
        return text::repair_utf8(bytes);
    }
    if (name.empty() || name.size() > 64) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name.c_str(), &status);
    if (U_FAILURE(status) || converter == nullptr) {
        return std::nullopt;
    }
    icu::UnicodeString decoded(bytes.data(), static_cast<std::int32_t>(bytes.size()), converter,
                               status);
    ucnv_close(converter);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    std::string out;
    decoded.toUTF8String(out);
    return out;
}

// The text of one or more encoded words written back to back ("=?charset?B|Q?text?="), or
// none when `token` is not made only of such words or one of them does not decode.
std::optional<std::string> decode_encoded_token(std::string_view token) {
    std::string out;
    while (!token.empty()) {
        if (!token.starts_with("=?")) {
            return std::nullopt;
        }
        const std::size_t q1 = token.find('?', 2);
        if (q1 == std::string_view::npos || q1 + 2 >= token.size() || token[q1 + 2] != '?') {
            return std::nullopt;
        }
        const char encoding = token[q1 + 1];
        const std::size_t q3 = token.find('?', q1 + 3);
        if (q3 == std::string_view::npos || q3 + 1 >= token.size() || token[q3 + 1] != '=') {
            return std::nullopt;
        }
        const std::string_view payload = token.substr(q1 + 3, q3 - q1 - 3);
        std::optional<std::string> bytes;
        if (encoding == 'B' || encoding == 'b') {
            bytes = base64_lenient(payload);
        } else if (encoding == 'Q' || encoding == 'q') {
            bytes = q_decode(payload);
        }
        if (!bytes) {
            return std::nullopt;
        }
        std::optional<std::string> decoded = charset_to_utf8(token.substr(2, q1 - 2), *bytes);
        if (!decoded) {
            return std::nullopt;
        }
        out += *decoded;
        token.remove_prefix(q3 + 2);
    }
    return out;
}

// `s` with its encoded words decoded; the white space between two encoded words is dropped,
// every other character is kept.
std::string decode_encoded_words(std::string_view s) {
    if (s.find("=?") == std::string_view::npos) {
        return std::string(s);
    }
    std::string out;
    std::string pending_space;
    bool last_encoded = false;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ' || s[i] == '\t') {
            pending_space.push_back(s[i]);
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < s.size() && s[end] != ' ' && s[end] != '\t') {
            ++end;
        }
        const std::string_view token = s.substr(i, end - i);
        std::optional<std::string> decoded = decode_encoded_token(token);
        if (!(decoded && last_encoded)) {
            out += pending_space;
        }
        pending_space.clear();
        out += decoded ? *decoded : std::string(token);
        last_encoded = decoded.has_value();
        i = end;
    }
    out += pending_space;
    return out;
}

// ---- Display names ------------------------------------------------------------------------

// The display name of the phrase in front of an angle-addr: quoted strings unquoted and
// unescaped, comments dropped, runs of folding white space and comments between words made one
// space, encoded words decoded.
std::string decode_phrase(std::string_view phrase) {
    std::string joined;
    bool pending_space = false;
    for (std::size_t i = 0; i < phrase.size();) {
        const char c = phrase[i];
        if (is_fws(c)) {
            pending_space = !joined.empty();
            ++i;
            continue;
        }
        if (c == '(') {
            const std::size_t end = skip_comment(phrase, i);
            pending_space = !joined.empty();
            i = end == std::string_view::npos ? phrase.size() : end;
            continue;
        }
        if (pending_space) {
            joined.push_back(' ');
            pending_space = false;
        }
        if (c == '"') {
            const std::size_t close = skip_quoted(phrase, i);
            const std::size_t stop = close == std::string_view::npos ? phrase.size() : close - 1;
            for (std::size_t k = i + 1; k < stop; ++k) {
                if (phrase[k] == '\\' && k + 1 < stop) {
                    ++k;
                }
                joined.push_back(phrase[k]);
            }
            i = close == std::string_view::npos ? phrase.size() : close;
            continue;
        }
        std::size_t end = i;
        while (end < phrase.size() && !is_fws(phrase[end]) && phrase[end] != '"' &&
               phrase[end] != '(') {
            ++end;
        }
        joined.append(phrase.substr(i, end - i));
        i = end;
    }
    return decode_encoded_words(joined);
}

bool is_address_stop(char32_t cp) {
    return text::is_unicode_whitespace(cp) || cp == '<' || cp == '>' || cp == '(' || cp == ')' ||
           cp == '[' || cp == ']' || cp == '"' || cp == ',' || cp == ';' || cp == ':' ||
           cp == '\'' || cp == '@';
}

// Whether `name` holds something written like an address ("x@y", an "@" or a look-alike of it
// with other characters on both sides) that is not `address`.
bool names_other_address(std::string_view name, std::string_view address) {
    std::u32string cps = text::to_code_points(name);
    for (char32_t& cp : cps) {
        if (cp == U'\uFF20' || cp == U'\uFE6B') {
            cp = U'@';
        }
    }
    for (std::size_t at = 0; at < cps.size(); ++at) {
        if (cps[at] != U'@') {
            continue;
        }
        std::size_t begin = at;
        while (begin > 0 && !is_address_stop(cps[begin - 1])) {
            --begin;
        }
        std::size_t end = at + 1;
        while (end < cps.size() && !is_address_stop(cps[end])) {
            ++end;
        }
        if (begin == at || end == at + 1) {
            continue;
        }
        std::string written = text::to_lower(
            text::from_code_points(std::u32string_view(cps).substr(begin, end - begin)));
        while (written.ends_with('.')) {
            written.pop_back();
        }
        if (written != address) {
            return true;
        }
    }
    return false;
}

// Calls `fn` with each piece of an address-list header, in order. Only the separating commas
// (outside quoted strings, comments, angle brackets and domain literals), a group's name with
// its ":" and the ";" that ends a group are dropped, so every piece is a contiguous part of the
// header; the last piece is always passed, even when empty, unless a group ends the header.
template <typename Fn>
void for_each_address_piece(std::string_view header, Fn fn) {
    bool quoted = false;
    bool angle = false;
    bool literal = false;
    bool in_group = false;
    bool after_group = false;
    bool address_seen = false;  // an "@" or "<" since the piece began: no group name any more
    int comment = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const char c = header[i];
        if ((quoted || comment > 0) && c == '\\') {
            ++i;
            continue;
        }
        if (quoted) {
            quoted = c != '"';
            continue;
        }
        if (comment > 0) {
            comment += c == '(' ? 1 : c == ')' ? -1 : 0;
            continue;
        }
        if (after_group && c != ',' && !is_fws(c)) {
            after_group = false;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            comment = 1;
        } else if (angle) {
            angle = c != '>';
        } else if (literal) {
            literal = c != ']';
        } else if (c == '<') {
            angle = true;
            address_seen = true;
        } else if (c == '[') {
            literal = true;
        } else if (c == '@') {
            address_seen = true;
        } else if (c == ':' && !address_seen && !in_group) {
            in_group = true;
            start = i + 1;
        } else if (c == ';' && in_group) {
            fn(header.substr(start, i - start));
            start = i + 1;
            in_group = false;
            after_group = true;
            address_seen = false;
        } else if (c == ',') {
            if (!after_group) {
                fn(header.substr(start, i - start));
            }
            after_group = false;
            start = i + 1;
            address_seen = false;
        }
    }
    if (!after_group) {
        fn(header.substr(start));
    }
}

}  // namespace

std::string extract_name(std::string_view raw) {
    const std::optional<AngleAddr> angle = find_angle_addr(raw);
    if (!angle || text::trim_unicode_whitespace(raw.substr(0, angle->begin)).empty()) {
        return single_line_display_text(raw);
    }
    const std::string address = extract_email(raw);
    const std::string decoded =
        single_line_display_text(decode_phrase(raw.substr(0, angle->begin)));
    const std::string_view name = text::trim_unicode_whitespace(decoded);
    if (name.empty() || names_other_address(name, address)) {
        return address.empty() ? single_line_display_text(raw) : single_line_display_text(address);
    }
    return std::string(name);
}

std::string extract_address_as_written(std::string_view raw) {
    if (const std::optional<AngleAddr> angle = find_angle_addr(raw)) {
        return angle_address(raw.substr(angle->begin + 1, angle->end - angle->begin - 2));
    }
    if (raw.find('(') != std::string_view::npos) {
        const std::string kept = without_comments(raw);
        if (kept.find('@') != std::string::npos) {
            return std::string(text::trim_spaces_tabs(kept));
        }
    }
    return std::string(text::trim_spaces_tabs(raw));
}

std::string extract_email(std::string_view raw) {
    return text::to_lower(extract_address_as_written(raw));
}

std::vector<std::string> parse_email_addresses(std::string_view header) {
    std::vector<std::string> out;
    for_each_address_piece(header, [&](std::string_view piece) { out.emplace_back(piece); });
    return out;
}

std::vector<std::string> split_address_header(std::string_view header) {
    std::vector<std::string> out;
    for_each_address_piece(header, [&](std::string_view piece) {
        const std::string_view trimmed = text::trim_unicode_whitespace(piece);
        if (!trimmed.empty()) {
            out.emplace_back(trimmed);
        }
    });
    return out;
}

std::optional<std::string> recover_external_id(std::optional<std::string_view> from_key) {
    if (!from_key) {
        return std::nullopt;
    }
    const std::size_t colon = from_key->find(':');
    if (colon == std::string_view::npos || colon + 1 == from_key->size()) {
        return std::nullopt;
    }
    return std::string(from_key->substr(colon + 1));
}

std::vector<std::string> reply_recipients(std::optional<std::string_view> from,
                                          std::span<const std::string> to,
                                          std::span<const std::string> self_addresses) {
    if (!from) {
        return {};
    }
    if (!contains(self_addresses, extract_email(*from))) {
        return {std::string(*from)};
    }
    std::vector<std::string> out;
    for (const std::string& entry : to) {
        if (!contains(self_addresses, extract_email(entry))) {
            out.push_back(entry);
        }
    }
    if (out.empty()) {
        out.emplace_back(*from);
    }
    return out;
}

std::vector<std::string> reply_all_recipients(std::optional<std::string_view> from,
                                              std::span<const std::string> to,
                                              std::span<const std::string> cc,
                                              std::span<const std::string> self_addresses) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    auto consider = [&](std::string_view entry) {
        std::string address = extract_email(entry);
        if (address.empty() || contains(self_addresses, address)) {
            return;
        }
        if (!seen.insert(std::move(address)).second) {
            return;
        }
        out.emplace_back(entry);
    };
    if (from) {
        consider(*from);
    }
    for (const std::string& entry : to) {
        consider(entry);
    }
    for (const std::string& entry : cc) {
        consider(entry);
    }
    return out;
}

std::optional<std::string> email_domain(std::optional<std::string_view> email) {
    if (!email) {
        return std::nullopt;
    }
    const std::string_view trimmed = text::trim_unicode_whitespace(*email);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    const std::size_t at = trimmed.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == trimmed.size()) {
        return std::nullopt;
    }
    if (trimmed.find('@', at + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    return text::to_lower(trimmed.substr(at + 1));
}

}  // namespace corvanta_core::message_text
