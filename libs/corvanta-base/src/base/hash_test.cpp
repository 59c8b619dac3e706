/*
 * Checks digests and HMAC against fixed expected values, and hex in both directions. The
 * incremental hasher is compared with one-shot results, reused after finishing and used again
 * after a move. Hex decoding is tested on mixed-case input and on a table of rejected texts with
 * the kind of error each one gives.
 */
#include "base/hash.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_base::hash {
namespace {

TEST(Hash, DigestKnownAnswers) {
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    const std::vector<std::uint8_t> abc = {'a', 'b', 'c'};
    EXPECT_EQ(sha256(abc), sha256("abc"));
    EXPECT_EQ(hex_encode(sha1(abc)), sha1_hex("abc"));
    // The first digest byte matches the first two hex digits, which pins the byte order.
    EXPECT_EQ(sha256("abc")[0], 0xba);
}

TEST(Hash, IncrementalMatchesOneShotAndResetsAfterFinish) {
    const std::string data(1000, 'a');
    Sha256Hasher h;
    // 1000 bytes make 142 pieces of 7 and a last one of 6, since substr stops at the end; the
    // pieces do not line up with SHA-256's 64-byte blocks.
    for (std::size_t i = 0; i < data.size(); i += 7) {
        h.update(std::string_view(data).substr(i, 7));
    }
    EXPECT_EQ(hex_encode(h.finish()),
              "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
    // After finish the hasher starts a new digest.
    EXPECT_EQ(h.finish_hex(), sha256_hex(""));
    h.update("a").update(std::string_view("bc"));
    EXPECT_EQ(h.finish_hex(), sha256_hex("abc"));

    // The moved-to object must take over the context and accept a new text at once.
    Sha256Hasher moved = std::move(h);
    moved.update("abc");
    EXPECT_EQ(moved.finish_hex(), sha256_hex("abc"));
}

TEST(Hash, HmacSha256KnownAnswers) {
    // RFC 4231 test case 2.
    EXPECT_EQ(hex_encode(hmac_sha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // Computed with Python's hmac module: empty key and data; a key longer than the block.
    EXPECT_EQ(hex_encode(hmac_sha256("", "")),
              "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
    // HMAC first hashes a key longer than the 64-byte block, so this takes another path than the
    // short keys above.
    EXPECT_EQ(hex_encode(hmac_sha256(std::string(100, 'k'), "data")),
              "09380ee4b802da2363bc96e8e0d133ba275458ea8ddbc564f986fc12b31f8cb1");
}

TEST(Hex, EncodeAndStrictDecode) {
    const std::vector<std::uint8_t> bytes = {0x00, 0xff, 0x10, 0xab};
    EXPECT_EQ(hex_encode(bytes), "00ff10ab");
    // The explicit length keeps the view at exactly the two bytes given.
    EXPECT_EQ(hex_encode(std::string_view("\x01\xFE", 2)), "01fe");
    auto d = hex_decode("00FF10aB");
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, bytes);
    // Empty text has an even length and no bad digit, so it decodes to no bytes.
    EXPECT_TRUE(hex_decode("")->empty());

    struct Case {
        std::string text;
        HexError::Kind kind;
    };
    // Apart from "abc", the texts have even length, so they get past the length check and fail on
    // a character.
    const std::vector<Case> cases = {
        {"abc", HexError::Kind::OddLength},          {"0g", HexError::Kind::InvalidCharacter},
        {"0x00", HexError::Kind::InvalidCharacter},  {" 00 ", HexError::Kind::InvalidCharacter},
        {"00\n0", HexError::Kind::InvalidCharacter}, {"\xC3\xA9", HexError::Kind::InvalidCharacter},
    };
    for (const auto& c : cases) {
        auto r = hex_decode(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().kind, c.kind) << c.text;
    }
    // The offset counts from 0, so the g in "0g" is at 1.
    EXPECT_EQ(hex_decode("0g").error().display(), "invalid hex: invalid character at offset 1");
    EXPECT_EQ(hex_decode("abc").error().display(), "invalid hex: odd number of digits (3)");
}

}  // namespace
}  // namespace corvanta_base::hash
