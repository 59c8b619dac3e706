#include "message_text/mime_text.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/text.hpp"

namespace corvanta_core::message_text {

namespace text = corvanta_base::text;

namespace {

bool is_wsp(char c) {
    return c == ' ' || c == '\t';
}

// ---- Character sets -------------------------------------------------------------------------

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Every byte sequence the set cannot read, or reads as no character, gives U+FFFD (ICU's own
// substitute is U+001A for some single-byte sets).
void substitute_replacement(const void* /*context*/, UConverterToUnicodeArgs* args,
                            const char* /*units*/, int32_t /*length*/,
                            UConverterCallbackReason reason, UErrorCode* status) {
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) {
        return;
    }
    static const UChar kReplacement = 0xFFFD;
    *status = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, status);
}

Converter open_converter(const std::string& name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status)) {
        return nullptr;
    }
    return converter;
}

// The name as a MIME header writes it, cleaned: quotes and an RFC 2231 language tag
// ("utf-8*en") dropped, lower case; empty when it holds anything no character set name holds
// (ICU would read options after a comma).
std::string clean_charset_name(std::string_view charset) {
    charset = text::trim_spaces_tabs(charset);
    while (charset.starts_with('"') || charset.starts_with('\'')) {
        charset.remove_prefix(1);
    }
    while (charset.ends_with('"') || charset.ends_with('\'')) {
        charset.remove_suffix(1);
    }
    charset = charset.substr(0, charset.find('*'));
    if (charset.size() > 40) {
        return {};
    }
    for (const char c : charset) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':' ||
                        c == '+' || c == '(' || c == ')';
        if (!ok) {
            return {};
        }
    }
    return text::ascii_lower(charset);
}

bool is_utf8_name(std::string_view name) {
    return name == "utf-8" || name == "utf8" || name == "unicode-1-1-utf-8" ||
           name == "x-unicode20utf8";
}

// The set ICU is to read `name` as: the supersets mail programs actually write under the
// older names; the name itself otherwise.
std::string icu_name(const std::string& name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kSupersets{{
        {"gb2312", "GBK"},
        {"euc-cn", "GBK"},
        {"x-gbk", "GBK"},
        {"cn-gb", "GBK"},
        {"ks_c_5601-1987", "windows-949"},
        {"ks_c_5601", "windows-949"},
        {"x-sjis", "Shift_JIS"},
        {"x-euc-jp", "EUC-JP"},
    }};
    for (const auto& [from, to] : kSupersets) {
        if (name == from) {
            return std::string(to);
        }
    }
    return name;
}

// Whether the set ICU opened is one that Windows-1252 extends: Latin-1 (mail labelled
// ISO-8859-1 is mostly written in Windows-1252) and US-ASCII (8-bit bytes under it are too).
bool read_as_windows_1252(UConverter* converter) {
    UErrorCode status = U_ZERO_ERROR;
    const char* canonical = ucnv_getName(converter, &status);
    if (U_FAILURE(status) || canonical == nullptr) {
        return false;
    }
    return ucnv_compareNames(canonical, "ISO-8859-1") == 0 ||
           ucnv_compareNames(canonical, "US-ASCII") == 0;
}

std::string convert(UConverter* converter, std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter, substitute_replacement, nullptr, nullptr, nullptr, &status);
    status = U_ZERO_ERROR;
    const icu::UnicodeString decoded(bytes.data(), static_cast<std::int32_t>(bytes.size()),
                                     converter, status);
    if (U_FAILURE(status)) {
        return text::repair_utf8(bytes);
    }
    std::string out;
    decoded.toUTF8String(out);
    return out;
}

std::string convert_named(const char* name, std::string_view bytes) {
    Converter converter = open_converter(name);
    return converter ? convert(converter.get(), bytes) : text::repair_utf8(bytes);
}

bool has_iso_2022_jp_escape(std::string_view bytes) {
    return bytes.find("\x1b$B") != std::string_view::npos ||
           bytes.find("\x1b$@") != std::string_view::npos;
}

