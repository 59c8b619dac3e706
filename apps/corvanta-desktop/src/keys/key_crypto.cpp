/*
 * Puts OpenSSL's X25519, HKDF-SHA256 and PBKDF2 behind functions that check sizes and ranges first
 * and then return either a result or a KeyCryptoError. Secret output is written straight into
 * SecretBytes, and OpenSSL handles sit in unique_ptrs, so an early return frees them. Generating a
 * pair and agreeing on a secret load the private key through the same helper, which holds the one
 * length check for it. The functions keep no state between calls; what they share is OpenSSL's
 * error queue of the calling thread, emptied whenever a library failure is reported.
 */
#include "keys/key_crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <memory>
#include <string>

namespace corvanta::desktop {

// The kind adds nothing to the text, since the message already names the step or the wrong size,
// as in "X25519 public key must be 32 bytes, got 31".
corvanta_base::error::Format error_format(KeyCryptoErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

namespace {

// Deleters as empty types rather than function pointers, so the unique_ptrs stay as small as a raw
// pointer. unique_ptr skips the deleter for null.
struct KeyCryptoPkeyFree {
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct KeyCryptoPkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const noexcept { EVP_PKEY_CTX_free(ctx); }
};
struct KeyCryptoKdfFree {
    void operator()(EVP_KDF* kdf) const noexcept { EVP_KDF_free(kdf); }
};
struct KeyCryptoKdfCtxFree {
    void operator()(EVP_KDF_CTX* ctx) const noexcept { EVP_KDF_CTX_free(ctx); }
};
using KeyCryptoPkey = std::unique_ptr<EVP_PKEY, KeyCryptoPkeyFree>;
using KeyCryptoPkeyCtx = std::unique_ptr<EVP_PKEY_CTX, KeyCryptoPkeyCtxFree>;

// For arguments refused before OpenSSL is called, so the error queue is neither read nor emptied.
KeyCryptoError keyCryptoInvalid(std::string message) {
    KeyCryptoError error;
    error.kind = KeyCryptoErrorKind::invalidInput;
    error.message = std::move(message);
    return error;
}

// The failing step and the last OpenSSL error on this thread (the queue is emptied).
KeyCryptoError keyCryptoLibraryFailure(const char* step) {
    std::string message = step;
    // The last entry is the most recent one, where ERR_get_error would return the oldest. With an
    // empty queue the message is the step alone.
    const unsigned long code = ERR_peek_last_error();
    if (code != 0) {
        char text[256] = {};
        ERR_error_string_n(code, text, sizeof text);
        message += ": ";
        message += text;
    }
    // Without this, a later failure that queues nothing of its own would be reported with this
    // one's text.
    ERR_clear_error();
    KeyCryptoError error;
    error.kind = KeyCryptoErrorKind::libraryFailure;
    error.message = std::move(message);
    return error;
}

KeyCryptoResult<KeyCryptoPkey> keyCryptoPrivateKey(const SecretBytes& privateKey) {
    if (privateKey.size() != kX25519KeySize) {
        return std::unexpected(keyCryptoInvalid("X25519 private key must be 32 bytes, got " +
                                                std::to_string(privateKey.size())));
    }
    // Any 32 bytes will do as a private key: X25519 clamps the scalar when it is used, so random
    // bytes need no shaping beforehand.
    KeyCryptoPkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr,
                                                   privateKey.bytes().data(), privateKey.size()));
    if (!key) {
        return std::unexpected(keyCryptoLibraryFailure("X25519 private key"));
    }
    return key;
}

KeyCryptoResult<X25519PublicKey> keyCryptoRawPublic(EVP_PKEY* key) {
    X25519PublicKey out{};
    // Goes in as the room available and comes back as the bytes written, hence the second
    // comparison after the call.
    std::size_t length = out.size();
    if (EVP_PKEY_get_raw_public_key(key, out.data(), &length) != 1 || length != out.size()) {
        return std::unexpected(keyCryptoLibraryFailure("X25519 public key"));
    }
    return out;
}

}  // namespace

KeyCryptoResult<X25519KeyPair> generateX25519KeyPair() {
    X25519KeyPair pair;
    pair.privateKey = SecretBytes(kX25519KeySize);
    // Draws from OpenSSL's generator for private values. Only 1 means success; 0 and negative
    // results leave the buffer unusable.
    if (RAND_priv_bytes(pair.privateKey.mutableBytes().data(), static_cast<int>(kX25519KeySize)) !=
        1) {
        return std::unexpected(keyCryptoLibraryFailure("random bytes"));
    }
    // Computed from the bytes just drawn, so the two halves of the pair cannot disagree.
    auto publicKey = x25519PublicKey(pair.privateKey);
    if (!publicKey) {
        return std::unexpected(publicKey.error());
    }
    pair.publicKey = *publicKey;
    return pair;
}

KeyCryptoResult<X25519PublicKey> x25519PublicKey(const SecretBytes& privateKey) {
    auto key = keyCryptoPrivateKey(privateKey);
    if (!key) {
        return std::unexpected(key.error());
    }
    return keyCryptoRawPublic(key->get());
}

