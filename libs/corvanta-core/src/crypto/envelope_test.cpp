/*
 * Checks the envelope functions against fixed vectors, by round trips and by damaging their input.
 * Known answers pin down the cipher, the key derivation and the context encoding, so a change that
 * still round-trips but alters the format is caught. The other tests cover sizes, error kinds and
 * texts, flipped bits, changed contexts and the fallback from the versioned to the unversioned
 * form. Small helpers build the byte vectors, and most tests use a key made of one repeated byte.
 */
#include "crypto/envelope.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace corvanta_core::crypto {
namespace {

// Takes two digits at a time, so "0a1" yields only 0x0a: an odd last digit is dropped. Text that
// does not start with a hex digit makes std::stoi throw and the test fail.
Bytes from_hex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// Takes the characters without a terminating zero, so "old" gives 3 bytes.
Bytes bytes_of(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// Always a valid length; different fill values give different keys.
Bytes key_of(std::uint8_t fill) {
    return Bytes(kKeyLen, fill);
}

// RFC 8439 section 2.8.2: AEAD_CHACHA20_POLY1305 test vector.
TEST(EnvelopeSealTest, Rfc8439AeadVector) {
    // The 32 bytes 0x80 to 0x9f in rising order.
    Bytes key;
    for (int i = 0x80; i <= 0x9f; ++i) {
        key.push_back(static_cast<std::uint8_t>(i));
    }
    const Bytes nonce = from_hex("070000004041424344454647");
    const Bytes aad = from_hex("50515253c0c1c2c3c4c5c6c7");
    const Bytes plaintext = bytes_of(
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
        "future, "
        "sunscreen would be it.");
    // The last 16 bytes, starting at 1ae10b59, are the tag. Comparing the whole buffer therefore
    // also checks that the tag follows the ciphertext.
    const Bytes expected = from_hex(
        "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da"
        "92728b"
        "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b48"
        "31d7bc"
        "3ff4def08e4b7a9de576d26586cec64b6116"
        "1ae10b594f09e26a7e902ecbd0600691");
    // The fixed-size spans need an explicit pointer and length, since a vector's size is not known
    // at compile time. The vectors must really hold 32 and 12 bytes.
    const Bytes sealed = detail::seal(
        std::span<const std::uint8_t, kKeyLen>(key.data(), kKeyLen),
        std::span<const std::uint8_t, kNonceLen>(nonce.data(), kNonceLen), aad, plaintext);
    EXPECT_EQ(sealed, expected);
}

// The unversioned envelope of the same vector (no associated data) must open through the
// public function: nonce || ciphertext || tag.
TEST(EnvelopeSealTest, FixedNonceEnvelopeOpens) {
    const Bytes key = key_of(7);
    const Bytes nonce = from_hex("000102030405060708090a0b");
    const Bytes plaintext = bytes_of("payload");
    // Put together by hand instead of with encrypt_envelope, so the reader is checked against the
    // layout itself and not just against the matching writer. The result has 12 + 7 + 16 = 35
    // bytes.
    Bytes env = nonce;
    const Bytes sealed = detail::seal(
        std::span<const std::uint8_t, kKeyLen>(key.data(), kKeyLen),
        std::span<const std::uint8_t, kNonceLen>(nonce.data(), kNonceLen), {}, plaintext);
    env.insert(env.end(), sealed.begin(), sealed.end());
    auto opened = decrypt_envelope(key, env);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(*opened, plaintext);
}

// Known answers computed independently with `openssl kdf ... HKDF` and Python's hmac module.
TEST(DeriveSyncKeyTest, KnownAnswers) {
    struct Case {
        Bytes master;
        std::string_view expected_hex;
    };
    Bytes counting;
    for (int i = 0; i < 32; ++i) {
        counting.push_back(static_cast<std::uint8_t>(i));
    }
    const Case cases[] = {
        {counting, "e34a40ef71a0c709d3aee5ad7f4336976df9ed4cf536ff4dd0c628689673d63d"},
        {Bytes(22, 0x0b), "e98aef379e241ad4bf6fb95c6675ba2c32e56a8f0189d0c26abd11f7b3e6aefb"},
    };
    for (const auto& c : cases) {
        const auto key = derive_sync_key(c.master);
        EXPECT_EQ(Bytes(key.begin(), key.end()), from_hex(c.expected_hex));
        // A second call must give the same key, as two sides holding the same master have to
        // arrive at one result.
        const auto again = derive_sync_key(c.master);
        EXPECT_EQ(key, again);
    }
    // Any master length is accepted, the empty one included.
    EXPECT_NE(derive_sync_key({}), derive_sync_key(Bytes(1, 0)));
}

TEST(EnvelopeTest, RoundTripAndLengths) {
    const Bytes key = key_of(1);
    // The empty site_id still contributes its 8-byte zero length to the associated data.
    const EnvelopeContext ctx{"contact", "c-1", 0, {}};
    for (const std::size_t n :
         {std::size_t{0}, std::size_t{1}, std::size_t{64}, std::size_t{1000}}) {
        // Size 0 matters because the cipher update loop then makes no call and the envelope is
        // nothing but nonce and tag.
        const Bytes plaintext(n, 0xAB);
        auto env = encrypt_envelope(key, plaintext);
        ASSERT_TRUE(env.has_value());
        // The overhead is constant, 12 + 16 bytes, with one more for the versioned form: 64 bytes
        // become 92 and 93.
        EXPECT_EQ(env->size(), n + 28);
        auto opened = decrypt_envelope(key, *env);
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(*opened, plaintext);

        auto venv = encrypt_with_context(key, plaintext, ctx);
        ASSERT_TRUE(venv.has_value());
        EXPECT_EQ(venv->size(), n + 29);
        EXPECT_EQ((*venv)[0], 0x01);
        auto vopened = decrypt_with_context(key, *venv, ctx);
        ASSERT_TRUE(vopened.has_value());
        EXPECT_EQ(*vopened, plaintext);
    }
}

// Key and plaintext are the same in both calls, so only the nonce can make the envelopes differ.
// Both must still open, since each carries its own nonce.
TEST(EnvelopeTest, FreshNonceEveryCall) {
    const Bytes key = key_of(2);
    const Bytes plaintext = bytes_of("same text");
    auto a = encrypt_envelope(key, plaintext);
    auto b = encrypt_envelope(key, plaintext);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(*decrypt_envelope(key, *a), plaintext);
    EXPECT_EQ(*decrypt_envelope(key, *b), plaintext);
}

// Runs each row through both readers, which must agree on kind, payload and text. The first row
// has a bad key and short data at once and expects the key error, fixing the order of the checks.
TEST(EnvelopeTest, ErrorCasesAndOrder) {
    using K = EnvelopeError::Kind;
    struct Case {
        const char* name;
        std::size_t key_len;
        std::size_t data_len;
        K kind;
        // The offending length for the two length errors, and 0 for a failed decryption.
        std::size_t payload;
        std::string message;
    };
    const Case cases[] = {
        {"short key, short data", 16, 3, K::InvalidKeyLength, 16,
         "master key must be 32 bytes, got 16"},
        {"long key", 33, 100, K::InvalidKeyLength, 33, "master key must be 32 bytes, got 33"},
        {"empty key", 0, 100, K::InvalidKeyLength, 0, "master key must be 32 bytes, got 0"},
        {"27 bytes", 32, 27, K::CiphertextTooShort, 27,
         "ciphertext too short \u2014 expected at least 28 bytes (nonce + tag), got 27"},
        {"empty data", 32, 0, K::CiphertextTooShort, 0,
         "ciphertext too short \u2014 expected at least 28 bytes (nonce + tag), got 0"},
        {"28 zero bytes", 32, 28, K::DecryptionFailed, 0,
         "decryption failed (bad key, tampered ciphertext, or wrong wrap version)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes key(c.key_len, 9);
        // All zeros, so the first byte is not the version byte and decrypt_with_context goes
        // straight to the unversioned reader. That is why both report the minimum of 28 and not
        // 29.
        const Bytes data(c.data_len, 0);
        for (const auto& r : {decrypt_envelope(key, data), decrypt_with_context(key, data, {})}) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind, c.kind);
            EXPECT_EQ(r.error().length, c.payload);
            EXPECT_EQ(r.error().display(), c.message);
        }
    }
    for (const std::size_t len :
         {std::size_t{0}, std::size_t{16}, std::size_t{31}, std::size_t{64}}) {
        // The lengths include 31, one short of valid, and 64, which must be refused and not cut
        // down to 32.
        const Bytes key(len, 1);
        for (const auto& r :
             {encrypt_envelope(key, bytes_of("x")), encrypt_with_context(key, bytes_of("x"), {})}) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind, K::InvalidKeyLength);
            EXPECT_EQ(r.error().length, len);
        }
    }
}

