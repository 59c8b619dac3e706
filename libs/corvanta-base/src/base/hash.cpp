/*
 * Computes SHA-256, SHA-1 and HMAC-SHA256 through OpenSSL and converts bytes to and from hex. The
 * string_view overloads reinterpret their text as bytes and forward to the span overloads, so both
 * give the same result. One-shot digests share the digest template, while Sha256Hasher keeps an
 * OpenSSL context that is ready for input between calls. OpenSSL failures end in fatal, so callers
 * get no error value from digests; bad hex is reported through HexError.
 */
#include "base/hash.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace corvanta_base::hash {

namespace {

[[noreturn]] void fatal(const char* what) {
    // Only reachable when OpenSSL cannot allocate or lost its default provider: a digest we
    // cannot compute must never be replaced by a wrong one.
    std::fprintf(stderr, "corvanta_core: fatal OpenSSL failure in %s\n", what);
    std::abort();
}

// The span borrows the text, so it is valid only as long as the viewed characters are.
std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, std::span<const std::uint8_t> data,
                                   const char* what) {
    // N has to match the digest length of md: a different length reported by OpenSSL ends in fatal
    // instead of a partly filled array.
    std::array<std::uint8_t, N> out{};
    unsigned int len = 0;
    if (md == nullptr || EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr) != 1 ||
        len != N) {
        fatal(what);
    }
    return out;
}

constexpr char kHexDigits[] = "0123456789abcdef";

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

// ---- Hex ----------------------------------------------------------------------------------

std::string hex_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // The high half comes first: 0xab gives index 10, then 11, and so "ab".
        out.push_back(kHexDigits[b >> 4]);
        out.push_back(kHexDigits[b & 0x0f]);
    }
    return out;
}

std::string hex_encode(std::string_view bytes) {
    return hex_encode(as_bytes(bytes));
}

std::expected<std::vector<std::uint8_t>, HexError> hex_decode(std::string_view text) {
    // Tested before the digits are looked at, so "0g1" reports OddLength. It also keeps text[i +
    // 1] in range below.
    if (text.size() % 2 != 0) {
        return std::unexpected(
            HexError{HexError::Kind::OddLength,
                     "invalid hex: odd number of digits (" + std::to_string(text.size()) + ")"});
    }
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = hex_value(text[i]);
        int lo = hex_value(text[i + 1]);
        if (hi < 0 || lo < 0) {
            // The first bad digit of the pair is reported: for "0g", hi is 0 and lo is -1, so the
            // offset is 1.
            std::size_t at = hi < 0 ? i : i + 1;
            return std::unexpected(
                HexError{HexError::Kind::InvalidCharacter,
                         "invalid hex: invalid character at offset " + std::to_string(at)});
        }
        // For "aB", hi is 10 and lo is 11, and 10 << 4 | 11 is 171, or 0xab.
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

// ---- Digests ------------------------------------------------------------------------------

Sha256Digest sha256(std::span<const std::uint8_t> data) {
    return digest<32>(EVP_sha256(), data, "sha256");
}
Sha256Digest sha256(std::string_view data) {
    return sha256(as_bytes(data));
}
std::string sha256_hex(std::span<const std::uint8_t> data) {
    return hex_encode(sha256(data));
}
std::string sha256_hex(std::string_view data) {
    return hex_encode(sha256(data));
}

Sha1Digest sha1(std::span<const std::uint8_t> data) {
    return digest<20>(EVP_sha1(), data, "sha1");
}
Sha1Digest sha1(std::string_view data) {
    return sha1(as_bytes(data));
}
std::string sha1_hex(std::span<const std::uint8_t> data) {
    return hex_encode(sha1(data));
}
std::string sha1_hex(std::string_view data) {
    return hex_encode(sha1(data));
}

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    Sha256Digest out{};
    std::size_t len = 0;
    // EVP_Q_mac wants a non-null key pointer even for an empty key.
    static constexpr std::uint8_t kEmpty = 0;
    const std::uint8_t* key_ptr = key.empty() ? &kEmpty : key.data();
    // A null result or a length other than 32 is treated as failure; out.size() tells OpenSSL how
    // much room there is.
    if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key_ptr, key.size(), data.data(),
                  data.size(), out.data(), out.size(), &len) == nullptr ||
        len != out.size()) {
        fatal("hmac_sha256");
    }
    return out;
}

Sha256Digest hmac_sha256(std::string_view key, std::string_view data) {
    return hmac_sha256(as_bytes(key), as_bytes(data));
}

// ---- Sha256Hasher -------------------------------------------------------------------------

struct Sha256Hasher::Impl {
    EVP_MD_CTX* ctx = nullptr;

    // fatal does not return, so a constructed Impl has a context with a digest already started.
    Impl() : ctx(EVP_MD_CTX_new()) {
        if (ctx == nullptr) {
            fatal("Sha256Hasher");
        }
        reset();
    }
    ~Impl() { EVP_MD_CTX_free(ctx); }
    // The context is freed in the destructor, so a copy would free it twice.
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void reset() {
        // Fetched once: EVP_sha256() makes OpenSSL look the implementation up on every
        // initialisation, which costs a hasher of a short text more than its hashing.
        static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        // md is shared by all hashers and stays for the life of the process.
        if (md == nullptr || EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
            fatal("Sha256Hasher");
        }
    }
};

Sha256Hasher::Sha256Hasher() : impl_(std::make_unique<Impl>()) {}
// Defaulted here rather than in the header because unique_ptr needs the complete Impl to delete
// it.
Sha256Hasher::~Sha256Hasher() = default;
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;

Sha256Hasher& Sha256Hasher::update(std::span<const std::uint8_t> data) {
    if (!impl_) {  // moved from: start afresh rather than dereference null
        impl_ = std::make_unique<Impl>();
    }
    // An empty piece does not change the digest, and its data pointer may be null, so OpenSSL is
    // not called.
    if (!data.empty() && EVP_DigestUpdate(impl_->ctx, data.data(), data.size()) != 1) {
        fatal("Sha256Hasher::update");
    }
    return *this;
}

Sha256Hasher& Sha256Hasher::update(std::string_view data) {
    return update(as_bytes(data));
}

Sha256Digest Sha256Hasher::finish() {
    // A moved-from hasher gets a new context and returns the digest of empty input.
    if (!impl_) {
        impl_ = std::make_unique<Impl>();
    }
    Sha256Digest out{};
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(impl_->ctx, out.data(), &len) != 1 || len != out.size()) {
        fatal("Sha256Hasher::finish");
    }
    // A finalised context must be initialised again before it can take more input.
    impl_->reset();
    return out;
}

std::string Sha256Hasher::finish_hex() {
    return hex_encode(finish());
}

}  // namespace corvanta_base::hash
