/*
 * Keeps the signed-in session in memory on the GUI thread, writes credential changes through to
 * the store on a worker thread, and renews the access token. The cloud client reaches the session
 * through a weak adapter: it asks for a valid token before a request and reports a 401 afterwards,
 * and both paths end in one shared renewal. A renewal posts the stored refresh token, then
 * replaces the access token and finally the refresh token. A coroutine may resume after the
 * manager has been destroyed, so code that touches members after a co_await first checks a
 * QPointer taken beforehand.
 */
#include "account/account_manager.hpp"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <utility>

#include "push/push_token_manager.hpp"

namespace corvanta::desktop {

namespace {

Q_LOGGING_CATEGORY(lcAccountApp, "app")

// The remaining lifetime as whole seconds toward zero; a value beyond 64 bits prints as it is.
QString accountRemainingSeconds(double remaining) {
    const double whole = std::trunc(remaining);
    // The bounds lie just inside the signed 64-bit range of about 9.22e18; converting a larger
    // double to qint64 would be undefined behaviour. A token whose exp is -1e300 takes the other
    // branch.
    if (whole >= -9.0e18 && whole <= 9.0e18) {
        return QString::number(static_cast<qint64>(whole));
    }
    return QString::number(whole, 'f', 0);
}

// "token" and "refresh_token" (or "refreshToken"), both text.
std::expected<std::pair<QString, QString>, QString> accountRefreshAnswer(const QByteArray& body) {
    auto parsed = cloud::parseJsonBody(body);
    if (!parsed) {
        return std::unexpected(parsed.error().message);
    }
    if (!parsed->isObject()) {
        return std::unexpected(QStringLiteral("the answer is not an object"));
    }
    const QJsonObject o = parsed->toObject();
    const QJsonValue token = o.value(QStringLiteral("token"));
    QJsonValue refresh = o.value(QStringLiteral("refresh_token"));
    // The second spelling is tried only when the first key is absent. A refresh_token that is
    // present but null is not undefined, so it fails the text check below even if refreshToken is
    // there too.
    if (refresh.isUndefined()) {
        refresh = o.value(QStringLiteral("refreshToken"));
    }
    if (!token.isString()) {
        return std::unexpected(QStringLiteral("\"token\": missing or not text"));
    }
    if (!refresh.isString()) {
        return std::unexpected(QStringLiteral("\"refresh_token\": missing or not text"));
    }
    return std::pair{token.toString(), refresh.toString()};
}

}  // namespace

std::optional<double> accessTokenExpiry(const QString& token) {
    // Empty pieces are dropped before counting, so a token such as "a.b." has two pieces and
    // yields no expiry.
    const QStringList pieces = token.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() != 3) {
        return std::nullopt;
    }
    QByteArray payload = pieces[1].toLatin1();
    // Translates the URL-safe alphabet into the standard one and then restores the padding that
    // JWTs leave out: a payload of 6 characters gets two '=' to reach 8.
    payload.replace('-', '+').replace('_', '/');
    while (payload.size() % 4 != 0) {
        payload.append('=');
    }
    // The aborting mode reports a foreign character as an error, where the default would skip it
    // and decode the rest.
    const auto decoded =
        QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    const QJsonValue exp = doc.object().value(QStringLiteral("exp"));
    // An exp sent as text, such as "1700000000", is not converted and counts as no expiry.
    if (!exp.isDouble()) {
        return std::nullopt;
    }
    return exp.toDouble();
}

// The cloud client's view of the manager; it does not keep the manager alive.
class AccountManager::Access final : public cloud::AccountAccess {
  public:
    explicit Access(AccountManager* manager) : manager_(manager) {}

