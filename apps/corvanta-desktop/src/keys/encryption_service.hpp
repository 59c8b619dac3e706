#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <expected>
#include <map>
#include <mutex>
#include <optional>

#include "base/error.hpp"
#include "keys/secret_bytes.hpp"

namespace corvanta::desktop {

// What a key derived from the account master key is for; the raw value is the derivation's
// info text, so it must never change.
enum class KeyPurpose { database, sync, oauth, backup };
QString keyPurposeRawValue(KeyPurpose purpose);

enum class EncryptionErrorKind { encryptionFailed, decryptionFailed, notInitialized };
[[nodiscard]] corvanta_base::error::Format error_format(EncryptionErrorKind kind) noexcept;
// `display()` is the user-facing text; a sealing or opening failure carries the envelope's
// own description as its message.
struct EncryptionError : corvanta_base::error::Error<EncryptionErrorKind> {
    static EncryptionError notInitialized();
};

// The signed-in account's master key in memory and the keys derived from it, one per purpose
// (HKDF-SHA256 without salt, the purpose's raw value as info, 32 bytes), cached under one lock
// until the master key is replaced or cleared. Seals and opens bytes with a purpose key through
// the core's envelope, outside the lock. Any thread may call it.
class EncryptionService {
  public:
    EncryptionService() = default;
    EncryptionService(const EncryptionService&) = delete;
    EncryptionService& operator=(const EncryptionService&) = delete;

    // The process's one service, made on first use.
    static EncryptionService& shared();

    [[nodiscard]] bool isInitialized() const;
    // Installs the master key, drops every derived key and derives the sync and database keys
    // ahead (their failures are dropped).
    void setMasterKey(const SecretBytes& key);
    [[nodiscard]] std::expected<SecretBytes, EncryptionError> deriveKey(KeyPurpose purpose);
    [[nodiscard]] std::expected<QByteArray, EncryptionError> encrypt(const QByteArray& data,
                                                                     KeyPurpose purpose);
    [[nodiscard]] std::expected<QByteArray, EncryptionError> decrypt(const QByteArray& data,
                                                                     KeyPurpose purpose);
    // Wipes the master key and every derived key (at sign-out and at the account's removal).
    void clearKeys();

    // The purposes whose keys are cached, in enumeration order.
    [[nodiscard]] QList<KeyPurpose> cachedPurposes() const;

  private:
    // Guards both members; never held while calling another service or the envelope.
    mutable std::mutex keyLock_;
    std::optional<SecretBytes> masterKey_;
    std::map<KeyPurpose, SecretBytes> derivedKeys_;
};

}  // namespace corvanta::desktop