// Pins the wording the application sees. The short-data text says "needs at least" where the
// internal one says "expected at least", so the two sets cannot be swapped unnoticed.
TEST(EnvelopeTest, ExportedErrorTexts) {
    using K = CoreEnvelopeError::Kind;
    auto short_key = exported::decrypt_envelope(Bytes(16, 0), Bytes(3, 0));
    ASSERT_FALSE(short_key);
    EXPECT_EQ(short_key.error().kind, K::InvalidKeyLength);
    EXPECT_EQ(short_key.error().length, 16u);
    EXPECT_EQ(short_key.error().display(), "master key must be 32 bytes, got 16");

    auto short_data = exported::decrypt_envelope(key_of(0), Bytes(27, 0));
    ASSERT_FALSE(short_data);
    EXPECT_EQ(short_data.error().kind, K::CiphertextTooShort);
    EXPECT_EQ(short_data.error().length, 27u);
    EXPECT_EQ(short_data.error().display(),
              "ciphertext too short \u2014 needs at least 28 bytes (nonce + tag), got 27");

    auto bad_tag = exported::decrypt_envelope(key_of(0), Bytes(28, 0));
    ASSERT_FALSE(bad_tag);
    EXPECT_EQ(bad_tag.error().kind, K::DecryptionFailed);
    EXPECT_EQ(bad_tag.error().display(),
              "decryption failed (bad key, tampered ciphertext, or wrong wrap version)");

    // The plaintext is empty, yet the key length is still checked.
    auto bad_key = exported::encrypt_envelope(Bytes(31, 0), {});
    ASSERT_FALSE(bad_key);
    EXPECT_EQ(bad_key.error().display(), "master key must be 32 bytes, got 31");

    // A failing system random source cannot be provoked here, so the error is built directly. The
    // last check shows the internal wording for the same cause; os_error itself carries neither
    // prefix.
    const auto nonce_failed =
        CoreEnvelopeError::from(EnvelopeError::nonce_generation_failed("no entropy"));
    EXPECT_EQ(nonce_failed.kind, K::NonceGenerationFailed);
    EXPECT_EQ(nonce_failed.os_error, "no entropy");
    EXPECT_EQ(nonce_failed.display(), "OS CSPRNG failed: no entropy");
    EXPECT_EQ(EnvelopeError::nonce_generation_failed("no entropy").display(),
              "OS CSPRNG failed to produce a nonce: no entropy");

    auto env = exported::encrypt_envelope(key_of(3), bytes_of("hello"));
    ASSERT_TRUE(env);
    auto opened = exported::decrypt_envelope(key_of(3), *env);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, bytes_of("hello"));
}

