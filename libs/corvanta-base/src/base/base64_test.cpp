/*
 * Pins down the encoders and decoders from both sides: known vectors and round trips for what must
 * be accepted, and tables of malformed text for what must be refused, with the expected error
 * kind. The strict decoders have a table each, since the same text can be valid for one and wrong
 * for the other. The lenient decoder is checked for what it drops and what it still refuses, and
 * the last test fixes the wording of the errors.
 */
#include "base/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvanta_base::base64 {
namespace {

using Kind = Base64Error::Kind;

// Lets decoded bytes be compared with string literals; NUL bytes are kept, because the range sets
// the length.
std::string to_string(const std::vector<std::uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// RFC 4648 section 10 vectors, plus bytes that use the two alphabet-specific symbols.
TEST(Base64, EncodesAndDecodesKnownVectors) {
    struct Case {
        std::string bytes;
        std::string standard;
        std::string url;
    };
    // The bytes FB FF BF split into 62, 63, 62, 63, the two values on which the alphabets differ.
    // The NUL case passes its length, since a plain literal would end at the first NUL and become
    // the empty string.
    const std::vector<Case> cases = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/", "-_-_"},
        {std::string("\x00\x00", 2), "AAA=", "AAA"},
    };
    for (const auto& c : cases) {
        // Names the failing vector, as the checks in this loop don't all show it.
        SCOPED_TRACE(c.standard);
        EXPECT_EQ(encode(c.bytes), c.standard);
        EXPECT_EQ(encode_url(c.bytes), c.url);
        auto std_decoded = decode(c.standard);
        // Ends the test on failure, so the decoded value below is read only when there is one.
        ASSERT_TRUE(std_decoded) << std_decoded.error().display();
        EXPECT_EQ(to_string(*std_decoded), c.bytes);
        auto url_decoded = decode_url(c.url);
        ASSERT_TRUE(url_decoded) << url_decoded.error().display();
        EXPECT_EQ(to_string(*url_decoded), c.bytes);
    }
}

TEST(Base64, RoundTripsEveryByteAndLength) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 256; ++i) {
        // Counting down from 255 gives even the shortest prefixes bytes with the high bit set.
        bytes.push_back(static_cast<std::uint8_t>(255 - i));
    }
    // Tries each length from 0 to 8 and then takes growing steps (10, 12, 14, 16, 19), so all
    // three remainders of a division by 3 occur without running every size.
    for (std::size_t len = 0; len <= bytes.size(); len += 1 + len / 8) {
        std::span<const std::uint8_t> part(bytes.data(), len);
        auto a = decode(encode(part));
        ASSERT_TRUE(a);
        EXPECT_TRUE(std::equal(a->begin(), a->end(), part.begin(), part.end())) << len;
        auto b = decode_url(encode_url(part));
        ASSERT_TRUE(b);
        EXPECT_TRUE(std::equal(b->begin(), b->end(), part.begin(), part.end())) << len;
    }
}

// A text that must be refused and the reason that must be given.
struct Rejection {
    std::string text;
    Kind kind;
};