KeyCryptoResult<SecretBytes> x25519SharedSecret(const SecretBytes& privateKey,
                                                std::span<const std::uint8_t> peerPublicKey) {
    // The span carries its length only at run time, so it is checked here; the fixed-size
    // X25519PublicKey passes by its type.
    if (peerPublicKey.size() != kX25519KeySize) {
        return std::unexpected(keyCryptoInvalid("X25519 public key must be 32 bytes, got " +
                                                std::to_string(peerPublicKey.size())));
    }
    auto key = keyCryptoPrivateKey(privateKey);
    if (!key) {
        return std::unexpected(key.error());
    }
    KeyCryptoPkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublicKey.data(),
                                                   peerPublicKey.size()));
    if (!peer) {
        return std::unexpected(keyCryptoLibraryFailure("X25519 peer key"));
    }
    KeyCryptoPkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key->get(), nullptr));
    // The order is required: the peer can be set only on a context initialised for derivation. The
    // short circuit also keeps a null context away from both calls.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
        EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
        return std::unexpected(keyCryptoLibraryFailure("X25519 key agreement"));
    }
    // This is the raw curve output, not yet a key; keyExchangeWrappingKey passes it through HKDF
    // before anything is sealed with it.
    SecretBytes shared(kX25519KeySize);
    std::size_t length = shared.size();
    // OpenSSL refuses an all-zero shared secret (a low-order peer key).
    if (EVP_PKEY_derive(ctx.get(), shared.mutableBytes().data(), &length) != 1 ||
        length != kX25519KeySize) {
        return std::unexpected(keyCryptoLibraryFailure("X25519 key agreement"));
    }
    return shared;
}

KeyCryptoResult<SecretBytes> hkdfSha256(std::span<const std::uint8_t> inputKey,
                                        std::span<const std::uint8_t> info, std::size_t length) {
    // HKDF numbers its 32-byte blocks with a single byte starting at 1, so 255 * 32 = 8160 bytes
    // is the most it can give: 8160 passes, 8161 and 0 are refused.
    if (length == 0 || length > 255 * 32) {
        return std::unexpected(
            keyCryptoInvalid("HKDF-SHA256 output length out of range: " + std::to_string(length)));
    }
    std::unique_ptr<EVP_KDF, KeyCryptoKdfFree> kdf(
        EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    if (!kdf) {
        return std::unexpected(keyCryptoLibraryFailure("HKDF"));
    }
    std::unique_ptr<EVP_KDF_CTX, KeyCryptoKdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx) {
        return std::unexpected(keyCryptoLibraryFailure("HKDF"));
    }
    // A writable array because the parameter constructor takes a non-const char pointer; the
    // length 0 given below makes it measure the string itself.
    char digest[] = "SHA256";
    // No salt parameter: HKDF then extracts with a hash-length string of zeros.
    std::uint8_t none = 0;
    // The entries only point at the caller's bytes, so those must live until the derivation is
    // done; the const_casts are for the constructor's signature, and the input is only read. An
    // empty span may hold a null pointer, so the address of `none` takes its place with size 0.
    // The end entry is what stops OpenSSL's walk through the array.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_KEY,
            const_cast<std::uint8_t*>(inputKey.empty() ? &none : inputKey.data()), inputKey.size()),
        OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info.empty() ? &none : info.data()),
            info.size()),
        OSSL_PARAM_construct_end(),
    };
    SecretBytes out(length);
    if (EVP_KDF_derive(ctx.get(), out.mutableBytes().data(), out.size(), params) != 1) {
        return std::unexpected(keyCryptoLibraryFailure("HKDF"));
    }
    return out;
}

KeyCryptoResult<SecretBytes> hkdfSha256(const SecretBytes& inputKey, std::string_view info,
                                        std::size_t length) {
    // The info is the view's characters without a terminating zero: "corvanta-key-exchange" enters
    // as 21 bytes.
    return hkdfSha256(inputKey.bytes(),
                      std::span<const std::uint8_t>(
                          reinterpret_cast<const std::uint8_t*>(info.data()), info.size()),
                      length);
}

// The cost grows with the iterations and with the 32-byte blocks asked for: 64 bytes take twice
// the work of 32.
KeyCryptoResult<SecretBytes> pbkdf2Sha256(std::span<const std::uint8_t> password,
                                          std::span<const std::uint8_t> salt,
                                          std::uint32_t iterations, std::size_t length) {
    constexpr std::size_t kIntMax = static_cast<std::size_t>(INT32_MAX);
    // OpenSSL takes these values as int, so they are bounded before the casts below; an iteration
    // count of 2^31 would otherwise turn negative. An empty password or salt is allowed.
    if (iterations == 0 || iterations > static_cast<std::uint32_t>(INT32_MAX) || length == 0 ||
        length > kIntMax || password.size() > kIntMax || salt.size() > kIntMax) {
        return std::unexpected(keyCryptoInvalid("PBKDF2 parameters out of range"));
    }
    SecretBytes out(length);
    static const char kEmpty[1] = {0};
    // An empty span may hold a null pointer; a static byte with length 0 keeps the argument
    // non-null.
    const char* pass = password.empty() ? kEmpty : reinterpret_cast<const char*>(password.data());
    const std::uint8_t* saltData =
        salt.empty() ? reinterpret_cast<const std::uint8_t*>(kEmpty) : salt.data();
    if (PKCS5_PBKDF2_HMAC(pass, static_cast<int>(password.size()), saltData,
                          static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                          static_cast<int>(length), out.mutableBytes().data()) != 1) {
        return std::unexpected(keyCryptoLibraryFailure("PBKDF2"));
    }
    return out;
}

}  // namespace corvanta::desktop
