#include "account/sync_key_manager.hpp"

#include <openssl/crypto.h>

namespace corvanta::desktop {

corvanta_base::error::Format error_format(SyncKeyErrorKind kind) noexcept {
    switch (kind) {
        case SyncKeyErrorKind::networkError:
            return corvanta_base::error::with_cause("Network error: ");
        case SyncKeyErrorKind::serverError:
            return corvanta_base::error::prefixed("Server error: ");
        case SyncKeyErrorKind::invalidKeyLength:
        case SyncKeyErrorKind::keyNotFound:
        case SyncKeyErrorKind::encryptionFailed:
        case SyncKeyErrorKind::decryptionFailed:
        case SyncKeyErrorKind::wrongPassword:
            break;
    }
    return corvanta_base::error::kPlain;
}

SyncKeyError SyncKeyError::networkError(const QString& cause) {
    SyncKeyError e;
    e.kind = SyncKeyErrorKind::networkError;
    e.cause = cause.toStdString();
    return e;
}

SyncKeyError SyncKeyError::serverError(const QString& text) {
    SyncKeyError e;
    e.kind = SyncKeyErrorKind::serverError;
    e.message = text.toStdString();
    return e;
}

SyncKeyError SyncKeyError::of(SyncKeyErrorKind kind) {
    SyncKeyError e;
    e.kind = kind;
    switch (kind) {
        case SyncKeyErrorKind::invalidKeyLength:
            e.message = "Invalid key length";
            break;
        case SyncKeyErrorKind::keyNotFound:
            e.message = "Encryption key not found - is this a new account?";
            break;
        case SyncKeyErrorKind::encryptionFailed:
            e.message = "Encryption failed";
            break;
        case SyncKeyErrorKind::decryptionFailed:
            e.message = "Decryption failed";
            break;
        case SyncKeyErrorKind::wrongPassword:
            e.message = "Wrong password - could not decrypt data";
            break;
        case SyncKeyErrorKind::networkError:
        case SyncKeyErrorKind::serverError:
            break;
    }
    return e;
}

std::expected<SyncMasterKey, SyncKeyError> SyncMasterKey::fromRawKey(
    std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kLength) {
        return std::unexpected(SyncKeyError::of(SyncKeyErrorKind::invalidKeyLength));
    }
    return SyncMasterKey(SecretBytes(bytes));
}

bool operator==(const SyncMasterKey& a, const SyncMasterKey& b) {
    const auto x = a.key_.bytes();
    const auto y = b.key_.bytes();
    return x.size() == y.size() && CRYPTO_memcmp(x.data(), y.data(), x.size()) == 0;
}

SyncKeyManager& SyncKeyManager::shared() {
    static SyncKeyManager instance;
    return instance;
}

std::optional<SyncMasterKey> SyncKeyManager::cachedKey() const {
    const std::lock_guard lock(cachedKeyLock_);
    return cachedKey_;
}

void SyncKeyManager::store(SyncMasterKey key) {
    const std::lock_guard lock(cachedKeyLock_);
    cachedKey_ = std::move(key);
}

void SyncKeyManager::clear() {
    const std::lock_guard lock(cachedKeyLock_);
    cachedKey_.reset();
}

}  // namespace corvanta::desktop