    QCoro::Task<std::optional<QString>> getValidToken() override {
        std::optional<QString> token;
        // With the manager gone the answer is no token, so a client that outlives it sees a
        // signed-out session and not a dangling pointer.
        if (QPointer<AccountManager> manager = manager_) {
            token = co_await manager->getValidToken();
        }
        co_return token;
    }
    std::optional<QString> deviceToken() const override {
        return manager_ ? manager_->deviceToken() : std::nullopt;
    }
    std::optional<QUuid> deviceId() const override {
        return manager_ ? manager_->deviceId() : std::nullopt;
    }
    QString authLevel() const override {
        return manager_ ? manager_->authLevel() : QStringLiteral("anonymous");
    }
    QCoro::Task<bool> refreshAccessTokenIfStale(std::optional<QString> authorization) override {
        bool renewed = false;
        if (QPointer<AccountManager> manager = manager_) {
            QCoro::Task<bool> renewal = manager->refreshAfterUnauthorized(std::move(authorization));
            renewed = co_await std::move(renewal);
        }
        co_return renewed;
    }
    void startForcedRemoval(cloud::ForcedRemovalReason reason) override {
        // Only emits the signal; the constructor's connection starts the removal, and other
        // listeners can observe the same request.
        if (manager_) {
            emit manager_->forcedRemovalRequested(reason);
        }
    }

  private:
    QPointer<AccountManager> manager_;
};

