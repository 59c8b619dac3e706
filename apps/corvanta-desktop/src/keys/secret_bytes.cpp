/*
 * Holds key bytes in a vector and overwrites them before they are let go: the destructor and both
 * assignments go through clear(), which uses the same wipe that callers apply to their own
 * buffers. Printing writes a fixed placeholder and never reads the contents.
 */
#include "keys/secret_bytes.hpp"

#include <openssl/crypto.h>

#include <ostream>
#include <utility>

namespace corvanta::desktop {

namespace {
constexpr const char* kSecretBytesRedacted = "<redacted>";
}

SecretBytes::SecretBytes(std::size_t size) : bytes_(size, 0) {}

SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes)
    : bytes_(bytes.begin(), bytes.end()) {}

SecretBytes SecretBytes::fromByteArray(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    return SecretBytes(std::span<const std::uint8_t>(data, static_cast<std::size_t>(bytes.size())));
}

SecretBytes::~SecretBytes() {
    clear();
}

SecretBytes::SecretBytes(const SecretBytes& other) : bytes_(other.bytes_) {}

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
    if (this != &other) {
        // The old bytes are wiped first, since vector assignment may free or reuse the buffer
        // without zeroing it.
        clear();
        bytes_ = other.bytes_;
    }
    return *this;
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {
    // Leaves the source with size 0, so it can be tested with empty() or assigned again.
    other.bytes_.clear();
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        clear();
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

QByteArray SecretBytes::toByteArray() const {
    return QByteArray(reinterpret_cast<const char*>(bytes_.data()),
                      static_cast<qsizetype>(bytes_.size()));
}

void SecretBytes::clear() noexcept {
    // Must precede the vector's clear(), after which the span would be empty and nothing would be
    // overwritten.
    wipe(std::span<std::uint8_t>(bytes_));
    bytes_.clear();
}

bool operator==(const SecretBytes& a, const SecretBytes& b) noexcept {
    // CRYPTO_memcmp takes one length for both sides, so the sizes must match first; two empty
    // values are equal without a call.
    return a.bytes_.size() == b.bytes_.size() &&
           (a.bytes_.empty() ||
            CRYPTO_memcmp(a.bytes_.data(), b.bytes_.data(), a.bytes_.size()) == 0);
}

void wipe(QByteArray& bytes) noexcept {
    if (!bytes.isEmpty() && !bytes.isDetached()) {
        // A shared buffer belongs to other copies too: only this reference is dropped.
        bytes = QByteArray();
        return;
    }
    if (!bytes.isEmpty()) {
        // Used instead of memset, which a compiler may remove when the buffer isn't read again.
        OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
    bytes.clear();
}

void wipe(std::span<std::uint8_t> bytes) noexcept {
    if (!bytes.empty()) {
        OPENSSL_cleanse(bytes.data(), bytes.size());
    }
}

QDebug operator<<(QDebug debug, const SecretBytes&) {
    // Restores the caller's quoting once the placeholder is written.
    QDebugStateSaver saver(debug);
    debug.noquote() << kSecretBytesRedacted;
    return debug;
}

std::ostream& operator<<(std::ostream& out, const SecretBytes&) {
    return out << kSecretBytesRedacted;
}

}  // namespace corvanta::desktop
