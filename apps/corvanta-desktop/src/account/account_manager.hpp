#pragma once

// The application's session with the cloud account service: observable credential-backed state
// (written through to the credential store), the authentication level, and the account
// operations. Everything here runs on the GUI thread; the flows are QCoro coroutines whose
// blocking work (the secret store, the network) runs on worker threads.

#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "account/account_cache_registry.hpp"
#include "account/account_profile.hpp"
#include "account/auth_error.hpp"
#include "account/authentication_service.hpp"
#include "account/device_records.hpp"
#include "cloud/api_client.hpp"
#include "net/url_session.hpp"

namespace corvanta::desktop {

class ChangeCenter;

// What the device check found.
struct DeviceAuthenticationOutcome {
    enum class Kind {
        deviceAuthenticated,
        reauthenticationRequired,
        keySetupRequired,
        registrationFailed
    };
    Kind kind = Kind::deviceAuthenticated;
    // The sentence of a key-setup or registration failure.
    QString message;

    friend bool operator==(const DeviceAuthenticationOutcome&,
                           const DeviceAuthenticationOutcome&) = default;
};

// How this computer names itself to the account.
struct DeviceDescriptor {
    QString name;
    QString deviceType;
    // The stable identifier of this installation; never sent.
    QString installationId;
};

// The answer of the connect and two-step endpoints.
struct ConnectResponse {
    enum class Status { authenticated, passwordRequired, oauthRedirect, twoFactorRequired };
    Status status = Status::authenticated;
    QString token;         // authenticated
    QString refreshToken;  // authenticated
    QString action;        // passwordRequired
    QString url;           // oauthRedirect
    QString challenge;     // twoFactorRequired
    QString expiresAt;     // twoFactorRequired, not interpreted