// Damages one bit at a time over the whole envelope, nonce and tag included. With 11 bytes of text
// that is 39 bytes or 312 flips unversioned, and 40 bytes or 320 flips versioned.
TEST(EnvelopeTest, EveryFlippedBitFailsToOpen) {
    const Bytes key = key_of(4);
    const EnvelopeContext ctx{"changeset", "", 42, bytes_of("site")};
    auto env = encrypt_envelope(key, bytes_of("secret text"));
    auto venv = encrypt_with_context(key, bytes_of("secret text"), ctx);
    ASSERT_TRUE(env && venv);
    for (std::size_t i = 0; i < env->size() * 8; ++i) {
        Bytes t = *env;
        // Bit i lives in byte i / 8 at position i % 8: i = 13 flips bit 5 of byte 1.
        t[i / 8] ^= static_cast<std::uint8_t>(1u << (i % 8));
        auto r = decrypt_envelope(key, t);
        ASSERT_FALSE(r.has_value()) << "bit " << i;
        EXPECT_EQ(r.error().kind, EnvelopeError::Kind::DecryptionFailed);
    }
    for (std::size_t i = 0; i < venv->size() * 8; ++i) {
        Bytes t = *venv;
        // The first 8 rounds hit the version byte, so the data is read as unversioned, with a
        // shifted nonce and no associated data, and the tag fails. Later rounds fail the versioned
        // attempt and then the fallback too.
        t[i / 8] ^= static_cast<std::uint8_t>(1u << (i % 8));
        auto r = decrypt_with_context(key, t, ctx);
        ASSERT_FALSE(r.has_value()) << "bit " << i;
        EXPECT_EQ(r.error().kind, EnvelopeError::Kind::DecryptionFailed);
    }
    // The undamaged envelopes must not open under another key either.
    EXPECT_FALSE(decrypt_envelope(key_of(5), *env));
    EXPECT_FALSE(decrypt_with_context(key_of(5), *venv, ctx));
}

