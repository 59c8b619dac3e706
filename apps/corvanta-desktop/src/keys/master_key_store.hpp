#pragma once

// The device's copy of the account master key, one per signed-in user, in the `SecretStore` the
// configured environment selects. Items stored without a user part (legacy items) are handed
// over to the first signed-in user who reads them; an owner marker then keeps every other user
// of the device from taking them. Every operation blocks: call it off the GUI thread.

#include "keys/secret_store.hpp"

#include <QString>
#include <QStringView>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta::desktop {

enum class KeyStoreItem { masterKey, salt, legacyKeyOwner };

// "com.corvanta.masterKey", "com.corvanta.salt", "com.corvanta.legacyKeyOwner".
[[nodiscard]] QStringView keyStoreItemBaseName(KeyStoreItem item) noexcept;
// The owner marker of an item's legacy copy: "com.corvanta.legacyKeyOwner." + the base name.
[[nodiscard]] QString legacyOwnerMarkerName(KeyStoreItem item);

inline constexpr std::size_t kMasterKeySize = 32;

// How the encryption bootstrap reads and writes the master key.
class MasterKeyStore {
  public:
    virtual ~MasterKeyStore();
    // The stored key, or none. A stored value that is not 32 bytes is no key: none (logged).
    [[nodiscard]] virtual KeyStoreResult<std::optional<SecretBytes>> loadMasterKey() = 0;
    [[nodiscard]] virtual KeyStoreResult<void> storeMasterKey(const SecretBytes& key) = 0;
};

// Chooses the back end: the "Localhost" environment uses files, but only in a development build;
// every other environment, and "Localhost" in any other build, uses the keyring.
[[nodiscard]] bool keyStoreUsesFiles(const QString& environmentName,
                                     bool developmentBuild) noexcept;

// Whether this build is a development build (CORVANTA_DESKTOP_DEVELOPMENT).
[[nodiscard]] bool keyStoreDevelopmentBuild() noexcept;

class KeyDerivationService final : public MasterKeyStore {
  public:
    struct Dependencies {
        // The configured environment's name, read at the start of every operation.
        std::function<QString()> environmentName;
        // The signed-in user, read under the credentials lock and copied; none when signed out.
        std::function<std::optional<QUuid>()> signedInUserId;
        // Empties the encryption service's keys in memory (after `removeKeys`).
        std::function<void()> clearEncryptionKeys;
        std::shared_ptr<SecretStore> keyring;
        // Only consulted when `keyStoreUsesFiles` says so; may be empty in a release build.
        std::shared_ptr<SecretStore> files;
        bool developmentBuild = keyStoreDevelopmentBuild();
    };

    explicit KeyDerivationService(Dependencies dependencies);

    const std::int64_t pbkdf2Iterations = 310'000;
    const std::int64_t keyLength = 32;

    [[nodiscard]] KeyStoreResult<std::optional<SecretBytes>> loadMasterKey() override;
    [[nodiscard]] KeyStoreResult<void> storeMasterKey(const SecretBytes& key) override;

    // The signed-in user's item, taking over the legacy item where its marker allows.
    [[nodiscard]] KeyStoreResult<std::optional<SecretBytes>> load(KeyStoreItem item);
    // Writes (replaces) the signed-in user's item, or the legacy item when signed out.
    [[nodiscard]] KeyStoreResult<void> store(const SecretBytes& bytes, KeyStoreItem item);
    // Deletes `userId`'s master key and salt and clears the encryption service's keys; never
    // fails. Legacy items and markers stay.
    void removeKeys(const QUuid& userId);

  private:
    [[nodiscard]] SecretStore* backEnd() const;
    [[nodiscard]] QString userSuffix() const;

    Dependencies deps_;
};

}  // namespace corvanta::desktop