AccountManager::AccountManager(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {
    // The empty hooks are filled in before the cloud client is built further down, because the
    // client receives copies of them and would otherwise be given empty functions.
    if (!deps_.send) {
        deps_.send = [](const HttpRequest& r) { return UrlSession::shared().send(r); };
    }
    if (!deps_.wait) {
        deps_.wait = [](std::chrono::milliseconds d) -> QCoro::Task<> {
            return QCoro::sleepFor(d);
        };
    }
    if (!deps_.now) {
        deps_.now = [] {
            return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        };
    }
    if (!deps_.log) {
        deps_.log = [](const QString& line) { qCInfo(lcAccountApp).noquote() << line; };
    }
    Q_ASSERT(deps_.environment != nullptr);
    // A single thread runs the credential writes one after another in the order they were queued,
    // so of two quick changes to a token the later one is stored last.
    writer_.setMaxThreadCount(1);
    writer_.setObjectName(QStringLiteral("account-credentials"));
    // Requests block their thread until they are answered. A pool of their own keeps a slow server
    // from holding up credential writes.
    network_.setMaxThreadCount(2);
    network_.setObjectName(QStringLiteral("account-requests"));

    // The cloud client's rejection of this device starts the removal; it runs on its own.
    QObject::connect(
        this, &AccountManager::forcedRemovalRequested, this,
        [this](cloud::ForcedRemovalReason reason) { (void)startForcedRemoval(reason); });

    cloud::APIClient::Dependencies api;
    // Captures the shared environment and not the manager, since the client may live longer. The
    // account adapter on the next line holds only a weak pointer for the same reason.
    api.apiUrl = [environment = deps_.environment] { return environment->apiUrl(); };
    api.account = std::make_shared<Access>(this);
    api.send = deps_.send;
    api.wait = deps_.wait;
    api.log = deps_.log;
    api_ = std::make_shared<cloud::APIClient>(std::move(api));
}

AccountManager::~AccountManager() {
    // Credential writes already queued are completed, not dropped. Destruction can therefore block
    // until they and any running request have ended.
    writer_.waitForDone();
    network_.waitForDone();
}

QString AccountManager::authLevel() const {
    if (deviceToken_) {
        return QStringLiteral("device");
    }
    if (userToken_) {
        return QStringLiteral("account");
    }
    return QStringLiteral("anonymous");
}

// Work runs on the writer thread while the mutation lock is held, so it must not touch the
// manager's members; the setters below capture plain values for it. The returned task completes
// once the work is done.
QCoro::Task<> AccountManager::mutateCredentials(
    std::function<void(AuthenticationService::Mutation&)> work) {
    // The worker holds its own reference to the store, which keeps it alive until the write ends.
    auto service = deps_.credentials;
    QFuture<void> done = QtConcurrent::run(&writer_, [service, work = std::move(work)] {
        auto mutation = service->lockMutation();
        work(mutation);
    });
    co_await done;
}

// The new value is visible in memory as soon as the call returns, even if the task is not awaited,
// because the coroutine runs at once up to the store write. The second signal follows only after
// that write, so a listener that reacts to it finds memory and store in step.
QCoro::Task<> AccountManager::setUserToken(std::optional<QString> value) {
    QPointer<AccountManager> self(this);
    emit sessionWillChange();
    userToken_ = value;
    QCoro::Task<> write = mutateCredentials([value](auto& m) { m.setUserToken(value); });
    co_await std::move(write);
    if (self) {
        emit sessionChanged();
    }
}

// Same sequence as for the user token. Setting or clearing this value also moves authLevel, whose
// property is announced through the same signal.
QCoro::Task<> AccountManager::setDeviceToken(std::optional<QString> value) {
    QPointer<AccountManager> self(this);
    emit sessionWillChange();
    deviceToken_ = value;
    QCoro::Task<> write = mutateCredentials([value](auto& m) { m.setDeviceToken(value); });
    co_await std::move(write);
    // The write is finished even if the manager was destroyed meanwhile; only the announcement is
    // skipped.
    if (self) {
        emit sessionChanged();
    }
}

QCoro::Task<> AccountManager::setUserId(std::optional<QUuid> value) {
    QPointer<AccountManager> self(this);
    emit sessionWillChange();
    userId_ = value;
    QCoro::Task<> write = mutateCredentials([value](auto& m) { m.setUserId(value); });
    co_await std::move(write);
    if (self) {
        emit sessionChanged();
    }
}

QCoro::Task<> AccountManager::setDeviceId(std::optional<QUuid> value) {
    QPointer<AccountManager> self(this);
    emit sessionWillChange();
    deviceId_ = value;
    QCoro::Task<> write = mutateCredentials([value](auto& m) { m.setDeviceId(value); });
    co_await std::move(write);
    if (self) {
        emit sessionChanged();
    }
}

// This flag and the two values below live in memory only. With no write to wait for, both signals
// are emitted before the call returns, and loadStoredSession does not bring the values back.
void AccountManager::setNeedsReauthentication(bool value) {
    emit sessionWillChange();
    needsReauthentication_ = value;
    emit sessionChanged();
}

void AccountManager::setPendingTwoFactorChallenge(std::optional<QString> value) {
    emit sessionWillChange();
    pendingTwoFactorChallenge_ = std::move(value);
    emit sessionChanged();
}

void AccountManager::setDeviceRegistrationBlockMessage(std::optional<QString> value) {
    emit sessionWillChange();
    deviceRegistrationBlockMessage_ = std::move(value);
    emit sessionChanged();
}

void AccountManager::loadStoredSession() {
    // The in-memory copy is what the store holds: published without writing it back.
    const Credentials stored = deps_.credentials->credentials();
    // One pair of signals encloses all four assignments, so listeners do not see a new token
    // beside an old user or device identifier.
    emit sessionWillChange();
    userToken_ = stored.userToken;
    deviceToken_ = stored.deviceToken;
    userId_ = stored.userId;
    deviceId_ = stored.deviceId;
    emit sessionChanged();
}

QCoro::Task<std::optional<QString>> AccountManager::getValidToken() {
    QPointer<AccountManager> self(this);
    std::optional<QString> token = userToken_;
    const bool hasRefresh = deps_.credentials->refreshToken().has_value();
    // A missing access token is not yet a signed-out session: with a stored refresh token one
    // renewal is tried first. If that fails, the token is still empty and the caller gets none.
    if (!token && hasRefresh) {
        log(QStringLiteral(
            "[AccountManager] Access token missing; restoring session from refresh token"));
        (void)co_await refreshAccessToken();
        if (!self) {
            co_return std::optional<QString>();
        }
        token = userToken_;
    }
    if (!token) {
        co_return std::optional<QString>();
    }
    const std::optional<double> expiry = accessTokenExpiry(*token);
    // A token without a readable expiry is handed out as it is; if the cloud rejects it, the 401
    // path renews it.
    if (!expiry) {
        co_return token;
    }
    const double remaining = *expiry - deps_.now();
    // With exp at 1000 and the clock at 700, exactly 300 s remain and the token is kept; at 800
    // only 200 s remain and it is renewed. An expired token gives a negative remainder and is
    // renewed too.
    if (remaining >= kRefreshBuffer) {
        co_return token;
    }
    log(QStringLiteral("[AccountManager] Token expires in ") + accountRemainingSeconds(remaining) +
        QStringLiteral("s, refreshing proactively"));
    (void)co_await refreshAccessToken();
    // The renewal's result is ignored on purpose of this read: a failed attempt leaves the old
    // token in place, and that token is returned, since it may still have some time left.
    std::optional<QString> now = self ? userToken_ : std::nullopt;
    co_return now;
}

QCoro::Task<bool> AccountManager::refreshAfterUnauthorized(
    std::optional<QString> requestAuthorization) {
    // If the request was sent with t1 and the session already holds t2, another caller has renewed
    // meanwhile. The request can be repeated at once, without spending the refresh token on a
    // second renewal. A request that carried no authorization also differs from the held token and
    // gets true.
    if (userToken_ && requestAuthorization != QStringLiteral("Bearer ") + *userToken_) {
        co_return true;
    }
    const bool renewed = co_await refreshAccessToken();
    co_return renewed;
}

QCoro::Task<bool> AccountManager::refreshAccessToken() {
    // Later callers wait for the running renewal's future and take over its result, so several
    // simultaneous 401 answers lead to one request.
    if (accessTokenRefresh_) {
        QFuture<bool> running = accessTokenRefresh_->done;
        const bool shared = co_await running;
        co_return shared;
    }
    QPointer<AccountManager> self(this);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    const QUuid id = QUuid::createUuid();
    // Published before the renewal starts, so that any call arriving while it is suspended finds
    // it and joins.
    accessTokenRefresh_ = TokenRefresh{id, promise->future()};
    const bool renewed = co_await performTokenRefresh();
    // The promise is completed even when the manager is gone, because callers waiting on the
    // shared future would otherwise never resume.
    promise->addResult(renewed);
    promise->finish();
    // Clears the entry only if it still belongs to this renewal, and only while the manager
    // exists.
    if (self && accessTokenRefresh_ && accessTokenRefresh_->id == id) {
        accessTokenRefresh_.reset();
    }
    co_return renewed;
}

// Failures return false and leave the tokens as they were; whether the user must sign in again is
// not decided here.
QCoro::Task<bool> AccountManager::performTokenRefresh() {
    QPointer<AccountManager> self(this);
    const std::optional<QString> refresh = deps_.credentials->refreshToken();
    if (!refresh) {
        log(QStringLiteral("[AccountManager] No refresh token available"));
        co_return false;
    }
    const QString address = deps_.environment->apiUrl() + QStringLiteral("/account/refresh");
    const QUrl url(address, QUrl::StrictMode);
    // The address is checked before the request is built, so the refresh token is not put into a
    // request for an address that may not carry credentials.
    if (!url.isValid() || url.isRelative() || !cloud::mayCarryCredentials(url)) {
        log(QStringLiteral("[AccountManager] Invalid refresh URL: ") + address);
        co_return false;
    }
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeout = cloud::APIClient::kTimeout;
    // A followed redirect could carry the refresh token to another address. Left unfollowed, a 3xx
    // answer fails the status check below.
    request.followRedirects = false;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = cloud::orderedJsonObject({{QStringLiteral("refresh_token"), *refresh}}).text;
    // The worker gets copies of the send function and the request, so it does not reach into the
    // manager while the GUI thread goes on.
    auto send = deps_.send;
    QFuture<std::expected<HttpResponse, HttpError>> exchange =
        QtConcurrent::run(&network_, [send, request] { return send(request); });
    const auto sent = co_await exchange;
    if (!self) {
        co_return false;
    }
    if (!sent) {
        log(QStringLiteral("[AccountManager] Token refresh failed: ") + sent.error().message);
        co_return false;
    }
    // Only 200 counts; another 2xx status, such as 204, is treated as a failed renewal.
    if (sent->status != 200) {
        log(QStringLiteral("[AccountManager] Token refresh failed with non-200 response"));
        co_return false;
    }
    const auto answer = accountRefreshAnswer(sent->body);
    if (!answer) {
        log(QStringLiteral("[AccountManager] Token refresh failed: ") + answer.error());
        co_return false;
    }
    const QString next = answer->second;
    // Tasks are made before their co_await: GCC 12 mishandles temporaries inside one.
    QCoro::Task<> assign = setUserToken(answer->first);
    co_await std::move(assign);
    if (!self) {
        co_return false;
    }
    // The refresh token has no copy in the manager: the next renewal reads it from the store.
    // Success is therefore reported only after this write has finished.
    QCoro::Task<> store = mutateCredentials([next](auto& m) { m.setRefreshToken(next); });
    co_await std::move(store);
    if (!self) {
        co_return false;
    }
    log(QStringLiteral("[AccountManager] Token refreshed successfully"));
    co_return true;
}

}  // namespace corvanta::desktop

#include "moc_account_manager.cpp"
