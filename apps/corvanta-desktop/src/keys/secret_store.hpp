#pragma once

// Where the device keeps the account's secrets: `SecretStore` names, reads, replaces and removes
// one item by name. `KeyringSecretStore` is the user's keyring over the Secret Service (the only
// store of a release build; there is no plaintext fallback); `FileSecretStore` keeps files in a
// private folder and serves development builds only. Every operation blocks its caller: call it
// off the GUI thread.

#include "base/error.hpp"
#include "keys/secret_bytes.hpp"

#include <QString>
#include <QStringView>
#include <expected>
#include <memory>
#include <optional>

namespace corvanta::desktop {

enum class KeyDerivationErrorKind { storageError };
// "Key storage error: " + message.
[[nodiscard]] corvanta_base::error::Format error_format(KeyDerivationErrorKind kind) noexcept;
struct KeyDerivationError : corvanta_base::error::Error<KeyDerivationErrorKind> {
    [[nodiscard]] static KeyDerivationError storage(QString message);
};

template <class T>
using KeyStoreResult = std::expected<T, KeyDerivationError>;

class SecretStore {
  public:
    virtual ~SecretStore();

    // The item name of `baseName` for a user suffix (lower-case UUID text); an empty suffix
    // gives the name without a user part.
    [[nodiscard]] virtual QString itemName(QStringView baseName,
                                           const QString& userSuffix) const = 0;
    // The item's bytes, or none when there is no such item.
    [[nodiscard]] virtual KeyStoreResult<std::optional<SecretBytes>> read(const QString& name) = 0;
    // Creates or replaces the item in one step: a failed write leaves the old value.
    [[nodiscard]] virtual KeyStoreResult<void> write(const QString& name,
                                                     const SecretBytes& bytes) = 0;
    // Removes the item; a missing item or a failure is ignored.
    virtual void remove(const QString& name) = 0;
};

// The Secret Service through QtKeychain, the insecure fallback off. One item per name, its
// service and key both the name. The keyring is driven from a thread of its own; a call from the
// GUI thread is refused.
class KeyringSecretStore final : public SecretStore {
  public:
    KeyringSecretStore();
    ~KeyringSecretStore() override;
    KeyringSecretStore(const KeyringSecretStore&) = delete;
    KeyringSecretStore& operator=(const KeyringSecretStore&) = delete;

    [[nodiscard]] QString itemName(QStringView baseName, const QString& userSuffix) const override;
    [[nodiscard]] KeyStoreResult<std::optional<SecretBytes>> read(const QString& name) override;
    [[nodiscard]] KeyStoreResult<void> write(const QString& name,
                                             const SecretBytes& bytes) override;
    void remove(const QString& name) override;
};

// Files "devkey-<suffix>-<base>.bin" in `directory` (kept 0700), each 0600 from creation and
// replaced by a rename; a file larger than 64 KiB is refused as unreadable.
class FileSecretStore final : public SecretStore {
  public:
    explicit FileSecretStore(QString directory);

    [[nodiscard]] QString itemName(QStringView baseName, const QString& userSuffix) const override;
    [[nodiscard]] KeyStoreResult<std::optional<SecretBytes>> read(const QString& name) override;
    [[nodiscard]] KeyStoreResult<void> write(const QString& name,
                                             const SecretBytes& bytes) override;
    void remove(const QString& name) override;

    [[nodiscard]] const QString& directory() const noexcept { return directory_; }

  private:
    QString directory_;
};

}  // namespace corvanta::desktop