TEST(Base64, StandardDecodingIsStrict) {
    // Several texts break two rules and fix which one is reported. "QU JD" also has a wrong length
    // and "QQ=" with a NUL also has misplaced padding, yet both count as invalid characters. In
    // "QR==" the last symbol is 17, whose low 4 bits are 0001; in "QUJ=" it is 9, whose low 2 bits
    // are 01.
    const std::vector<Rejection> cases = {
        {"QQ=", Kind::InvalidPadding},
        {"QQ===", Kind::InvalidPadding},
        {"Q===", Kind::InvalidPadding},
        {"====", Kind::InvalidPadding},
        {"QQ==QQ==", Kind::InvalidPadding},
        {"Q=Q=", Kind::InvalidPadding},
        {"QQ", Kind::InvalidLength},
        {"QUJDR", Kind::InvalidLength},
        {"QR==", Kind::NonCanonical},
        {"QUJ=", Kind::NonCanonical},
        {"QU JD", Kind::InvalidCharacter},
        {"QUJD\n", Kind::InvalidCharacter},
        {" QUJ", Kind::InvalidCharacter},
        {"QUJD\r\nQUJD", Kind::InvalidCharacter},
        {"-_-_", Kind::InvalidCharacter},
        {"QUJ_", Kind::InvalidCharacter},
        {"\xC3\xA9QQ", Kind::InvalidCharacter},
        {std::string("QQ=\0", 4), Kind::InvalidCharacter},
    };
    for (const auto& c : cases) {
        auto r = decode(c.text);
        // PrintToString escapes line breaks and NUL bytes, which would otherwise garble the
        // failure message.
        ASSERT_FALSE(r) << ::testing::PrintToString(c.text);
        EXPECT_EQ(r.error().kind, c.kind)
            << ::testing::PrintToString(c.text) << ": " << r.error().display();
    }
}

TEST(Base64, UrlDecodingIsStrict) {
    // "QQ==" is valid for decode() but refused here because of its padding, and "+/+/" because of
    // its alphabet. "QR" and "QUJ" have the same stray low bits as their padded forms above.
    const std::vector<Rejection> cases = {
        {"QQ==", Kind::InvalidPadding},    {"QQ=", Kind::InvalidPadding},
        {"Q", Kind::InvalidLength},        {"QUJDR", Kind::InvalidLength},
        {"QR", Kind::NonCanonical},        {"QUJ", Kind::NonCanonical},
        {"+/+/", Kind::InvalidCharacter},  {"QUJ/", Kind::InvalidCharacter},
        {"QU JD", Kind::InvalidCharacter}, {"QUJD\n", Kind::InvalidCharacter},
    };
    for (const auto& c : cases) {
        auto r = decode_url(c.text);
        ASSERT_FALSE(r) << ::testing::PrintToString(c.text);
        EXPECT_EQ(r.error().kind, c.kind)
            << ::testing::PrintToString(c.text) << ": " << r.error().display();
    }
}

TEST(Base64, LenientUrlDecodingDropsWhiteSpaceAndTrailingPadding) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;  // none: refused
    };
    // The literal with U+00A0 is split in two because a hex escape takes in every hex digit that
    // follows, and the next letter is a 'b'. "-_8==" holds 62, 63 and 60, which give FB FF and two
    // zero bits.
    const Case cases[] = {
        {"aGVsbG8", "hello"},
        {"aGVs\r\nbG8=\n", "hello"},
        {"aGVs\xc2\xa0"
         "bG8\xe3\x80\x80",
         "hello"},  // U+00A0, U+3000
        {"-_8==", "\xfb\xff"},
        {"", ""},
        {"=", ""},
        {"+/8", std::nullopt},              // standard alphabet
        {"aG=Vs", std::nullopt},            // '=' inside
        {"aGVsb", std::nullopt},            // impossible length
        {"QR", std::nullopt},               // non-zero trailing bits
        {"aGk\xe2\x80\x8b", std::nullopt},  // U+200B is not white space
    };
    for (const Case& c : cases) {
        auto r = decode_url_lenient(c.text);
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        if (c.expected) {
            ASSERT_TRUE(r) << r.error().display();
            EXPECT_EQ(std::string(r->begin(), r->end()), *c.expected);
        } else {
            // Only the refusal is checked here, not its kind.
            EXPECT_FALSE(r);
        }
    }
}

TEST(Base64, ErrorTextsNameTheVariantAndPlace) {
    // Offsets count from 0, so the space in "QU JD" is at 2.
    EXPECT_EQ(decode("QU JD").error().display(), "invalid base64: invalid character at offset 2");
    EXPECT_EQ(decode_url("QR").error().display(),
              "invalid base64url: non-zero trailing bits in the last symbol");
}

}  // namespace
}  // namespace corvanta_base::base64