    // The log form: never a token, challenge or address.
    [[nodiscard]] QString logText() const;
};
[[nodiscard]] JsonResult<ConnectResponse> readConnectResponse(const QJsonValue& v);

// A PKCE verifier and its S256 challenge, both 43 characters of unpadded URL-safe Base64.
struct PkcePair {
    QString verifier;
    QString challenge;
};

// The expiry ("exp", seconds since 1970) of a JWT access token, unread: none when the token is
// not three pieces, its payload not a Base64url JSON object, or "exp" missing or not a number.
[[nodiscard]] std::optional<double> accessTokenExpiry(const QString& token);

// The cloud's address and this device as the cloud is told of it.
class AccountEnvironment {
  public:
    virtual ~AccountEnvironment() = default;
    // The cloud's base address, read per request.
    [[nodiscard]] virtual QString apiUrl() = 0;
    // The running version.
    [[nodiscard]] virtual QString appVersion() = 0;
    // hostnamed's pretty name and the host name; the device's name is the first that is not
    // blank.
    [[nodiscard]] virtual QString prettyHostName() = 0;
    [[nodiscard]] virtual QString hostName() = 0;
};

// The system's version and names: the application's version ("0.0.0" when it has none),
// hostnamed's pretty name (empty when it does not answer within half a second) and the host
// name. The address is the subclass's.
class SystemAccountEnvironment : public AccountEnvironment {
  public:
    QString appVersion() override;
    QString prettyHostName() override;
    QString hostName() override;
};

// The push-token manager as the session drives it.
class AccountPushRegistration {
  public:
    virtual ~AccountPushRegistration() = default;
    // Lets the manager register and runs its pass (after a device registration).
    virtual void enableRegistration() = 0;
    // Advances the manager's account generation and switches registration off (the local
    // removal).
    virtual void resetForAccountChange() = 0;
};

// What the account's local removal stops, deletes and resets besides the caches, in the order
// it calls them: stopSync, (the push reset and the caches), deleteStoredKeys,
// removeUserPreferences, clearSyncKey, clearEncryptionKeys, destroyAccountSnapshot,
// resetSyncCheckpoints.
class AccountRemovalSteps {
  public:
    virtual ~AccountRemovalSteps() = default;
    // Stops the sync machinery.
    virtual QFuture<void> stopSync() = 0;
    // Deletes the user's stored master key and salt; blocks (the keyring), run off the GUI
    // thread.
    virtual void deleteStoredKeys(const QUuid& user) = 0;
    // Removes what the application keeps for the user outside the account database (the
    // assist deck's dismissed cards); on the GUI thread.
    virtual void removeUserPreferences(const QUuid& user) = 0;
    virtual void clearSyncKey() = 0;
    virtual void clearEncryptionKeys() = 0;
    // True when none of the account's three database files is left.
    virtual QFuture<bool> destroyAccountSnapshot(const QUuid& user) = 0;
    // Sets the sync timestamp, change-set version and extracted database version to 0.
    virtual void resetSyncCheckpoints() = 0;
};

class AccountManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString authLevel READ authLevel NOTIFY sessionChanged)
    Q_PROPERTY(bool needsReauthentication READ needsReauthentication NOTIFY sessionChanged)
    Q_PROPERTY(QString deviceRegistrationBlockMessage READ deviceRegistrationBlockMessageText NOTIFY
                   sessionChanged)

  public:
    // A token is renewed when it has less than this left.
    static constexpr double kRefreshBuffer = 300.0;

    struct Dependencies {
        std::shared_ptr<AuthenticationService> credentials;
        // Required; shared with the cloud client, which may outlive the manager.
        std::shared_ptr<AccountEnvironment> environment;
        // Sends one request and blocks; run on a worker. `UrlSession::shared()` when empty.
        std::function<std::expected<HttpResponse, HttpError>(const HttpRequest&)> send;
        // Waits (retries, the registration's back-off). A timer when empty.
        std::function<QCoro::Task<>(std::chrono::milliseconds)> wait;
        // Seconds since 1970. The system clock when empty.
        std::function<double()> now;
        // One log line, category "app" when empty.
        std::function<void(const QString&)> log;
        // The settings file ("lastReportedAppVersion", the sign-in origin); empty: the
        // application's settings.
        QString settingsFile;
        // The push-token manager's registration; the shared manager when null. Outlives the
        // manager.
        AccountPushRegistration* push = nullptr;
        // Whether a provider sign-in page may be plain http to a loopback host (the development
        // cloud's); the build's own setting (development builds only) when empty.
        std::optional<bool> allowLoopbackHttp;
        // Where "app.auth.loggedIn" and "app.auth.loggedOut" are posted; the shared centre
        // when null.
        ChangeCenter* changes = nullptr;
        // What the local removal stops, resets and deletes, in its order (the steps, then the
        // caches in the middle of them: see AccountRemovalSteps).
        struct Removal {
            // None: only the caches and the push reset run. Outlives the manager.
            AccountRemovalSteps* steps = nullptr;
            std::shared_ptr<AccountCacheRegistry> caches;
        };
        Removal removal;
    };

    explicit AccountManager(Dependencies dependencies, QObject* parent = nullptr);
    ~AccountManager() override;

    // The cloud client over this session.
    [[nodiscard]] const std::shared_ptr<cloud::APIClient>& api() const { return api_; }
    [[nodiscard]] const std::shared_ptr<AuthenticationService>& credentials() const {
        return deps_.credentials;
    }

    // ---- the observable session
    [[nodiscard]] const std::optional<QString>& userToken() const { return userToken_; }
    [[nodiscard]] const std::optional<QString>& deviceToken() const { return deviceToken_; }
    [[nodiscard]] const std::optional<QUuid>& userId() const { return userId_; }
    [[nodiscard]] const std::optional<QUuid>& deviceId() const { return deviceId_; }
    [[nodiscard]] bool needsReauthentication() const { return needsReauthentication_; }
    [[nodiscard]] const std::optional<QString>& pendingTwoFactorChallenge() const {
        return pendingTwoFactorChallenge_;
    }
    [[nodiscard]] const std::optional<QString>& deviceRegistrationBlockMessage() const {
        return deviceRegistrationBlockMessage_;
    }
    [[nodiscard]] QString deviceRegistrationBlockMessageText() const {
        return deviceRegistrationBlockMessage_.value_or(QString());
    }
    // "device" with a device token, "account" with a user token only, else "anonymous".
    [[nodiscard]] QString authLevel() const;

    // Each credential-backed assignment announces the change, stores the value, writes it to the
    // credential store (off the GUI thread, under the store's mutation lock) and announces it
    // again.
    QCoro::Task<> setUserToken(std::optional<QString> value);
    QCoro::Task<> setDeviceToken(std::optional<QString> value);
    QCoro::Task<> setUserId(std::optional<QUuid> value);
    QCoro::Task<> setDeviceId(std::optional<QUuid> value);
    void setNeedsReauthentication(bool value);
    void setPendingTwoFactorChallenge(std::optional<QString> value);
    void setDeviceRegistrationBlockMessage(std::optional<QString> value);

    // Publishes the stored credentials (no refresh token).
    void loadStoredSession();

    // ---- access token
    // The access token, renewed first when missing (with a refresh token) or within
    // `kRefreshBuffer` of its expiry; none without a session. Never fails.
    QCoro::Task<std::optional<QString>> getValidToken();
    // After a 401: true when a token other than the rejected one is held now.
    QCoro::Task<bool> refreshAfterUnauthorized(std::optional<QString> requestAuthorization);
    // The one renewal in flight, shared by every caller; true when a new token was stored.
    QCoro::Task<bool> refreshAccessToken();

    // Runs `work` under the credential store's mutation lock on the store's writer thread.
    QCoro::Task<> mutateCredentials(std::function<void(AuthenticationService::Mutation&)> work);
    template <class T>
    QCoro::Task<T> withCredentials(std::function<T(AuthenticationService::Mutation&)> work) {
        auto service = deps_.credentials;
        QFuture<T> done = QtConcurrent::run(&writer_, [service, work = std::move(work)] {
            auto mutation = service->lockMutation();
            return work(mutation);
        });
        T result = co_await done;
        co_return result;
    }

    // ---- this device
    // Its name (hostnamed's pretty name, else the host name, else "Linux computer"), the type
    // "linux" and the installation identifier.
    QCoro::Task<DeviceDescriptor> currentDeviceDescriptor();
    // One registration: POST /account/devices with the pending credential, then the commit.
    QCoro::Task<std::expected<void, AuthError>> registerDevice();
    QCoro::Task<std::expected<void, AuthError>> completeDeviceRegistration(QUuid deviceId,
                                                                           QString token);
    // Up to three registrations, 2 s and 4 s apart; a rejected token or missing key setup ends
    // them at once.
    QCoro::Task<DeviceAuthenticationOutcome> registerDeviceWithRetries();
    // The start-up check; one check at a time, later callers share the running one.
    QCoro::Task<DeviceAuthenticationOutcome> ensureDeviceAuthentication();
    // The check after sign-in, as the sign-in screen's error.
    QCoro::Task<std::expected<void, AuthError>> requireDeviceAuthentication();
    // Sends this device's description once per application version.
    QCoro::Task<> reportAppVersionIfNeeded();
    // Asks the cloud for this device's own entry; a plain 401 asks the user to sign in again.
    QCoro::Task<> deviceTrustHeartbeat();
    QCoro::Task<std::expected<QList<DeviceListItem>, AuthError>> listDevices();
    QCoro::Task<std::expected<void, AuthError>> deactivateDevice(QUuid id);

    // ---- sign-out and the local removal
    // The settings key listing the users whose local removal is pending (lower-case UUIDs).
    static constexpr QStringView kPendingRemovalKey = u"CorvantaPendingForcedRemovalUserId";
    // Clears the session and posts "app.auth.loggedOut"; erases nothing, sends nothing.
    QCoro::Task<> logout();
    // Erases the signed-in user's local data; nothing without a stored user or while another
    // removal runs.
    QCoro::Task<> startForcedRemoval(cloud::ForcedRemovalReason reason);
    // Repeats the removal of every user the pending list names.
    QCoro::Task<> resumePendingForcedRemoval();
    // Empties the credential store and the session's properties (user id and a pending
    // two-step challenge stay).
    QCoro::Task<> clearLocalSession();
    [[nodiscard]] QStringList pendingRemovals() const;

    // ---- the account record
    // The profile at level "device" (none otherwise, and none after a 401); sets `userId`.
    QCoro::Task<std::expected<std::optional<Account>, cloud::APIError>> fetchAccountProfile();
    // The name and e-mail changed, then the profile as fetched afterwards.
    QCoro::Task<std::expected<std::optional<Account>, AuthError>> updateAccount(
        std::optional<QString> email, QString firstName, QString lastName);
    QCoro::Task<std::expected<AccountDeletionSchedule, AuthError>> requestAccountDeletion(
        QString emailConfirmation, std::optional<QString> reason);
    QCoro::Task<std::expected<void, AuthError>> cancelAccountDeletion();
    // The signed-in link to the account's web panel; only an https address is given out, and
    // it is never logged.
    QCoro::Task<std::expected<QUrl, cloud::APIError>> panelLoginURL();

    // ---- sign-in
    QCoro::Task<std::expected<ConnectResponse, AuthError>> connect(QString email);
    QCoro::Task<std::expected<ConnectResponse, AuthError>> connect(QString email, QString password);
    QCoro::Task<std::expected<void, AuthError>> verifyTwoFactor(QString challenge, QString code);
    // The provider's sign-in address (https only) to open in the browser.
    QCoro::Task<std::expected<QString, AuthError>> startOAuth(QString source,
                                                              std::optional<QString> email);
    // Ignored, and logged, when this process started no OAuth sign-in. A failure is also
    // announced with oauthSignInFailed.
    QCoro::Task<std::expected<void, AuthError>> completeOAuth(QString source, QString code,
                                                              QString state);
    // The provider sign-in started here ends without a code (declined at the provider, too
    // late): the proof key goes and `failure` is announced with oauthSignInFailed.
    void abandonOAuth(const QString& failure);
    [[nodiscard]] static PkcePair makePKCEPair();
    [[nodiscard]] bool hasPendingLoginVerifier() const { return pendingLoginVerifier_.has_value(); }
    // User token, refresh token, device authentication, then "app.auth.loggedIn".
    QCoro::Task<std::expected<void, AuthError>> establishSession(QString token,
                                                                 QString refreshToken);

  signals:
    // Before and after every change of the observable state.
    void sessionWillChange();
    void sessionChanged();
    // The cloud client met a rejected device credential or a deleted account.
    void forcedRemovalRequested(cloud::ForcedRemovalReason reason);
    // A provider sign-in's return did not sign in; `description` is for the sign-in screen.
    void oauthSignInFailed(const QString& description);

  private:
    void enablePushRegistration();
    class Access;
    QCoro::Task<bool> performTokenRefresh();
    QCoro::Task<> performForcedRemoval(QUuid userId, bool isCurrentAccount);
    void resetPushForAccountChange();
    void setPendingRemovals(const QStringList& users) const;
    QCoro::Task<DeviceAuthenticationOutcome> checkDeviceAuthentication();
    // Signs in with the connect body; an authenticated answer is established as the session.
    QCoro::Task<std::expected<ConnectResponse, AuthError>> connectAndEstablish(QJsonObject body);
    QCoro::Task<std::expected<ConnectResponse, AuthError>> sendConnect(QString logSource,
                                                                       QJsonObject body);
    // completeOAuth's steps, without announcing their failure.
    QCoro::Task<std::expected<void, AuthError>> finishOAuth(QString source, QString code,
                                                            QString state);
    void post(const QString& name);
    [[nodiscard]] QString settingText(const QString& key) const;
    void setSetting(const QString& key, const QString& value) const;
    void log(const QString& line) const { deps_.log(line); }

    Dependencies deps_;
    QThreadPool writer_;  // one thread: the credential store's writes, in order
    QThreadPool network_;
    std::shared_ptr<cloud::APIClient> api_;

    std::optional<QString> pendingLoginVerifier_;
    std::optional<QString> userToken_;
    std::optional<QString> deviceToken_;
    std::optional<QUuid> userId_;
    std::optional<QUuid> deviceId_;
    bool needsReauthentication_ = false;
    std::optional<QString> pendingTwoFactorChallenge_;
    std::optional<QString> deviceRegistrationBlockMessage_;
    // The renewal in flight.
    struct TokenRefresh {
        QUuid id;
        QFuture<bool> done;
    };
    std::optional<TokenRefresh> accessTokenRefresh_;
    // The user whose removal runs in this process.
    std::optional<QUuid> activeRemoval_;
    // The device check in flight.
    std::optional<QFuture<DeviceAuthenticationOutcome>> deviceCheck_;
};

}  // namespace corvanta::desktop