// Each case differs from the sealing context in one respect, and the associated data is rebuilt
// from it on opening. In the moved-byte case the joined text is the same, but the length prefixes
// change from 9 and 6 to 8 and 7.
TEST(EnvelopeTest, EveryChangedContextFieldFailsToOpen) {
    const Bytes key = key_of(6);
    const EnvelopeContext sealed_with{"changeset", "entity", 7, bytes_of("site-a")};
    auto venv = encrypt_with_context(key, bytes_of("body"), sealed_with);
    ASSERT_TRUE(venv);
    struct Case {
        const char* name;
        EnvelopeContext ctx;
    };
    const Case cases[] = {
        {"label", {"changeset_checkpoint", "entity", 7, bytes_of("site-a")}},
        {"entity id", {"changeset", "entity2", 7, bytes_of("site-a")}},
        {"version", {"changeset", "entity", 8, bytes_of("site-a")}},
        {"site id", {"changeset", "entity", 7, bytes_of("site-b")}},
        {"empty site id", {"changeset", "entity", 7, {}}},
        // Length prefixes keep field boundaries apart: moving a byte between fields changes the
        // data.
        {"byte moved between fields", {"changese", "tentity", 7, bytes_of("site-a")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = decrypt_with_context(key, *venv, c.ctx);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, EnvelopeError::Kind::DecryptionFailed);
    }
    // The control: the same envelope opens with the right context, so the failures above come from
    // the changed fields.
    EXPECT_TRUE(decrypt_with_context(key, *venv, sealed_with));
}

TEST(EnvelopeTest, VersionedAndUnversionedInterplay) {
    const Bytes key = key_of(8);
    const EnvelopeContext ctx{"task", "t-1", 0, {}};
    // A versioned envelope is not an unversioned one.
    auto venv = encrypt_with_context(key, bytes_of("v"), ctx);
    ASSERT_TRUE(venv);
    // At 1 + 12 + 1 + 16 = 30 bytes the envelope passes the minimum of 28. The unversioned reader
    // then takes 0x01 and 11 nonce bytes as its nonce, so it is the tag that fails, not the
    // length.
    auto r = decrypt_envelope(key, *venv);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, EnvelopeError::Kind::DecryptionFailed);

    // The versioned reader falls back to the unversioned form, whatever the first byte,
    // including a nonce that starts with the version byte.
    for (const std::uint8_t first : {0x00, 0x01, 0x02, 0xff}) {
        Bytes nonce(kNonceLen, 0x33);
        // With 0x01 the 31-byte envelope also passes the versioned test, so that attempt runs
        // first and fails before the fallback opens it. The other values go directly to the
        // fallback.
        nonce[0] = first;
        const Bytes sealed = detail::seal(
            std::span<const std::uint8_t, kKeyLen>(key.data(), kKeyLen),
            std::span<const std::uint8_t, kNonceLen>(nonce.data(), kNonceLen), {}, bytes_of("old"));
        Bytes env = nonce;
        env.insert(env.end(), sealed.begin(), sealed.end());
        auto opened = decrypt_with_context(key, env, ctx);
        ASSERT_TRUE(opened) << int(first);
        EXPECT_EQ(*opened, bytes_of("old"));
    }
}

TEST(EnvelopeContextTest, Encoding) {
    // The version has eight different bytes, so any mistake in byte order shows: it must come out
    // as 08 down to 01.
    const EnvelopeContext ctx{"ab", "c", 0x0102030405060708ull, bytes_of("\x09")};
    const Bytes expected = from_hex(
        "01"
        "0200000000000000"
        "6162"
        "0100000000000000"
        "63"
        "0807060504030201"
        "0100000000000000"
        "09");
    EXPECT_EQ(ctx.encode(), expected);
    // An empty context still encodes its leading byte, three zero lengths and the version: 1 + 4 x
    // 8 = 33.
    EXPECT_EQ(EnvelopeContext{}.encode().size(), 33u);
}

// Two random 32-byte keys match with a chance of 2^-256, so equal results would mean the bytes
// were not random.
TEST(MasterKeyTest, FreshThirtyTwoBytes) {
    auto a = exported::generate_master_key();
    auto b = exported::generate_master_key();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_EQ(b->size(), 32u);
    EXPECT_NE(*a, *b);
}

// 1000 is not a multiple of 256, so the loop has to advance its pointer and end with a shorter
// request. Random data filling those 232 bytes with zeros is practically impossible, so zeros
// there would mean they were never written.
TEST(OsRandomTest, FillsMoreThanOneRequest) {
    Bytes buf(1000, 0);
    ASSERT_TRUE(detail::os_random(buf));
    // The last request's bytes are written too (1000 = 3 x 256 + 232).
    EXPECT_NE(Bytes(buf.begin() + 768, buf.end()), Bytes(232, 0));
}

}  // namespace
}  // namespace corvanta_core::crypto
