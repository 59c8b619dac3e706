/*
 * Turns bytes into base64 text and back, for both alphabets, through one shared encoder and one
 * shared decoder. The public functions pick the alphabet and padding; the decoding ones first
 * settle everything about '=', so that decode_symbols() gets bare symbols and checks characters,
 * length and trailing bits. Failures come back as a Base64Error whose text starts with the
 * variant's prefix. The lenient decoder only tidies its input and then applies the strict URL
 * rules.
 */
#include "base/base64.hpp"

#include <array>

#include "base/text.hpp"

namespace corvanta_base::base64 {

namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using Table = std::array<std::int8_t, 256>;

// Inverts an alphabet at compile time: the entry for a symbol's byte is its value from 0 to 63,
// and any other byte, '=' included, stays at -1.
constexpr Table make_table(const char* alphabet) {
    Table t{};
    for (auto& v : t) {
        v = -1;
    }
    for (int i = 0; i < 64; ++i) {
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return t;
}

constexpr Table kStdTable = make_table(kStd);
constexpr Table kUrlTable = make_table(kUrl);

// A view of the same memory, not a copy, so the string has to outlive the span.
std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string encode_with(std::span<const std::uint8_t> in, const char* alphabet, bool pad) {
    std::string out;
    // The padded length, which rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8
    // characters.
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        // Three bytes make 24 bits, cut into four symbols from the top. "foo" is 0x666f6f, which
        // splits into 25, 38, 61 and 47, or "Zm9v".
        std::uint32_t n = std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2];
        out.push_back(alphabet[n >> 18 & 63]);
        out.push_back(alphabet[n >> 12 & 63]);
        out.push_back(alphabet[n >> 6 & 63]);
        out.push_back(alphabet[n & 63]);
    }
    std::size_t rest = in.size() - i;
    if (rest == 1) {
        // One byte leaves 8 bits for two symbols, so the low 4 bits of the second are zero: "f"
        // gives 25 and 32, or "Zg". With two bytes left, the third symbol ends in 2 zero bits. The
        // decoder insists on these zeros.
        std::uint32_t n = std::uint32_t{in[i]} << 16;
        out.push_back(alphabet[n >> 18 & 63]);
        out.push_back(alphabet[n >> 12 & 63]);
        if (pad) {
            out.append("==");
        }
    } else if (rest == 2) {
        std::uint32_t n = std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8;
        out.push_back(alphabet[n >> 18 & 63]);
        out.push_back(alphabet[n >> 12 & 63]);
        out.push_back(alphabet[n >> 6 & 63]);
        if (pad) {
            out.push_back('=');
        }
    }
    return out;
}

Base64Error error(Base64Error::Kind kind, const char* prefix, std::string detail) {
    return Base64Error{kind, std::string(prefix) + detail};
}

// Decodes `symbols` (no padding left in it) with `table`. `prefix` names the variant in errors.
std::expected<std::vector<std::uint8_t>, Base64Error> decode_symbols(std::string_view symbols,
                                                                     const Table& table,
                                                                     const char* prefix) {
    using Kind = Base64Error::Kind;
    std::vector<std::uint8_t> out;
    // Never too small: 7 symbols hold 42 bits, or 5 bytes, and 7 / 4 * 3 + 2 is 5.
    out.reserve(symbols.size() / 4 * 3 + 2);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        auto c = static_cast<unsigned char>(symbols[i]);
        std::int8_t v = table[c];
        if (v < 0) {
            return std::unexpected(error(Kind::InvalidCharacter, prefix,
                                         "invalid character at offset " + std::to_string(i)));
        }
        // At most 12 bits are pending at a time, so the mask drops only bits already written out.
        acc = (acc << 6 | static_cast<std::uint32_t>(v)) & 0xffffff;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits & 0xff));
        }
    }
    // One symbol over leaves 6 bits, too few for a byte. This comes before the trailing-bit test,
    // which would otherwise report some of these lengths as non-canonical.
    if (symbols.size() % 4 == 1) {
        return std::unexpected(
            error(Kind::InvalidLength, prefix,
                  "invalid length " + std::to_string(symbols.size()) + " (one symbol too many)"));
    }
    // 2 or 4 bits left over from the last symbol must be zero in the canonical encoding.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
        return std::unexpected(
            error(Kind::NonCanonical, prefix, "non-zero trailing bits in the last symbol"));
    }
    return out;
}

