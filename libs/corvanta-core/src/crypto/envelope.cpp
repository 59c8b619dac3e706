/*
 * Encrypts and decrypts byte buffers with ChaCha20-Poly1305 through OpenSSL's EVP interface, and
 * derives a key with HKDF-SHA256. Encryption meets in encrypt_impl, which lays out the whole
 * envelope in one buffer, fills the nonce from os_random and seals the plaintext in place.
 * Decryption copies ciphertext and tag into a fresh buffer and opens that in place, so the
 * caller's input stays as it was. Wrong lengths, a failed tag and failed random reads come back as
 * error values, while other failed OpenSSL calls throw std::bad_alloc. The exported encrypt and
 * decrypt wrap the inner ones and reword their errors.
 */
#include "crypto/envelope.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

namespace corvanta_core::crypto {

namespace {

// EVP calls take int lengths; longer inputs go through in chunks of this size.
constexpr std::size_t kChunk = std::size_t{1} << 30;

// Lets unique_ptr release the context on every exit, including when require() throws halfway
// through a seal or open.
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// A local copy of the key that is wiped when it goes out of scope, on every path.
class KeyCopy {
  public:
    // Reads exactly kKeyLen bytes without looking at key.size(), so callers must have checked the
    // length first.
    explicit KeyCopy(ByteView key) { std::copy_n(key.begin(), kKeyLen, bytes_.begin()); }
    ~KeyCopy() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
    // Copying is disabled so that the key bytes are not duplicated by accident into another
    // object.
    KeyCopy(const KeyCopy&) = delete;
    KeyCopy& operator=(const KeyCopy&) = delete;
    [[nodiscard]] std::span<const std::uint8_t, kKeyLen> span() const { return bytes_; }

  private:
    std::array<std::uint8_t, kKeyLen> bytes_{};
};

// Allocation is the only way these calls fail for a fixed cipher with a 32-byte key and a
// 12-byte nonce, so a failure is reported as one.
void require(int ok) {
    // EVP calls report success as exactly 1; comparing with 1 also catches negative results, which
    // a plain truth test would accept.
    if (ok != 1) {
        throw std::bad_alloc();
    }
}

CipherCtx new_ctx() {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        throw std::bad_alloc();
    }
    return ctx;
}

// Runs the cipher over `data` in place.
template <typename Update>
void update_in_place(EVP_CIPHER_CTX* ctx, std::uint8_t* data, std::size_t len, Update update) {
    std::size_t done = 0;
    while (done < len) {
        // The cap keeps n within int: a length of 2^31 + 5 goes through as 2^30, 2^30 and 5 bytes.
        // A length of zero makes no call.
        const int n = static_cast<int>(std::min(kChunk, len - done));
        int out = 0;
        require(update(ctx, data + done, &out, data + done, n));
        // Advancing by n instead of out is right because this is a stream cipher: each update
        // writes as many bytes as it reads.
        done += static_cast<std::size_t>(n);
    }
}

template <typename Update>
void feed_aad(EVP_CIPHER_CTX* ctx, ByteView aad, Update update) {
    std::size_t done = 0;
    while (done < aad.size()) {
        const int n = static_cast<int>(std::min(kChunk, aad.size() - done));
        int out = 0;
        // A null output pointer tells EVP that these bytes are associated data, authenticated but
        // not encrypted. They must all be fed before the first byte of text. An empty aad makes no
        // call.
        require(update(ctx, nullptr, &out, aad.data() + done, n));
        done += static_cast<std::size_t>(n);
    }
}

// Encrypts buf[0, len) in place and writes the tag to buf[len, len + 16).
void seal_in_place(std::span<const std::uint8_t, kKeyLen> key, const std::uint8_t* nonce,
                   ByteView aad, std::uint8_t* buf, std::size_t len) {
    CipherCtx ctx = new_ctx();
    // The cipher is selected first, without key or nonce, because the nonce length can only be set
    // on a context that has a cipher. Key and nonce follow in a second init call.
    require(EVP_EncryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, nullptr, nullptr));
    require(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(kNonceLen),
                                nullptr));
    require(EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce));
    feed_aad(ctx.get(), aad, EVP_EncryptUpdate);
    update_in_place(ctx.get(), buf, len, EVP_EncryptUpdate);
    int out = 0;
    // Final produces no further ciphertext here; it completes the tag, which can only be fetched
    // afterwards.
    require(EVP_EncryptFinal_ex(ctx.get(), buf + len, &out));
    require(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagLen),
                                buf + len));
}

