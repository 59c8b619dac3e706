#pragma once

// The application's session with the cloud account service: observable credential-backed state
// (written through to the credential store), the authentication level, and the account
// operations. Everything here runs on the GUI thread; the flows are QCoro coroutines whose
// blocking work (the secret store, the network) runs on worker threads.

#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUuid>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "account/auth_error.hpp"
#include "account/authentication_service.hpp"
#include "cloud/api_client.hpp"
#include "net/url_session.hpp"

namespace corvanta::desktop {

// The expiry ("exp", seconds since 1970) of a JWT access token, unread: none when the token is
// not three pieces, its payload not a Base64url JSON object, or "exp" missing or not a number.
[[nodiscard]] std::optional<double> accessTokenExpiry(const QString& token);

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
        // The cloud's base address, read per request.
        std::function<QString()> apiUrl;
        // Sends one request and blocks; run on a worker. `UrlSession::shared()` when empty.
        std::function<std::expected<HttpResponse, HttpError>(const HttpRequest&)> send;
        // Waits (retries, the registration's back-off). A timer when empty.
        std::function<QCoro::Task<>(std::chrono::milliseconds)> wait;
        // Seconds since 1970. The system clock when empty.
        std::function<double()> now;
        // One log line, category "app" when empty.
        std::function<void(const QString&)> log;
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

  signals:
    // Before and after every change of the observable state.
    void sessionWillChange();
    void sessionChanged();
    // The cloud client met a rejected device credential or a deleted account.
    void forcedRemovalRequested(cloud::ForcedRemovalReason reason);

  private:
    class Access;
    QCoro::Task<bool> performTokenRefresh();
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
};

}  // namespace corvanta::desktop
