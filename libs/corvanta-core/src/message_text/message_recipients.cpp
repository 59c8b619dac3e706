#include "message_text/message_recipients.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "base/text.hpp"
#include "message_text/display_text.hpp"
#include "message_text/mime_text.hpp"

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

// From the "=?" at `i`: the index after the "?=" that ends an encoded word
// ("=?charset?B|Q?text?=", no blank inside), which mail readers take as one word of a phrase:
// a "<", "," or quote inside it is text, never header syntax. npos when none starts at `i`.
std::size_t skip_encoded_word(std::string_view s, std::size_t i) {
    if (s.substr(i, 2) != "=?") {
        return std::string_view::npos;
    }
    std::size_t j = i + 2;
    const std::size_t charset = j;
    while (j < s.size() && s[j] != '?' && !is_fws(s[j]) &&
           std::string_view("\"()<>,;:@[]\\").find(s[j]) == std::string_view::npos) {
        ++j;
    }
    if (j == charset || j + 2 >= s.size() || s[j] != '?' || s[j + 2] != '?' ||
        std::string_view("BbQq").find(s[j + 1]) == std::string_view::npos) {
        return std::string_view::npos;
    }
    for (j += 3; j + 1 < s.size(); ++j) {
        if (s[j] == '?' && s[j + 1] == '=') {
            return j + 2;
        }
        if (s[j] == '?' || is_fws(s[j])) {
            return std::string_view::npos;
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
        } else if (c == '=' && skip_encoded_word(s, i) != std::string_view::npos) {
            next = skip_encoded_word(s, i);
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

// Whether a quoted string or comment of `s` is never closed (its text runs to the end).
bool holds_unclosed_quote_or_comment(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t next = i + 1;
        if (s[i] == '"') {
            next = skip_quoted(s, i);
        } else if (s[i] == '(') {
            next = skip_comment(s, i);
        }
        if (next == std::string_view::npos) {
            return true;
        }
        i = next;
    }
    return false;
}

// The last "<...>" of `s` holding an "@", quotes and comments not minded: the address a text
// whose quote or comment is never closed was meant to carry.
std::optional<AngleAddr> last_angle_addr(std::string_view s) {
    std::size_t gt = s.rfind('>');
    while (gt != std::string_view::npos) {
        const std::size_t lt = s.rfind('<', gt);
        if (lt == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view inner = s.substr(lt + 1, gt - lt - 1);
        if (inner.find('@') != std::string_view::npos &&
            inner.find('>') == std::string_view::npos) {
            return AngleAddr{lt, gt + 1};
        }
        gt = lt == 0 ? std::string_view::npos : s.rfind('>', lt - 1);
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
        // A route holds no quoted string; a ":" after a quote is the address's own.
        if (const std::size_t colon = address.find(':');
            colon != std::string_view::npos &&
            address.substr(0, colon).find('"') == std::string_view::npos) {
            address = text::trim_spaces_tabs(address.substr(colon + 1));
        }
    }
    return std::string(address);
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
            const std::size_t word_end = skip_encoded_word(phrase, end);
            end = word_end == std::string_view::npos ? end + 1 : word_end;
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
// With `semicolons_separate`, a ";" outside a group separates as a comma does (as a person types
// a list of recipients).
template <typename Fn>
void for_each_address_piece(std::string_view header, Fn fn, bool semicolons_separate = false) {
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
        if (!angle && !literal && c == '=') {
            if (const std::size_t end = skip_encoded_word(header, i);
                end != std::string_view::npos) {
                i = end - 1;
                continue;
            }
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
        } else if (c == ',' || (c == ';' && semicolons_separate)) {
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

// Whether `s` holds only folding white space and closed comments.
bool only_cfws(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (is_fws(s[i])) {
            ++i;
        } else if (s[i] == '(') {
            i = skip_comment(s, i);
            if (i == std::string_view::npos) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

// One mailbox of a received header, read as a strict reader reads it.
std::optional<Mailbox> read_received_mailbox(std::string_view piece) {
    const std::optional<AngleAddr> angle = find_angle_addr(piece);
    if (!angle) {
        std::string address = extract_address_as_written(piece);
        if (address.empty()) {
            return std::nullopt;
        }
        return Mailbox{"", std::move(address)};
    }
    std::string address =
        angle_address(piece.substr(angle->begin + 1, angle->end - angle->begin - 2));
    if (address.empty()) {
        return std::nullopt;
    }
    std::string name(text::trim_unicode_whitespace(
        single_line_display_text(decode_phrase(piece.substr(0, angle->begin)))));
    // A second angle-addr after the first: which one the name belongs to cannot be told.
    if (find_angle_addr(piece.substr(angle->end)).has_value() ||
        names_other_address(name, text::to_lower(address))) {
        name.clear();
    }
    return Mailbox{std::move(name), std::move(address)};
}

// RFC 5322 atext, and the bytes of UTF-8 text beyond ASCII (which mail takes as atext too).
bool is_name_atext(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || text::is_ascii_alpha(b) || text::is_ascii_digit(b) ||
           std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

}  // namespace

std::vector<Mailbox> read_mailboxes(std::string_view header) {
    std::vector<Mailbox> out;
    for (const std::string& piece : split_address_header(header)) {
        if (std::optional<Mailbox> mailbox = read_received_mailbox(piece)) {
            out.push_back(std::move(*mailbox));
        }
    }
    return out;
}

std::optional<Mailbox> read_recipient_entry(std::string_view raw) {
    const std::string_view entry = text::trim_unicode_whitespace(raw);
    // The angle-addr that ends the entry, else the last one in it; a quote or parenthesis that
    // is never closed is a character of the name as typed.
    std::optional<AngleAddr> angle;
    for (std::size_t i = 0; i < entry.size();) {
        const char c = entry[i];
        std::size_t next = i + 1;
        if (c == '"') {
            next = skip_quoted(entry, i);
        } else if (c == '(') {
            next = skip_comment(entry, i);
        } else if (c == '=' && skip_encoded_word(entry, i) != std::string_view::npos) {
            next = skip_encoded_word(entry, i);
        } else if (c == '<') {
            next = skip_angle(entry, i);
            if (next != std::string_view::npos) {
                angle = AngleAddr{i, next};
                if (only_cfws(entry.substr(next))) {
                    break;
                }
            }
        }
        i = next == std::string_view::npos ? i + 1 : next;
    }
    if (!angle) {
        std::string address = extract_address_as_written(entry);
        if (address.empty()) {
            return std::nullopt;
        }
        return Mailbox{"", std::move(address)};
    }
    std::string address =
        angle_address(entry.substr(angle->begin + 1, angle->end - angle->begin - 2));
    if (address.empty()) {
        return std::nullopt;
    }
    const std::string_view phrase = text::trim_unicode_whitespace(entry.substr(0, angle->begin));
    std::string name;
    if (phrase.size() >= 2 && phrase.front() == '"' && skip_quoted(phrase, 0) == phrase.size()) {
        for (std::size_t k = 1; k + 1 < phrase.size(); ++k) {
            if (phrase[k] == '\\') {
                ++k;
            }
            name.push_back(phrase[k]);
        }
    } else {
        name = decode_encoded_words(phrase);
    }
    return Mailbox{std::string(text::trim_unicode_whitespace(name)), std::move(address)};
}

std::string mailbox_text(const Mailbox& mailbox) {
    const std::string_view name = mailbox.name;
    if (name.empty()) {
        return mailbox.address;
    }
    const bool plain =
        name.front() != ' ' && name.back() != ' ' && name.find("  ") == std::string_view::npos &&
        name.find("=?") == std::string_view::npos &&
        std::ranges::all_of(name, [](char c) { return c == ' ' || is_name_atext(c); });
    std::string out;
    if (plain) {
        out = name;
    } else {
        out = "\"";
        for (const char c : name) {
            if (c == '"' || c == '\\') {
                out += '\\';
            }
            out += c;
        }
        out += '"';
    }
    return out + " <" + mailbox.address + ">";
}

std::vector<std::string> split_typed_recipients(std::string_view text) {
    std::vector<std::string> out;
    for_each_address_piece(
        text,
        [&](std::string_view piece) {
            const std::string_view trimmed = text::trim_unicode_whitespace(piece);
            if (!trimmed.empty()) {
                out.emplace_back(trimmed);
            }
        },
        true);
    return out;
}

std::string last_typed_recipient(std::string_view text) {
    std::string_view last;
    bool any = false;
    for_each_address_piece(
        text,
        [&](std::string_view piece) {
            last = piece;
            any = true;
        },
        true);
    // A group that ends the text leaves nothing being typed.
    if (!any || last.data() + last.size() != text.data() + text.size()) {
        return {};
    }
    return std::string(last);
}

std::string extract_name(std::string_view raw) {
    const std::optional<AngleAddr> angle = find_angle_addr(raw);
    if (!angle) {
        // Two mailboxes, an unclosed quote or comment before an angle-addr, or an address
        // followed by comments: the address, never the text around it.
        if (const std::vector<std::string> pieces = split_address_header(raw); pieces.size() > 1) {
            return single_line_display_text(extract_email(pieces.front()));
        }
        if (holds_unclosed_quote_or_comment(raw)) {
            if (const std::optional<AngleAddr> last = last_angle_addr(raw)) {
                return single_line_display_text(text::to_lower(
                    angle_address(raw.substr(last->begin + 1, last->end - last->begin - 2))));
            }
        }
        const std::string address = extract_email(raw);
        if (raw.find('(') != std::string_view::npos && address.find('@') != std::string::npos &&
            address.find_first_of("\"()<> ") == std::string::npos) {
            return single_line_display_text(address);
        }
        return single_line_display_text(raw);
    }
    if (text::trim_unicode_whitespace(raw.substr(0, angle->begin)).empty()) {
        return single_line_display_text(raw);
    }
    const std::string address = extract_email(raw);
    const std::string decoded =
        single_line_display_text(decode_phrase(raw.substr(0, angle->begin)));
    const std::string_view name = text::trim_unicode_whitespace(decoded);
    // A second angle-addr or mailbox after the first: which one the name belongs to cannot be
    // told, so the first address shows.
    const bool more =
        find_angle_addr(raw.substr(angle->end)).has_value() || split_address_header(raw).size() > 1;
    if (name.empty() || more || names_other_address(name, address)) {
        return address.empty() ? single_line_display_text(raw) : single_line_display_text(address);
    }
    return std::string(name);
}

std::string extract_address_as_written(std::string_view raw) {
    // Of a list or a group, the first mailbox's address (never one of a later member).
    if (raw.find_first_of(",:") != std::string_view::npos) {
        if (const std::vector<std::string> pieces = split_address_header(raw);
            !pieces.empty() && pieces.front() != text::trim_unicode_whitespace(raw)) {
            return extract_address_as_written(pieces.front());
        }
    }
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

namespace {

// The mailboxes of `entries` not among `self_addresses`, each as mailbox_text writes it.
void append_others(std::vector<std::string>& out, std::string_view entry,
                   std::span<const std::string> self_addresses) {
    for (const Mailbox& mailbox : read_mailboxes(entry)) {
        if (!contains(self_addresses, text::to_lower(mailbox.address))) {
            out.push_back(mailbox_text(mailbox));
        }
    }
}

}  // namespace

std::vector<std::string> reply_recipients(std::optional<std::string_view> from,
                                          std::span<const std::string> to,
                                          std::span<const std::string> self_addresses) {
    if (!from) {
        return {};
    }
    std::vector<std::string> out;
    append_others(out, *from, self_addresses);
    if (!out.empty()) {
        return out;
    }
    for (const std::string& entry : to) {
        append_others(out, entry, self_addresses);
    }
    if (out.empty()) {
        for (const Mailbox& mailbox : read_mailboxes(*from)) {
            out.push_back(mailbox_text(mailbox));
        }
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
        for (const Mailbox& mailbox : read_mailboxes(entry)) {
            std::string address = text::to_lower(mailbox.address);
            if (contains(self_addresses, address) || !seen.insert(std::move(address)).second) {
                continue;
            }
            out.push_back(mailbox_text(mailbox));
        }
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
