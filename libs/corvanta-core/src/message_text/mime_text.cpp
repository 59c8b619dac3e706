#include "message_text/mime_text.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdint>
#include <memory>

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
    std::size_t i = value.find(';');
    while (i != std::string_view::npos && i < value.size()) {
        ++i;
        while (i < value.size() && (is_wsp(value[i]) || value[i] == '\r' || value[i] == '\n')) {
            ++i;
        }
        std::size_t eq = i;
        while (eq < value.size() && value[eq] != '=' && value[eq] != ';') {
            ++eq;
        }
        if (eq >= value.size() || value[eq] == ';') {
            i = eq < value.size() ? eq : std::string_view::npos;
            continue;
        }
        const std::string_view key = text::trim_spaces_tabs(value.substr(i, eq - i));
        std::size_t p = eq + 1;
        while (p < value.size() && is_wsp(value[p])) {
            ++p;
        }
        std::string parsed;
        if (p < value.size() && value[p] == '"') {
            for (++p; p < value.size() && value[p] != '"'; ++p) {
                if (value[p] == '\\' && p + 1 < value.size()) {
                    ++p;
                }
                parsed.push_back(value[p]);
            }
            i = value.find(';', p);
        } else {
            const std::size_t semi = value.find(';', p);
            parsed = std::string(text::trim_spaces_tabs(value.substr(
                p, semi == std::string_view::npos ? std::string_view::npos : semi - p)));
            i = semi;
        }
        if (text::ascii_lower(key) == text::ascii_lower(name)) {
            return parsed;
        }
    }
    return std::nullopt;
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
    return std::string(text::trim_spaces_tabs(decode_encoded_words(unfolded)));
}

}  // namespace corvanta_core::message_text