// Decrypts buf (ciphertext || tag) in place; true when the tag verifies. On failure the
// buffer is wiped so that no unauthenticated plaintext survives.
bool open_in_place(std::span<const std::uint8_t, kKeyLen> key, const std::uint8_t* nonce,
                   ByteView aad, Bytes& buf) {
    // Needs buf.size() >= kTagLen, or the subtraction wraps around. Both callers ensure it through
    // their minimum lengths: 28 - 12 = 16 and 29 - 13 = 16.
    const std::size_t len = buf.size() - kTagLen;
    CipherCtx ctx = new_ctx();
    require(EVP_DecryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, nullptr, nullptr));
    require(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(kNonceLen),
                                nullptr));
    require(EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce));
    // The expected tag has to be in the context before the final call, which compares it with the
    // computed one. It sits past the first len bytes, so decrypting in place does not overwrite
    // it.
    require(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagLen),
                                buf.data() + len));
    feed_aad(ctx.get(), aad, EVP_DecryptUpdate);
    update_in_place(ctx.get(), buf.data(), len, EVP_DecryptUpdate);
    int out = 0;
    // Not passed to require(): a result other than 1 here is the normal answer for a wrong key,
    // nonce, context or altered data. Until this point buf holds unverified plaintext.
    const bool ok = EVP_DecryptFinal_ex(ctx.get(), buf.data() + len, &out) == 1;
    if (!ok) {
        OPENSSL_cleanse(buf.data(), buf.size());
        return false;
    }
    // Drops the tag, leaving only the plaintext.
    buf.resize(len);
    return true;
}

std::expected<Bytes, EnvelopeError> encrypt_impl(ByteView key, ByteView plaintext, bool versioned,
                                                 ByteView aad) {
    if (key.size() != kKeyLen) {
        return std::unexpected(EnvelopeError::invalid_key_length(key.size()));
    }
    // Offset of the ciphertext, 13 or 12. A versioned envelope for 5 bytes of plaintext takes 13 +
    // 5 + 16 = 34 bytes.
    const std::size_t head = versioned ? 1 + kNonceLen : kNonceLen;
    Bytes out(head + plaintext.size() + kTagLen);
    if (versioned) {
        out[0] = kVersionByte;
    }
    // Points into out, which must not be resized from here on, since seal_in_place still reads the
    // nonce through it.
    std::uint8_t* nonce = out.data() + (versioned ? 1 : 0);
    if (auto r = detail::os_random(std::span<std::uint8_t>(nonce, kNonceLen)); !r) {
        return std::unexpected(EnvelopeError::nonce_generation_failed(std::move(r.error())));
    }
    // An empty view may hold a null pointer, which memcpy does not accept even for zero bytes.
    if (!plaintext.empty()) {
        std::memcpy(out.data() + head, plaintext.data(), plaintext.size());
    }
    const KeyCopy k(key);
    seal_in_place(k.span(), nonce, aad, out.data() + head, plaintext.size());
    return out;
}

void put_u64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        // Lowest byte first, whatever the machine's byte order: 0x0102 becomes 02 01 followed by
        // six zeros.
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// The length prefix keeps neighbouring fields apart, so "ab" then "c" encodes differently from "a"
// then "bc".
void put_field(Bytes& out, const std::uint8_t* data, std::size_t len) {
    put_u64(out, len);
    out.insert(out.end(), data, data + len);
}

}  // namespace

EnvelopeError EnvelopeError::invalid_key_length(std::size_t len) {
    return {{Kind::InvalidKeyLength, "master key must be " + std::to_string(kKeyLen) +
                                         " bytes, got " + std::to_string(len)},
            len,
            {}};
}

EnvelopeError EnvelopeError::ciphertext_too_short(std::size_t len) {
    return {{Kind::CiphertextTooShort, "ciphertext too short \u2014 expected at least " +
                                           std::to_string(kMinEnvelopeLen) +
                                           " bytes (nonce + tag), got " + std::to_string(len)},
            len,
            {}};
}