bool is_ascii(std::string_view bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Text whose character set is not known: UTF-8 when it is well-formed UTF-8, ISO-2022-JP when
// it is 7-bit with that set's escapes, Windows-1252 otherwise.
std::string decode_unlabelled(std::string_view bytes) {
    if (is_ascii(bytes)) {
        return has_iso_2022_jp_escape(bytes) ? convert_named("ISO-2022-JP", bytes)
                                             : std::string(bytes);
    }
    if (text::is_valid_utf8(bytes)) {
        return std::string(bytes);
    }
    return convert_named("windows-1252", bytes);
}

// ---- Encoded words --------------------------------------------------------------------------

// Base64 without padding or with it; none when a character is outside the alphabet. A length
// that no bytes can have (one letter more than a multiple of four) decodes to nothing, so the
// text is shown as written, as Python's email package shows it.
std::optional<std::string> base64_lenient(std::string_view in) {
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t letters = 0;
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
        ++letters;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    if (letters % 4 == 1) {
        return std::string(in);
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

struct EncodedWord {
    std::string charset;
    std::string bytes;
    std::size_t end = 0;  // just past its "?="
};

// The encoded word starting at `i` ("=?" charset "?" B|Q "?" text "?="), or none. Neither
// part holds white space or a "?".
std::optional<EncodedWord> encoded_word_at(std::string_view s, std::size_t i) {
    if (s.substr(i, 2) != "=?") {
        return std::nullopt;
    }
    std::size_t p = i + 2;
    const std::size_t charset_begin = p;
    while (p < s.size() && s[p] != '?' && !is_wsp(s[p]) && s[p] != '\r' && s[p] != '\n') {
        ++p;
    }
    if (p == charset_begin || p + 2 >= s.size() || s[p] != '?' || s[p + 2] != '?') {
        return std::nullopt;
    }
    const std::string_view charset = s.substr(charset_begin, p - charset_begin);
    const char encoding = s[p + 1];
    const std::size_t payload_begin = p + 3;
    std::size_t q = payload_begin;
    while (q < s.size() && s[q] != '?' && !is_wsp(s[q]) && s[q] != '\r' && s[q] != '\n') {
        ++q;
    }
    if (q + 1 >= s.size() || s[q] != '?' || s[q + 1] != '=') {
        return std::nullopt;
    }
    const std::string_view payload = s.substr(payload_begin, q - payload_begin);
    std::optional<std::string> bytes;
    if (encoding == 'B' || encoding == 'b') {
        bytes = base64_lenient(payload);
    } else if (encoding == 'Q' || encoding == 'q') {
        bytes = q_decode(payload);
    }
    if (!bytes) {
        return std::nullopt;
    }
    return EncodedWord{clean_charset_name(charset), std::move(*bytes), q + 2};
}

// Whether the set switches states by escape sequences (each encoded word starts and ends in
// its initial state, so that two words' bytes do not make one sequence).
bool is_stateful(std::string_view name) {
    return name.starts_with("iso-2022") || name.starts_with("utf-7") || name.starts_with("hz-gb") ||
           name == "hz";
}

// ---- Parameters ----------------------------------------------------------------------------

bool is_cfws_space(char c) {
    return is_wsp(c) || c == '\r' || c == '\n';
}

// From `i`, past white space and comments ("(...)", nested, with quoted pairs).
std::size_t skip_cfws(std::string_view s, std::size_t i) {
    while (i < s.size()) {
        if (is_cfws_space(s[i])) {
            ++i;
            continue;
        }
        if (s[i] != '(') {
            break;
        }
        i = std::min(skip_comment(s, i), s.size());
    }
    return std::min(i, s.size());
}

// From `i` (just past a quoted string's opening quote): its text, quoted pairs unescaped, and
// the index past its closing quote (the end when there is none).
std::pair<std::string, std::size_t> read_quoted(std::string_view s, std::size_t i) {
    std::string out;
    for (; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            ++i;
        }
        out.push_back(s[i]);
    }
    return {std::move(out), std::min(i + 1, s.size())};
}

// From `i`, the index of the next ";" outside quoted strings and comments (or the end).
std::size_t next_separator(std::string_view s, std::size_t i) {
    while (i < s.size() && s[i] != ';') {
        if (s[i] == '"') {
            i = read_quoted(s, i + 1).second;
        } else if (s[i] == '(') {
            i = skip_cfws(s, i);
        } else {
            ++i;
        }
    }
    return i;
}

// An unquoted value: up to the next ";" with its comments dropped and its ends trimmed (white
// space inside stays, as some programs write names with spaces unquoted).
std::string unquoted_value(std::string_view s, std::size_t begin, std::size_t end) {
    std::string out;
    for (std::size_t i = begin; i < end;) {
        if (s[i] == '(') {
            i = std::min(skip_cfws(s, i), end);
            out.push_back(' ');
            continue;
        }
        out.push_back(s[i]);
        ++i;
    }
    std::size_t a = 0;
    while (a < out.size() && is_cfws_space(out[a])) {
        ++a;
    }
    std::size_t b = out.size();
    while (b > a && is_cfws_space(out[b - 1])) {
        --b;
    }
    return out.substr(a, b - a);
}

// One parameter as written: "name", "name*" (extended), "name*N" (section N), "name*N*".
struct Parameter {
    std::string name;  // lower case, without its section or star
    int section = -1;  // -1: not a section
    bool extended = false;
    std::string value;  // unquoted, still percent-encoded when extended
};

// Splits "name*N*" into its parts; a star suffix that is not one of RFC 2231's forms leaves the
// whole attribute as the name.
Parameter parse_attribute(std::string_view attribute) {
    Parameter p;
    std::string_view base = attribute;
    if (base.ends_with('*')) {
        p.extended = true;
        base.remove_suffix(1);
    }
    const std::size_t star = base.rfind('*');
    if (star != std::string_view::npos && star + 1 < base.size() && star + 5 > base.size()) {
        int n = 0;
        bool digits = true;
        for (const char c : base.substr(star + 1)) {
            digits = digits && c >= '0' && c <= '9';
            n = n * 10 + (c - '0');
        }
        if (digits) {
            p.section = n;
            base = base.substr(0, star);
        }
    }
    if (base.empty() || base.find('*') != std::string_view::npos) {
        return Parameter{text::ascii_lower(attribute), -1, false, {}};
    }
    p.name = text::ascii_lower(base);
    return p;
}

// The parameters of a header value such as `text/plain; charset="ISO-8859-1"` in their order:
// everything after the first ";" outside quotes and comments.
std::vector<Parameter> read_parameters(std::string_view s) {
    std::vector<Parameter> out;
    std::size_t i = next_separator(s, 0);
    while (i < s.size()) {
        ++i;  // past the ";"
        i = skip_cfws(s, i);
        const std::size_t name_begin = i;
        while (i < s.size() && s[i] != '=' && s[i] != ';' && s[i] != '"' && s[i] != '(' &&
               !is_cfws_space(s[i])) {
            ++i;
        }
        const std::string_view attribute = s.substr(name_begin, i - name_begin);
        i = skip_cfws(s, i);
        if (attribute.empty() || i >= s.size() || s[i] != '=') {
            i = next_separator(s, i);
            continue;
        }
        i = skip_cfws(s, i + 1);
        Parameter p = parse_attribute(attribute);
        if (i < s.size() && s[i] == '"') {
            auto [quoted, after] = read_quoted(s, i + 1);
            p.value = std::move(quoted);
            i = next_separator(s, after);
        } else {
            const std::size_t end = next_separator(s, i);
            p.value = unquoted_value(s, i, end);
            i = end;
        }
        out.push_back(std::move(p));
    }
    return out;
}

// An extended value's "%XX" escapes as bytes; a "%" without two hex digits stays.
std::string decode_percent_escapes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && text::hex_digit_value(s[i + 1]) >= 0 &&
            text::hex_digit_value(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(text::hex_digit_value(s[i + 1]) * 16 +
                                            text::hex_digit_value(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The value the RFC 2231 pieces of one parameter make: its sections in the order of their
// numbers (the first of a number counts) or its one unsectioned extended value, the encoded
// ones percent-decoded, all of them read together in the character set the first piece names
// ("charset'language'text"), so that a character split between sections stays whole.
std::string join_sections(std::vector<Parameter>& pieces) {
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Parameter& a, const Parameter& b) { return a.section < b.section; });
    std::string charset;
    std::string bytes;
    int last = -2;
    bool first = true;
    for (Parameter& p : pieces) {
        if (p.section == last) {
            continue;
        }
        last = p.section;
        std::string_view v = p.value;
        if (first && p.extended) {
            const std::size_t q1 = v.find('\'');
            const std::size_t q2 = q1 == std::string_view::npos ? q1 : v.find('\'', q1 + 1);
            if (q2 != std::string_view::npos) {
                charset = std::string(v.substr(0, q1));
                v.remove_prefix(q2 + 1);
            }
        }
        bytes += p.extended ? decode_percent_escapes(v) : std::string(v);
        first = false;
        if (p.section < 0) {
            break;  // one unsectioned value; sections of the same name beside it are not its
        }
    }
    return decode_charset(bytes, charset);
}

}  // namespace

std::string decode_charset(std::string_view bytes, std::string_view charset) {
    const std::string name = clean_charset_name(charset);
    if (name.empty()) {
        return decode_unlabelled(bytes);
    }
    if (is_utf8_name(name)) {
        return text::repair_utf8(bytes);
    }
    Converter converter = open_converter(icu_name(name));
    if (!converter) {
        return decode_unlabelled(bytes);
    }
    if (read_as_windows_1252(converter.get())) {
        if (is_ascii(bytes)) {
            // 7-bit text in ISO-2022-JP labelled US-ASCII is still that set's.
            return has_iso_2022_jp_escape(bytes) ? convert_named("ISO-2022-JP", bytes)
                                                 : std::string(bytes);
        }
        // 8-bit bytes under US-ASCII are most often UTF-8 sent by a program that did not say.
        UErrorCode status = U_ZERO_ERROR;
        const char* canonical = ucnv_getName(converter.get(), &status);
        if (U_SUCCESS(status) && ucnv_compareNames(canonical, "US-ASCII") == 0 &&
            text::is_valid_utf8(bytes)) {
            return std::string(bytes);
        }
        return convert_named("windows-1252", bytes);
    }
    return convert(converter.get(), bytes);
}

std::optional<std::string> header_parameter(std::string_view value, std::string_view name) {
    const std::string wanted = text::ascii_lower(name);
    std::vector<Parameter> found;
    std::optional<std::string> plain;
    for (Parameter& p : read_parameters(value)) {
        if (p.name != wanted) {
            continue;
        }
        if (p.section < 0 && !p.extended) {
            if (!plain) {
                plain = std::move(p.value);
            }
        } else {
            found.push_back(std::move(p));
        }
    }
    // The RFC 2231 form is the one a writer means; a plain one beside it is for readers
    // without it.
    if (!found.empty()) {
        return join_sections(found);
    }
    return plain;
}

std::string part_filename(std::string_view content_disposition, std::string_view content_type) {
    std::optional<std::string> name = header_parameter(content_disposition, "filename");
    if (!name || name->empty()) {
        name = header_parameter(content_type, "name");
    }
    if (!name) {
        return {};
    }
    // Many programs write a non-ASCII name as encoded words inside the quotes.
    std::string decoded = text::is_valid_utf8(*name) ? *name : decode_unlabelled(*name);
    return decode_encoded_words(decoded);
}

std::string decode_encoded_words(std::string_view s) {
    if (s.find("=?") == std::string_view::npos) {
        return std::string(s);
    }
    std::string out;
    out.reserve(s.size());
    std::string pending_charset;
    std::string pending_bytes;
    bool pending = false;
    auto flush = [&] {
        if (pending) {
            out += decode_charset(pending_bytes, pending_charset);
            pending_bytes.clear();
            pending = false;
        }
    };
    bool word_start = true;
    bool after_word = false;
    std::size_t i = 0;
    while (i < s.size()) {
        if (is_wsp(s[i])) {
            std::size_t j = i;
            while (j < s.size() && is_wsp(s[j])) {
                ++j;
            }
            if (!(after_word && encoded_word_at(s, j))) {
                flush();
                out.append(s.substr(i, j - i));
                after_word = false;
            }
            word_start = true;
            i = j;
            continue;
        }
        if (word_start || after_word) {
            if (auto word = encoded_word_at(s, i)) {
                // A stateful set's words each end in its initial state: decoded one by one.
                if (pending && (word->charset != pending_charset || is_stateful(word->charset))) {
                    flush();
                }
                pending_charset = std::move(word->charset);
                pending_bytes += word->bytes;
                pending = true;
                after_word = true;
                word_start = false;
                i = word->end;
                continue;
            }
        }
        flush();
        out.push_back(s[i]);
        after_word = false;
        word_start = false;
        ++i;
    }
    flush();
    return out;
}

std::string decode_header_text(std::string_view raw) {
    std::string unfolded;
    unfolded.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c != '\r' && c != '\n') {
            unfolded.push_back(c);
            continue;
        }
        std::size_t next = i + 1;
        if (c == '\r' && next < raw.size() && raw[next] == '\n') {
            ++next;
        }
        if (next >= raw.size() || !is_wsp(raw[next])) {
            unfolded.push_back(' ');
        }
        i = next - 1;
    }
    if (!text::is_valid_utf8(unfolded)) {
        // Raw 8-bit text in a header names no character set: read as a body without one is.
        unfolded = decode_unlabelled(unfolded);
    }
    // The blanks around the text are the field's layout (the one after the colon, a fold
    // right after it); blanks an encoded word holds are text the sender wrote.
    return decode_encoded_words(text::trim_spaces_tabs(unfolded));
}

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

}  // namespace corvanta_core::message_text
