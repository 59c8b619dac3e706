#pragma once

// The account master key as it moves between the application's services, and the process's one
// in-memory holder of it for the key transfer between devices. Never written to disk here.

#include <QString>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <span>

#include "base/error.hpp"
#include "keys/secret_bytes.hpp"

namespace corvanta::desktop {

enum class SyncKeyErrorKind {
    networkError,
    serverError,
    invalidKeyLength,
    keyNotFound,
    encryptionFailed,
    decryptionFailed,
    wrongPassword,
};
[[nodiscard]] corvanta_base::error::Format error_format(SyncKeyErrorKind kind) noexcept;

struct SyncKeyError : corvanta_base::error::Error<SyncKeyErrorKind> {
    [[nodiscard]] QString description() const { return QString::fromStdString(display()); }
    // `cause` is the underlying error's description.
    [[nodiscard]] static SyncKeyError networkError(const QString& cause);
    [[nodiscard]] static SyncKeyError serverError(const QString& text);
    [[nodiscard]] static SyncKeyError of(SyncKeyErrorKind kind);
};

class SyncMasterKey {
  public:
    static constexpr std::size_t kLength = 32;
    // Exactly 32 bytes; any other length is `invalidKeyLength`.
    [[nodiscard]] static std::expected<SyncMasterKey, SyncKeyError> fromRawKey(
        std::span<const std::uint8_t> bytes);

    [[nodiscard]] const SecretBytes& rawKey() const { return key_; }
    friend bool operator==(const SyncMasterKey& a, const SyncMasterKey& b);

  private:
    explicit SyncMasterKey(SecretBytes key) : key_(std::move(key)) {}
    SecretBytes key_;
};

class SyncKeyManager {
  public:
    static SyncKeyManager& shared();

    [[nodiscard]] std::optional<SyncMasterKey> cachedKey() const;
    // Replaces any key held.
    void store(SyncMasterKey key);
    void clear();

  private:
    mutable std::mutex cachedKeyLock_;
    std::optional<SyncMasterKey> cachedKey_;
};

}  // namespace corvanta::desktop
