/*
 * Keeps each user's secrets under names made of an item's base name and the user's id, in
 * whichever store the environment selects. Every operation asks for the store and the user afresh,
 * so a sign-in or a change of environment takes effect on the next call. Loading tries the user's
 * own item first and then an item stored without a user, which is copied and marked with its new
 * owner. The copy has to come before the marker, or a failed copy would leave the item claimed by
 * a user who never received it.
 */
#include "keys/master_key_store.hpp"

#include "keys/keys_log.hpp"

#include <QStringDecoder>

namespace corvanta::desktop {

MasterKeyStore::~MasterKeyStore() = default;

// The views point at string literals, so they stay valid for the whole run. A value outside the
// enum also ends at the last return.
QStringView keyStoreItemBaseName(KeyStoreItem item) noexcept {
    switch (item) {
        case KeyStoreItem::masterKey:
            return u"com.corvanta.masterKey";
        case KeyStoreItem::salt:
            return u"com.corvanta.salt";
        case KeyStoreItem::legacyKeyOwner:
            break;
    }
    return u"com.corvanta.legacyKeyOwner";
}

// This name does not pass through a store's itemName(), so the marker is called the same in the
// keyring and among files.
QString legacyOwnerMarkerName(KeyStoreItem item) {
    return keyStoreItemBaseName(KeyStoreItem::legacyKeyOwner).toString() + QLatin1Char('.') +
           keyStoreItemBaseName(item).toString();
}

// The comparison is exact: "localhost" in lower case selects the keyring.
bool keyStoreUsesFiles(const QString& environmentName, bool developmentBuild) noexcept {
    return developmentBuild && environmentName == QLatin1String("Localhost");
}

bool keyStoreDevelopmentBuild() noexcept {
#ifdef CORVANTA_DESKTOP_DEVELOPMENT
    return true;
#else
    return false;
#endif
}

namespace {
// One fixed spelling matters because the suffix is part of item names and is also compared with
// the marker's text.
QString masterKeyStoreSuffix(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toLower();
}
}  // namespace

KeyDerivationService::KeyDerivationService(Dependencies dependencies)
    : deps_(std::move(dependencies)) {}

// The pointer is borrowed from `deps_`. Without a name callback the environment is empty and the
// keyring is used, as it is when files are selected but no file store was given. The result is
// null if the keyring is missing too, so callers test it.
SecretStore* KeyDerivationService::backEnd() const {
    const QString environment = deps_.environmentName ? deps_.environmentName() : QString();
    if (keyStoreUsesFiles(environment, deps_.developmentBuild) && deps_.files) {
        return deps_.files.get();
    }
    return deps_.keyring.get();
}

// An empty suffix means signed out, and itemName() then yields the legacy name.
QString KeyDerivationService::userSuffix() const {
    const std::optional<QUuid> id = deps_.signedInUserId ? deps_.signedInUserId() : std::nullopt;
    return id ? masterKeyStoreSuffix(*id) : QString();
}

KeyStoreResult<std::optional<SecretBytes>> KeyDerivationService::loadMasterKey() {
    auto bytes = load(KeyStoreItem::masterKey);
    if (!bytes || !*bytes) {
        return bytes;
    }
    if ((*bytes)->size() != kMasterKeySize) {
        // Such a key would seal data that no other device of the account can open.
        qCWarning(lcKeys).noquote() << QStringLiteral(
                                           "[KeyStore] Stored master key has %1 bytes, not 32; "
                                           "treating it as absent")
                                           .arg((*bytes)->size());
        return std::optional<SecretBytes>();
    }
    return bytes;
}

KeyStoreResult<void> KeyDerivationService::storeMasterKey(const SecretBytes& key) {
    return store(key, KeyStoreItem::masterKey);
}

KeyStoreResult<void> KeyDerivationService::store(const SecretBytes& bytes, KeyStoreItem item) {
    SecretStore* secrets = backEnd();
    if (secrets == nullptr) {
        return std::unexpected(KeyDerivationError::storage(QStringLiteral("no key store")));
    }
    return secrets->write(secrets->itemName(keyStoreItemBaseName(item), userSuffix()), bytes);
}

KeyStoreResult<std::optional<SecretBytes>> KeyDerivationService::load(KeyStoreItem item) {
    SecretStore* secrets = backEnd();
    if (secrets == nullptr) {
        return std::unexpected(KeyDerivationError::storage(QStringLiteral("no key store")));
    }
    const QStringView base = keyStoreItemBaseName(item);
    const QString name = secrets->itemName(base, userSuffix());
    auto own = secrets->read(name);
    // A failed read ends here as well: going on could overwrite an own item that exists but could
    // not be read just now.
    if (!own || *own) {
        return own;
    }

    // The user is read again: a sign-out in between must not take over the legacy item.
    const QString suffix = userSuffix();
    const QString legacyName = secrets->itemName(base, QString());
    // Equal names mean that nobody was signed in at the first read, so the legacy item has already
    // been tried.
    if (suffix.isEmpty() || name == legacyName) {
        return std::optional<SecretBytes>();
    }
    auto legacy = secrets->read(legacyName);
    if (!legacy) {
        return legacy;
    }
    // An empty legacy item is not worth claiming, so it is neither copied nor marked.
    if (!*legacy || (*legacy)->empty()) {
        return std::optional<SecretBytes>();
    }

    // An unreadable marker counts as none; so does one that is not UTF-8.
    const QString markerName = legacyOwnerMarkerName(item);
    if (auto marker = secrets->read(markerName); marker && *marker) {
        const QByteArray raw = (*marker)->toByteArray();
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // Decoding happens on conversion to QString, so hasError() is meaningful only after this
        // line.
        const QString owner = decoder.decode(raw);
        if (!decoder.hasError() && owner != suffix) {
            return std::optional<SecretBytes>();
        }
    }

    // Built from the suffix read second, so that the copy and the marker name the same user.
    const QString ownName = secrets->itemName(base, suffix);
    if (auto copied = secrets->write(ownName, **legacy); !copied) {
        return std::unexpected(copied.error());
    }
    const QByteArray ownerText = suffix.toUtf8();
    // A failed marker is only logged, because the user's copy is already stored and the next load
    // finds it first.
    if (auto marked = secrets->write(markerName, SecretBytes::fromByteArray(ownerText)); !marked) {
        qCWarning(lcKeys).noquote() << QStringLiteral(
            "[KeyStore] Legacy key taken over; its owner marker could not be written");
    }
    return legacy;
}

void KeyDerivationService::removeKeys(const QUuid& userId) {
    const QString suffix = masterKeyStoreSuffix(userId);
    if (SecretStore* secrets = backEnd()) {
        for (const KeyStoreItem item : {KeyStoreItem::masterKey, KeyStoreItem::salt}) {
            secrets->remove(secrets->itemName(keyStoreItemBaseName(item), suffix));
        }
    }
    // Runs even when there was no store or nothing to delete, so the keys in memory go in every
    // case.
    if (deps_.clearEncryptionKeys) {
        deps_.clearEncryptionKeys();
    }
}

}  // namespace corvanta::desktop