constexpr const char* kStdPrefix = "invalid base64: ";
constexpr const char* kUrlPrefix = "invalid base64url: ";

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
    return encode_with(bytes, kStd, true);
}
std::string encode(std::string_view bytes) {
    return encode(as_bytes(bytes));
}

std::string encode_url(std::span<const std::uint8_t> bytes) {
    return encode_with(bytes, kUrl, false);
}
std::string encode_url(std::string_view bytes) {
    return encode_url(as_bytes(bytes));
}

std::expected<std::vector<std::uint8_t>, Base64Error> decode(std::string_view text) {
    using Kind = Base64Error::Kind;
    // A stray character says more than a length or padding problem it may cause.
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c != '=' && kStdTable[c] < 0) {
            return std::unexpected(error(Kind::InvalidCharacter, kStdPrefix,
                                         "invalid character at offset " + std::to_string(i)));
        }
    }
    if (text.size() % 4 != 0) {
        // Any '=' makes a wrong length a padding error: "QQ=" is InvalidPadding, while "QQ" is
        // InvalidLength.
        if (text.find('=') != std::string_view::npos) {
            return std::unexpected(
                error(Kind::InvalidPadding, kStdPrefix, "padding does not end a 4-symbol group"));
        }
        return std::unexpected(
            error(Kind::InvalidLength, kStdPrefix,
                  "length " + std::to_string(text.size()) + " is not a multiple of 4"));
    }
    std::size_t pad = 0;
    // At most two '=' are taken off, so in "Q===" one remains and is reported at offset 1. The
    // size test keeps the index from wrapping on empty text, which decodes to no bytes.
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') {
        ++pad;
    }
    std::string_view symbols = text.substr(0, text.size() - pad);
    if (auto p = symbols.find('='); p != std::string_view::npos) {
        return std::unexpected(error(Kind::InvalidPadding, kStdPrefix,
                                     "unexpected '=' at offset " + std::to_string(p)));
    }
    return decode_symbols(symbols, kStdTable, kStdPrefix);
}

std::expected<std::vector<std::uint8_t>, Base64Error> decode_url(std::string_view text) {
    // '=' is also missing from the table, so without this step it would be reported as an invalid
    // character instead of as padding.
    if (auto p = text.find('='); p != std::string_view::npos) {
        return std::unexpected(
            error(Base64Error::Kind::InvalidPadding, kUrlPrefix,
                  "padding is not allowed ('=' at offset " + std::to_string(p) + ")"));
    }
    return decode_symbols(text, kUrlTable, kUrlPrefix);
}

std::expected<std::vector<std::uint8_t>, Base64Error> decode_url_lenient(std::string_view input) {
    std::string symbols;
    symbols.reserve(input.size());
    std::size_t pos = 0;
    while (pos < input.size()) {
        const text::DecodedChar c = text::decode_at(input, pos);
        // A zero length counts as one byte, so the loop always moves on.
        const std::size_t length = c.length == 0 ? 1 : c.length;
        // Invalid sequences are kept rather than dropped, so that decode_url() refuses them.
        if (!(c.valid && text::is_unicode_whitespace(c.code_point))) {
            symbols.append(input.substr(pos, length));
        }
        pos += length;
    }
    // Runs after the white space is gone, so an '=' followed by a line break is still found at the
    // end. Offsets in errors count from the start of this cleaned text, not of the input.
    while (!symbols.empty() && symbols.back() == '=') {
        symbols.pop_back();
    }
    return decode_url(symbols);
}

}  // namespace corvanta_base::base64