EnvelopeError EnvelopeError::decryption_failed() {
    return {{Kind::DecryptionFailed,
             "decryption failed (bad key, tampered ciphertext, or wrong wrap version)"},
            0,
            {}};
}

EnvelopeError EnvelopeError::nonce_generation_failed(std::string os_text) {
    std::string message = "OS CSPRNG failed to produce a nonce: " + os_text;
    return {{Kind::NonceGenerationFailed, std::move(message)}, 0, std::move(os_text)};
}

// Builds the message anew from the kind, length and os_error instead of reusing e's text, so the
// two wordings never stack up.
CoreEnvelopeError CoreEnvelopeError::from(const EnvelopeError& e) {
    switch (e.kind) {
        case EnvelopeError::Kind::InvalidKeyLength:
            return {{Kind::InvalidKeyLength,
                     "master key must be 32 bytes, got " + std::to_string(e.length)},
                    e.length,
                    {}};
        case EnvelopeError::Kind::CiphertextTooShort:
            return {{Kind::CiphertextTooShort,
                     "ciphertext too short \u2014 needs at least 28 bytes (nonce + tag), got " +
                         std::to_string(e.length)},
                    e.length,
                    {}};
        case EnvelopeError::Kind::DecryptionFailed:
            return {{Kind::DecryptionFailed,
                     "decryption failed (bad key, tampered ciphertext, or wrong wrap version)"},
                    0,
                    {}};
        // Leaves the switch for the shared return below, which also gives the function a result on
        // every path.
        case EnvelopeError::Kind::NonceGenerationFailed:
            break;
    }
    return {{Kind::NonceGenerationFailed, "OS CSPRNG failed: " + e.os_error}, 0, e.os_error};
}

Bytes EnvelopeContext::encode() const {
    Bytes out;
    // 33 is the fixed part: one leading byte plus three lengths and the version at 8 bytes each.
    // With the three field sizes added, the reservation is exact.
    out.reserve(33 + label.size() + entity_id.size() + site_id.size());
    out.push_back(0x01);
    put_field(out, reinterpret_cast<const std::uint8_t*>(label.data()), label.size());
    put_field(out, reinterpret_cast<const std::uint8_t*>(entity_id.data()), entity_id.size());
    put_u64(out, version);
    put_field(out, site_id.data(), site_id.size());
    return out;
}

std::expected<Bytes, EnvelopeError> encrypt_envelope(ByteView key, ByteView plaintext) {
    return encrypt_impl(key, plaintext, false, {});
}

std::expected<Bytes, EnvelopeError> decrypt_envelope(ByteView key, ByteView data) {
    // The key is checked before the data, so a call with both wrong reports the key length.
    if (key.size() != kKeyLen) {
        return std::unexpected(EnvelopeError::invalid_key_length(key.size()));
    }
    if (data.size() < kMinEnvelopeLen) {
        return std::unexpected(EnvelopeError::ciphertext_too_short(data.size()));
    }
    Bytes buf(data.begin() + kNonceLen, data.end());
    const KeyCopy k(key);
    if (!open_in_place(k.span(), data.data(), {}, buf)) {
        return std::unexpected(EnvelopeError::decryption_failed());
    }
    return buf;
}

std::expected<Bytes, EnvelopeError> encrypt_with_context(ByteView key, ByteView plaintext,
                                                         const EnvelopeContext& context) {
    if (key.size() != kKeyLen) {
        return std::unexpected(EnvelopeError::invalid_key_length(key.size()));
    }
    const Bytes aad = context.encode();
    return encrypt_impl(key, plaintext, true, aad);
}

std::expected<Bytes, EnvelopeError> decrypt_with_context(ByteView key, ByteView data,
                                                         const EnvelopeContext& context) {
    // Must come before KeyCopy below, which reads 32 bytes unconditionally; the check inside
    // decrypt_envelope would be too late.
    if (key.size() != kKeyLen) {
        return std::unexpected(EnvelopeError::invalid_key_length(key.size()));
    }
    // This is only a hint, because the random nonce of an unversioned envelope can also start with
    // 0x01. The tag decides which form it really is.
    if (data.size() >= kMinVersionedLen && data[0] == kVersionByte) {
        Bytes buf(data.begin() + 1 + kNonceLen, data.end());
        const Bytes aad = context.encode();
        const KeyCopy k(key);
        if (open_in_place(k.span(), data.data() + 1, aad, buf)) {
            return buf;
        }
    }
    // Reached for other first bytes, for short data and after a failed versioned attempt. That
    // attempt worked on its own copy, so data is still intact. The error reported is therefore the
    // one from the unversioned reading.
    return decrypt_envelope(key, data);
}

