/*
 * Holds the master key in memory and seals or opens data with keys derived from it, one per
 * purpose. `encrypt` and `decrypt` both go through `deriveKey`, which answers from a cache or
 * derives with HKDF and remembers the result. One lock guards the master key and the cache
 * together, so they change as a pair. `setMasterKey` has to come first; before it, or after
 * `clearKeys`, requests fail with `notInitialized`.
 */
#include "keys/encryption_service.hpp"

#include <cstdint>
#include <span>
#include <vector>

#include "corvanta/envelope.hpp"
#include "keys/key_crypto.hpp"

namespace corvanta::desktop {
namespace {

constexpr std::size_t kPurposeKeySize = 32;

// A view, not a copy: the byte array must outlive its use and stay unmodified meanwhile.
std::span<const std::uint8_t> purposeDataSpan(const QByteArray& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.constData()),
            static_cast<std::size_t>(data.size())};
}

QByteArray purposeDataBytes(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

EncryptionError purposeSealingError(EncryptionErrorKind kind,
                                    const corvanta_core::CoreEnvelopeError& e) {
    EncryptionError error;
    error.kind = kind;
    error.message = e.display();
    return error;
}

}  // namespace

// These names are input to the key derivation. Changing one yields a different key, and data
// sealed under the old name would no longer open.
QString keyPurposeRawValue(KeyPurpose purpose) {
    switch (purpose) {
        case KeyPurpose::database:
            return QStringLiteral("database");
        case KeyPurpose::sync:
            return QStringLiteral("sync");
        case KeyPurpose::oauth:
            return QStringLiteral("oauth");
        case KeyPurpose::backup:
            break;
    }
    return QStringLiteral("backup");
}

corvanta_base::error::Format error_format(EncryptionErrorKind kind) noexcept {
    switch (kind) {
        case EncryptionErrorKind::encryptionFailed:
            return corvanta_base::error::prefixed("Encryption failed: ");
        case EncryptionErrorKind::decryptionFailed:
            return corvanta_base::error::prefixed("Decryption failed: ");
        // Its message is a complete sentence for the user, so it takes no prefix.
        case EncryptionErrorKind::notInitialized:
            break;
    }
    return corvanta_base::error::kPlain;
}

EncryptionError EncryptionError::notInitialized() {
    EncryptionError error;
    error.kind = EncryptionErrorKind::notInitialized;
    error.message = "Encryption service not initialized. Please log in.";
    return error;
}

EncryptionService& EncryptionService::shared() {
    // Never destroyed: other threads may still ask for keys during static destruction.
    static EncryptionService* service = new EncryptionService();
    return *service;
}

bool EncryptionService::isInitialized() const {
    const std::lock_guard lock(keyLock_);
    return masterKey_.has_value();
}

// Replaces the key and drops the old derived keys under one hold of the lock, so no thread can
// pair the new master key with a stale cache. The inner block ends before the derivations because
// `deriveKey` takes the lock itself. Their results are ignored: a failure is not cached, so the
// next request tries again.
void EncryptionService::setMasterKey(const SecretBytes& key) {
    {
        const std::lock_guard lock(keyLock_);
        masterKey_ = key;
        derivedKeys_.clear();
    }
    (void)deriveKey(KeyPurpose::sync);
    (void)deriveKey(KeyPurpose::database);
}

std::expected<SecretBytes, EncryptionError> EncryptionService::deriveKey(KeyPurpose purpose) {
    // One hold of the lock from the look-up to the insert: two threads asking for the same
    // purpose derive it once.
    const std::lock_guard lock(keyLock_);
    if (const auto cached = derivedKeys_.find(purpose); cached != derivedKeys_.end()) {
        return cached->second;
    }
    if (!masterKey_) {
        return std::unexpected(EncryptionError::notInitialized());
    }
    // For `sync` the input is the four bytes of that word, and the result is a 32-byte key
    // differing from the one for `database`. The array is a named local so that the span passed
    // below stays valid.
    const QByteArray info = keyPurposeRawValue(purpose).toUtf8();
    auto derived = hkdfSha256(masterKey_->bytes(), purposeDataSpan(info), kPurposeKeySize);
    if (!derived) {
        EncryptionError error;
        error.kind = EncryptionErrorKind::encryptionFailed;
        error.message = derived.error().display();
        return std::unexpected(std::move(error));
    }
    derivedKeys_.insert_or_assign(purpose, *derived);
    return std::move(*derived);
}

std::expected<QByteArray, EncryptionError> EncryptionService::encrypt(const QByteArray& data,
                                                                      KeyPurpose purpose) {
    // The lock is released once the key is returned, so sealing large data does not hold up other
    // threads.
    auto key = deriveKey(purpose);
    if (!key) {
        return std::unexpected(std::move(key.error()));
    }
    auto sealed = corvanta_core::encrypt_envelope(key->bytes(), purposeDataSpan(data));
    if (!sealed) {
        return std::unexpected(
            purposeSealingError(EncryptionErrorKind::encryptionFailed, sealed.error()));
    }
    return purposeDataBytes(*sealed);
}

std::expected<QByteArray, EncryptionError> EncryptionService::decrypt(const QByteArray& data,
                                                                      KeyPurpose purpose) {
    auto key = deriveKey(purpose);
    if (!key) {
        return std::unexpected(std::move(key.error()));
    }
    auto opened = corvanta_core::decrypt_envelope(key->bytes(), purposeDataSpan(data));
    if (!opened) {
        return std::unexpected(
            purposeSealingError(EncryptionErrorKind::decryptionFailed, opened.error()));
    }
    QByteArray plaintext = purposeDataBytes(*opened);
    // Wiped after the copy above has been made. The returned array still holds the plaintext, and
    // from here it is the caller's to look after.
    wipe(std::span<std::uint8_t>(opened->data(), opened->size()));
    return plaintext;
}

// Key bytes are cleared before their holders are dropped. The cache has to go along with the
// master key, because `deriveKey` looks there first and would otherwise keep handing out keys.
void EncryptionService::clearKeys() {
    const std::lock_guard lock(keyLock_);
    if (masterKey_) {
        masterKey_->clear();
    }
    masterKey_.reset();
    for (auto& [purpose, key] : derivedKeys_) {
        key.clear();
    }
    derivedKeys_.clear();
}

// A snapshot of purposes without their keys. After a `setMasterKey` whose derivations succeeded it
// holds `sync` and `database`; others join on first use.
QList<KeyPurpose> EncryptionService::cachedPurposes() const {
    const std::lock_guard lock(keyLock_);
    QList<KeyPurpose> out;
    for (const auto& [purpose, key] : derivedKeys_) {
        out.append(purpose);
    }
    return out;
}

}  // namespace corvanta::desktop
