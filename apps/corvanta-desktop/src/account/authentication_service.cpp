/*
 * Holds the signed-in account's credentials twice: in the secret store, so they last between runs,
 * and in a memory copy that the getters read under credentialsMutex_. Changes go through a
 * Mutation, which takes mutationMutex_ and updates the store and then, for the plain setters, the
 * copy. Items that could not be removed are listed in the settings file; the next start tries them
 * again before loading and skips those that still remain. Device registration first saves a
 * pending token and identifier, and a commit then turns the token into the live credential.
 */
#include "account/authentication_service.hpp"

#include <QLoggingCategory>
#include <QSettings>
#include <QStringDecoder>
#include <array>
#include <utility>

#include "base/random.hpp"
#include "keys/secret_bytes.hpp"
#include "keys/secret_store.hpp"

namespace corvanta::desktop {

namespace {

Q_LOGGING_CATEGORY(lcCredentialsApp, "app")

constexpr QStringView kUserTokenKey = u"userToken";
constexpr QStringView kRefreshTokenKey = u"refreshToken";
constexpr QStringView kDeviceTokenKey = u"deviceToken";
constexpr QStringView kUserIdKey = u"userId";
constexpr QStringView kDeviceIdKey = u"deviceId";
constexpr QStringView kDeviceIdentifierKey = u"deviceIdentifier";
constexpr QStringView kDeviceFingerprintKey = u"deviceFingerprint";
constexpr QStringView kPendingDeviceTokenKey = u"pendingDeviceToken";
constexpr QStringView kPendingDeviceIdentifierKey = u"pendingDeviceIdentifier";

// In the order clearing removes them.
constexpr std::array<QStringView, 9> kCredentialAccounts = {kUserTokenKey,
                                                            kRefreshTokenKey,
                                                            kDeviceTokenKey,
                                                            kUserIdKey,
                                                            kDeviceIdKey,
                                                            kDeviceIdentifierKey,
                                                            kDeviceFingerprintKey,
                                                            kPendingDeviceTokenKey,
                                                            kPendingDeviceIdentifierKey};

// With no file given, QSettings uses the application's default location, which depends on the
// organization and application names being set.
std::unique_ptr<QSettings> credentialSettings(const QString& file) {
    if (file.isEmpty()) {
        return std::make_unique<QSettings>();
    }
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

// Text that does not parse becomes a null QUuid and is treated like a missing item, and so is a
// stored all-zero id.
std::optional<QUuid> credentialUuid(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    const QUuid id = QUuid::fromString(*text);
    if (id.isNull()) {
        return std::nullopt;
    }
    return id;
}

// The one spelling used for stored ids; commitPendingDeviceRegistration compares the text it reads
// back with this form.
QString credentialUuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toLower();
}

}  // namespace

std::shared_ptr<AuthenticationService> AuthenticationService::create(Options options) {
    // Set before the service is built, because retryPendingClear below may already log.
    if (!options.log) {
        options.log = [](const QString& line) { qCInfo(lcCredentialsApp).noquote() << line; };
    }
    std::shared_ptr<AuthenticationService> service(new AuthenticationService(std::move(options)));
    // Must run before loadCredentials: it fills pendingClear_, which the load consults to leave
    // out items that should have been removed.
    service->retryPendingClear();
    service->loadCredentials();
    return service;
}

AuthenticationService::AuthenticationService(Options options) : options_(std::move(options)) {}

AuthenticationService::~AuthenticationService() = default;

// Returns a copy taken under one lock, so its fields belong together. Calling the single getters
// one after another can straddle a change.
Credentials AuthenticationService::credentials() const {
    const std::lock_guard lock(credentialsMutex_);
    return credentials_;
}

std::optional<QString> AuthenticationService::userToken() const {
    const std::lock_guard lock(credentialsMutex_);
    return credentials_.userToken;
}

std::optional<QString> AuthenticationService::refreshToken() const {
    const std::lock_guard lock(credentialsMutex_);
    return credentials_.refreshToken;
}

std::optional<QString> AuthenticationService::deviceToken() const {
    const std::lock_guard lock(credentialsMutex_);
    return credentials_.deviceToken;
}

std::optional<QUuid> AuthenticationService::userId() const {
    const std::lock_guard lock(credentialsMutex_);
    return credentials_.userId;
}

std::optional<QUuid> AuthenticationService::deviceId() const {
    const std::lock_guard lock(credentialsMutex_);
    return credentials_.deviceId;
}

// Reads the list from the settings file, not from the pendingClear_ member.
QStringList AuthenticationService::pendingClear() const {
    return credentialSettings(options_.settingsFile)
        ->value(kClearPendingKey.toString())
        .toStringList();
}

QString AuthenticationService::itemName(QStringView account) const {
    return options_.store->itemName(kService.toString() + QLatin1Char('.') + account.toString(),
                                    {});
}

// A store error, a missing item and bytes that are not valid UTF-8 all come back as nullopt, so
// callers cannot tell them apart.
std::optional<QString> AuthenticationService::readItem(QStringView account) const {
    auto read = options_.store->read(itemName(account));
    if (!read || !*read) {
        return std::nullopt;
    }
    const QByteArray bytes = (*read)->toByteArray();
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

bool AuthenticationService::saveItem(QStringView account, const QString& value) {
    const bool saved =
        options_.store->write(itemName(account), SecretBytes::fromByteArray(value.toUtf8()))
            .has_value();
    // If the name stayed on the list, the next start would delete the value just saved.
    if (saved && pendingClear_.contains(account.toString())) {
        // The item holds a fresh value now: its old one needs no further removal.
        QStringList rest = pendingClear_;
        rest.removeAll(account.toString());
        setPendingClear(rest);
    }
    return saved;
}

bool AuthenticationService::deleteItem(QStringView account) {
    const QString name = itemName(account);
    options_.store->remove(name);
    // The store does not report a failed removal: the item is gone only when a read says so.
    auto left = options_.store->read(name);
    // A failed read counts as not removed, while an item that was never there counts as removed.
    return left && !*left;
}

void AuthenticationService::setText(QStringView account, const std::optional<QString>& value) {
    // No value means the item is removed, not stored as empty text.
    if (value) {
        (void)saveItem(account, *value);
    } else {
        (void)deleteItem(account);
    }
}

void AuthenticationService::setPendingClear(const QStringList& accounts) {
    pendingClear_ = accounts;
    auto settings = credentialSettings(options_.settingsFile);
    if (accounts.isEmpty()) {
        settings->remove(kClearPendingKey.toString());
    } else {
        settings->setValue(kClearPendingKey.toString(), accounts);
    }
    // Writes the list out now instead of leaving it to a later automatic sync, so that the next
    // start finds it.
    settings->sync();
}

void AuthenticationService::retryPendingClear() {
    pendingClear_ = pendingClear();
    if (pendingClear_.isEmpty()) {
        return;
    }
    QStringList left;
    for (const QString& account : std::as_const(pendingClear_)) {
        // The names come from a settings file, so only those in kCredentialAccounts are acted on.
        // An unknown name is dropped from the list without touching the store: with "userToken"
        // and "other" listed and the removal of "userToken" failing, only "userToken" stays.
        const bool known = std::find(kCredentialAccounts.begin(), kCredentialAccounts.end(),
                                     QStringView(account)) != kCredentialAccounts.end();
        if (known && !deleteItem(account)) {
            left.append(account);
        }
    }
    options_.log(
        left.isEmpty()
            ? QStringLiteral("[AuthenticationService] Pending credential removal done")
            : QStringLiteral("[AuthenticationService] Credential removal still pending: ") +
                  left.join(QStringLiteral(", ")));
    setPendingClear(left);
}

void AuthenticationService::loadCredentials() {
    // Items whose removal is still pending hold a signed-out session's values: never loaded.
    const auto loaded = [this](QStringView account) -> std::optional<QString> {
        if (pendingClear_.contains(account.toString())) {
            return std::nullopt;
        }
        return readItem(account);
    };
    // Collected in a local first, so credentialsMutex_ is not held during store reads and the
    // getters never see a partly loaded set.
    Credentials read;
    read.userToken = loaded(kUserTokenKey);
    read.refreshToken = loaded(kRefreshTokenKey);
    read.deviceToken = loaded(kDeviceTokenKey);
    read.userId = credentialUuid(loaded(kUserIdKey));
    read.deviceId = credentialUuid(loaded(kDeviceIdKey));
    // A device id that does not parse counts as missing here, so it takes the token with it. The
    // branch also runs when neither half was found.
    if (!read.deviceToken || !read.deviceId) {
        // Half a device credential is none: both go.
        read.deviceToken.reset();
        read.deviceId.reset();
        (void)deleteItem(kDeviceTokenKey);
        (void)deleteItem(kDeviceIdKey);
    }
    const std::lock_guard lock(credentialsMutex_);
    credentials_ = std::move(read);
}

AuthenticationService::Mutation AuthenticationService::lockMutation() {
    return Mutation(*this);
}

// Keeps a reference to the service, so the Mutation must not outlive it.
AuthenticationService::Mutation::Mutation(AuthenticationService& service)
    : service_(service), lock_(service.mutationMutex_) {}

// The store is changed before credentialsMutex_ is taken, so getters on other threads do not wait
// for it. The other setters follow the same order.
void AuthenticationService::Mutation::setUserToken(const std::optional<QString>& value) {
    service_.setText(kUserTokenKey, value);
    const std::lock_guard lock(service_.credentialsMutex_);
    service_.credentials_.userToken = value;
}

void AuthenticationService::Mutation::setRefreshToken(const std::optional<QString>& value) {
    service_.setText(kRefreshTokenKey, value);
    const std::lock_guard lock(service_.credentialsMutex_);
    service_.credentials_.refreshToken = value;
}

void AuthenticationService::Mutation::setDeviceToken(const std::optional<QString>& value) {
    service_.setText(kDeviceTokenKey, value);
    const std::lock_guard lock(service_.credentialsMutex_);
    service_.credentials_.deviceToken = value;
}

void AuthenticationService::Mutation::setUserId(const std::optional<QUuid>& value) {
    // Stored as text that credentialUuid can parse again on the next load.
    service_.setText(kUserIdKey,
                     value ? std::optional<QString>(credentialUuidText(*value)) : std::nullopt);
    const std::lock_guard lock(service_.credentialsMutex_);
    service_.credentials_.userId = value;
}

void AuthenticationService::Mutation::setDeviceId(const std::optional<QUuid>& value) {
    service_.setText(kDeviceIdKey,
                     value ? std::optional<QString>(credentialUuidText(*value)) : std::nullopt);
    const std::lock_guard lock(service_.credentialsMutex_);
    service_.credentials_.deviceId = value;
}

// A stored identifier is reused, so it stays the same between calls. Unlike
// pendingDeviceIdentifier, this returns a new identifier whether or not it could be saved.
QString AuthenticationService::Mutation::deviceIdentifier() {
    if (auto stored = service_.readItem(kDeviceIdentifierKey)) {
        return *stored;
    }
    QString made = credentialUuidText(QUuid::createUuid());
    (void)service_.saveItem(kDeviceIdentifierKey, made);
    return made;
}

// Returns the saved pending token if there is one, so a registration that is tried again uses the
// same token until a commit or clearCredentials removes it. A new token is handed out only once it
// is saved, because the commit checks against the stored item.
std::expected<QString, AuthError> AuthenticationService::Mutation::pendingDeviceToken() {
    if (auto stored = service_.readItem(kPendingDeviceTokenKey)) {
        return *stored;
    }
    std::array<std::uint8_t, 32> bytes{};
    if (!corvanta_base::random::fill_random(bytes)) {
        return std::unexpected(
            AuthError::serverError(QStringLiteral("Could not create a secure device credential")));
    }
    // 32 random bytes become 43 characters of URL-safe Base64; the single trailing "=" is left
    // off.
    QByteArray raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const QString token = QString::fromLatin1(
        raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // Both byte buffers are wiped before the save, so the error return below is covered as well.
    wipe(raw);
    wipe(bytes);
    if (!service_.saveItem(kPendingDeviceTokenKey, token)) {
        return std::unexpected(
            AuthError::serverError(QStringLiteral("Could not persist the device credential")));
    }
    return token;
}

// The stored fingerprint is deleted only when a new identifier is about to be made; finding a
// pending one returns earlier and leaves the fingerprint alone.
std::expected<QString, AuthError> AuthenticationService::Mutation::pendingDeviceIdentifier() {
    if (auto stored = service_.readItem(kPendingDeviceIdentifierKey)) {
        return *stored;
    }
    (void)service_.deleteItem(kDeviceFingerprintKey);
    const QString made = credentialUuidText(QUuid::createUuid());
    if (!service_.saveItem(kPendingDeviceIdentifierKey, made)) {
        return std::unexpected(AuthError::serverError(
            QStringLiteral("Could not persist the device registration identifier")));
    }
    return made;
}

// The pending items are removed last, so an error return at any step leaves them in place and
// another attempt gets the same token and identifier. The memory copy changes only after both live
// items have been written and read back.
std::expected<void, AuthError> AuthenticationService::Mutation::commitPendingDeviceRegistration(
    const QUuid& deviceId, const QString& token) {
    // A missing or unreadable item compares unequal to the token too, so a commit without a saved
    // pending token fails here.
    if (service_.readItem(kPendingDeviceTokenKey) != token) {
        return std::unexpected(AuthError::serverError(
            QStringLiteral("The pending device credential could not be verified")));
    }
    // A write reported as successful is not enough: the item must also read back as the same text.
    if (!service_.saveItem(kDeviceTokenKey, token) || service_.readItem(kDeviceTokenKey) != token) {
        return std::unexpected(
            AuthError::serverError(QStringLiteral("Could not persist the device credential")));
    }
    const QString idText = credentialUuidText(deviceId);
    if (!service_.saveItem(kDeviceIdKey, idText) || service_.readItem(kDeviceIdKey) != idText) {
        return std::unexpected(
            AuthError::serverError(QStringLiteral("Could not persist the device registration")));
    }
    {
        // Both fields change under one lock, so credentials() cannot return the new token with the
        // old id.
        const std::lock_guard lock(service_.credentialsMutex_);
        service_.credentials_.deviceToken = token;
        service_.credentials_.deviceId = deviceId;
    }
    (void)service_.deleteItem(kPendingDeviceTokenKey);
    (void)service_.deleteItem(kPendingDeviceIdentifierKey);
    return {};
}

// Memory is emptied first, so the getters report no credentials even while the store is still
// being cleared or when a removal fails.
void AuthenticationService::Mutation::clearCredentials() {
    {
        const std::lock_guard lock(service_.credentialsMutex_);
        service_.credentials_ = Credentials{};
    }
    QStringList failed;
    for (QStringView account : kCredentialAccounts) {
        // A failure does not stop the loop; the remaining items are still tried.
        if (!service_.deleteItem(account)) {
            failed.append(account.toString());
        }
    }
    if (!failed.isEmpty()) {
        service_.options_.log(
            QStringLiteral("[AuthenticationService] Could not remove credential items: ") +
            failed.join(QStringLiteral(", ")));
    }
    // Replaces the earlier list, which loses nothing because the loop has just tried every
    // credential account again. When nothing failed, the empty list removes the settings entry.
    service_.setPendingClear(failed);
}

}  // namespace corvanta::desktop