std::array<std::uint8_t, kKeyLen> derive_sync_key(ByteView master) {
    std::array<std::uint8_t, kKeyLen> out{};
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr);
    if (kdf == nullptr) {
        throw std::bad_alloc();
    }
    EVP_KDF_CTX* kctx = EVP_KDF_CTX_new(kdf);
    // The new context holds its own reference to the algorithm, so this one can be released before
    // the null check without leaking on either path.
    EVP_KDF_free(kdf);
    if (kctx == nullptr) {
        throw std::bad_alloc();
    }
    // No salt parameter: HKDF then extracts with HashLen zero bytes, as RFC 5869 prescribes.
    char digest[] = "SHA256";
    char info[] = "sync";
    // Gives an empty master a non-null address to pass; its size is still 0, so this byte is not
    // part of the input.
    static const std::uint8_t kEmpty = 0;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(master.empty() ? &kEmpty : master.data()),
            master.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info, 4),
        OSSL_PARAM_construct_end(),
    };
    const int rc = EVP_KDF_derive(kctx, out.data(), out.size(), params);
    EVP_KDF_CTX_free(kctx);
    // HKDF expand cannot fail for a 32-byte output; anything else is an allocation failure.
    if (rc != 1) {
        throw std::bad_alloc();
    }
    return out;
}

namespace exported {

namespace {
// Moves the bytes out on success, so the wrapper does not copy the buffer.
std::expected<Bytes, CoreEnvelopeError> to_core(std::expected<Bytes, EnvelopeError>&& r) {
    if (!r) {
        return std::unexpected(CoreEnvelopeError::from(r.error()));
    }
    return std::move(*r);
}
}  // namespace

std::expected<Bytes, CoreEnvelopeError> encrypt_envelope(ByteView key, ByteView plaintext) {
    return to_core(crypto::encrypt_envelope(key, plaintext));
}

std::expected<Bytes, CoreEnvelopeError> decrypt_envelope(ByteView key, ByteView combined) {
    return to_core(crypto::decrypt_envelope(key, combined));
}

std::expected<Bytes, CoreEnvelopeError> generate_master_key() {
    Bytes key(kKeyLen, 0);
    // Reuses the nonce error to carry the system's text; from() then rewords it as "OS CSPRNG
    // failed: ...", which does not mention a nonce. A partly filled key is wiped first.
    if (auto r = detail::os_random(key); !r) {
        OPENSSL_cleanse(key.data(), key.size());
        return std::unexpected(
            CoreEnvelopeError::from(EnvelopeError::nonce_generation_failed(r.error())));
    }
    return key;
}

}  // namespace exported

namespace detail {

// The caller must not use the same nonce twice with one key: ChaCha20 would repeat its keystream,
// and the XOR of the two plaintexts would show.
Bytes seal(std::span<const std::uint8_t, kKeyLen> key,
           std::span<const std::uint8_t, kNonceLen> nonce, ByteView aad, ByteView plaintext) {
    Bytes out(plaintext.size() + kTagLen);
    if (!plaintext.empty()) {
        std::memcpy(out.data(), plaintext.data(), plaintext.size());
    }
    seal_in_place(key, nonce.data(), aad, out.data(), plaintext.size());
    return out;
}

std::expected<void, std::string> os_random(std::span<std::uint8_t> out) {
    constexpr std::size_t kMaxRequest = 256;
    std::size_t done = 0;
    while (done < out.size()) {
        // getentropy rejects requests above 256 bytes, so 1000 bytes are read as 256, 256, 256 and
        // 232. An empty span succeeds without a call.
        const std::size_t n = std::min(kMaxRequest, out.size() - done);
        if (::getentropy(out.data() + done, n) != 0) {
            // errno is saved at once, before building the message can change it. Bytes from
            // earlier rounds stay in out on failure.
            const int err = errno;
            return std::unexpected(std::error_code(err, std::generic_category()).message());
        }
        done += n;
    }
    return {};
}

}  // namespace detail

}  // namespace corvanta_core::crypto
