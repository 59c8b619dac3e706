#include <qcoro/qcorofuture.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPointer>
#include <QPromise>
#include <QSettings>
#include <QSysInfo>

#include "account/account_manager.hpp"
#include "live/change_center.hpp"
#include "push/push_token_manager.hpp"

namespace corvanta::desktop {

namespace {

constexpr int kDeviceRegistrationAttempts = 3;
const QString kLastReportedAppVersion = QStringLiteral("lastReportedAppVersion");

// hostnamed's PrettyHostname, empty when the service does not answer within half a second.
QString devicePrettyHostName() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().first().value<QDBusVariant>().variant().toString();
}

// The registration's log line for a cloud failure.
QString deviceRegistrationFailureLine(const cloud::APIError& e) {
    if (e.kind == cloud::APIErrorKind::clientError && e.code) {
        return QStringLiteral("[AccountManager] Device registration failed [") + *e.code +
               QStringLiteral("]: ") + e.description();
    }
    return QStringLiteral("[AccountManager] Device registration failed: ") + e.description();
}

JsonResult<std::pair<QUuid, std::optional<QString>>> readDeviceRegistration(const QJsonValue& v) {
    if (!v.isObject()) {
        return std::unexpected(JsonError{QStringLiteral("not an object")});
    }
    const QJsonObject o = v.toObject();
    auto id = readUuid(o.value(QStringLiteral("id")));
    if (!id) {
        return std::unexpected(JsonError{QStringLiteral("\"id\": ") + id.error().message});
    }
    const QJsonValue token = o.value(QStringLiteral("token"));
    if (token.isUndefined() || token.isNull()) {
        return std::pair{*id, std::optional<QString>()};
    }
    if (!token.isString()) {
        return std::unexpected(JsonError{QStringLiteral("\"token\": not text")});
    }
    return std::pair{*id, std::optional<QString>(token.toString())};
}

QString deviceAuthErrorName(AuthErrorKind kind) {
    switch (kind) {
        case AuthErrorKind::encryptionSetupIncomplete:
            return QStringLiteral("encryptionSetupIncomplete");
        case AuthErrorKind::serverError:
            return QStringLiteral("serverError");
        case AuthErrorKind::invalidURL:
            return QStringLiteral("invalidURL");
        case AuthErrorKind::invalidCredentials:
            return QStringLiteral("invalidCredentials");
        case AuthErrorKind::signupFailed:
            return QStringLiteral("signupFailed");
    }
    return {};
}

}  // namespace

QString SystemAccountEnvironment::appVersion() {
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0.0.0") : version;
}

QString SystemAccountEnvironment::prettyHostName() {
    return devicePrettyHostName();
}

QString SystemAccountEnvironment::hostName() {
    return QSysInfo::machineHostName();
}

void AccountManager::enablePushRegistration() {
    if (deps_.push != nullptr) {
        deps_.push->enableRegistration();
        return;
    }
    // No push service here: the pass that would follow has no token to send.
    PushTokenManager::shared().update(
        [](PushTokenManager::State& s) { s.registrationEnabled = true; });
}

QString AccountManager::settingText(const QString& key) const {
    if (deps_.settingsFile.isEmpty()) {
        return QSettings().value(key).toString();
    }
    return QSettings(deps_.settingsFile, QSettings::IniFormat).value(key).toString();
}

void AccountManager::setSetting(const QString& key, const QString& value) const {
    std::unique_ptr<QSettings> settings =
        deps_.settingsFile.isEmpty()
            ? std::make_unique<QSettings>()
            : std::make_unique<QSettings>(deps_.settingsFile, QSettings::IniFormat);
    settings->setValue(key, value);
    settings->sync();
}

void AccountManager::post(const QString& name) {
    ChangeCenter& center = deps_.changes != nullptr ? *deps_.changes : ChangeCenter::shared();
    center.post(ChangeNotification{name, {}, {}});
}

QCoro::Task<DeviceDescriptor> AccountManager::currentDeviceDescriptor() {
    DeviceDescriptor d;
    d.name = deps_.environment->prettyHostName();
    if (d.name.trimmed().isEmpty()) {
        d.name = deps_.environment->hostName();
    }
    if (d.name.trimmed().isEmpty()) {
        d.name = QStringLiteral("Linux computer");
    }
    d.deviceType = QStringLiteral("linux");
    QCoro::Task<QString> identifier = withCredentials<QString>(
        [](AuthenticationService::Mutation& m) { return m.deviceIdentifier(); });
    d.installationId = co_await std::move(identifier);
    co_return d;
}

QCoro::Task<std::expected<void, AuthError>> AccountManager::registerDevice() {
    using Result = std::expected<void, AuthError>;
    using Pending = std::expected<QString, AuthError>;
    if (!userToken_) {
        co_return Result(std::unexpected(AuthError::invalidCredentials()));
    }
    QPointer<AccountManager> self(this);
    QCoro::Task<DeviceDescriptor> describing = currentDeviceDescriptor();
    const DeviceDescriptor descriptor = co_await std::move(describing);
    QCoro::Task<Pending> proposing =
        withCredentials<Pending>([](auto& m) { return m.pendingDeviceToken(); });
    const Pending proposed = co_await std::move(proposing);
    if (!proposed) {
        co_return Result(std::unexpected(proposed.error()));
    }
    QCoro::Task<Pending> identifying =
        withCredentials<Pending>([](auto& m) { return m.pendingDeviceIdentifier(); });
    const Pending fingerprint = co_await std::move(identifying);
    if (!fingerprint) {
        co_return Result(std::unexpected(fingerprint.error()));
    }
    if (!self) {
        co_return Result(std::unexpected(AuthError::invalidCredentials()));
    }
    const DeviceCapabilities capabilities =
        DeviceCapabilities::current(deps_.environment->appVersion());
    const cloud::JsonBody body = cloud::orderedJsonObject(
        {{QStringLiteral("fingerprint"), *fingerprint},
         {QStringLiteral("proposed_token"), *proposed},
         {QStringLiteral("name"), descriptor.name},
         {QStringLiteral("device_type"), descriptor.deviceType},
         {QStringLiteral("platform"), QStringLiteral("Linux")},
         {QStringLiteral("attributes"), writeDeviceCapabilities(capabilities)}});
    auto api = api_;
    QCoro::Task<std::expected<HttpRequest, cloud::APIError>> making =
        api->makeRequest(QStringLiteral("/account/devices"), "POST", body);
    auto request = co_await std::move(making);
    std::expected<std::pair<QUuid, std::optional<QString>>, cloud::APIError> answer;
    if (!request) {
        answer = std::unexpected(request.error());
    } else {
        cloud::ResponseType<std::pair<QUuid, std::optional<QString>>> type;
        type.read = readDeviceRegistration;
        QCoro::Task<std::expected<std::pair<QUuid, std::optional<QString>>, cloud::APIError>>
            sending = api->request(std::move(*request), std::move(type));
        answer = co_await std::move(sending);
    }
    if (!self) {
        co_return Result(std::unexpected(AuthError::invalidCredentials()));
    }
    if (!answer) {
        log(deviceRegistrationFailureLine(answer.error()));
        co_return Result(std::unexpected(authErrorFrom(answer.error())));
    }
    const QString token = answer->second.value_or(*proposed);
    QCoro::Task<Result> committing = completeDeviceRegistration(answer->first, token);
    Result committed = co_await std::move(committing);
    if (!committed) {
        log(QStringLiteral("[AccountManager] Device registration failed: ") +
            committed.error().description());
        co_return committed;
    }
    if (self) {
        setSetting(kLastReportedAppVersion, deps_.environment->appVersion());
    }
    co_return Result();
}

QCoro::Task<std::expected<void, AuthError>> AccountManager::completeDeviceRegistration(
    QUuid deviceId, QString token) {
    using Result = std::expected<void, AuthError>;
    QPointer<AccountManager> self(this);
    QCoro::Task<Result> committing = withCredentials<Result>(
        [deviceId, token](auto& m) { return m.commitPendingDeviceRegistration(deviceId, token); });
    Result committed = co_await std::move(committing);
    if (!committed || !self) {
        co_return committed;
    }
    QCoro::Task<> settingId = setDeviceId(deviceId);
    co_await std::move(settingId);
    if (!self) {
        co_return Result();
    }
    QCoro::Task<> settingToken = setDeviceToken(token);
    co_await std::move(settingToken);
    if (self) {
        enablePushRegistration();
    }
    co_return Result();
}

QCoro::Task<DeviceAuthenticationOutcome> AccountManager::registerDeviceWithRetries() {
    using Kind = DeviceAuthenticationOutcome::Kind;
    QPointer<AccountManager> self(this);
    for (int attempt = 1;; ++attempt) {
        log(QStringLiteral(
                "[AccountManager] User authenticated but no device token; registering device "
                "(attempt %1/%2)")
                .arg(attempt)
                .arg(kDeviceRegistrationAttempts) +
            QChar(0x2026));
        QCoro::Task<std::expected<void, AuthError>> registering = registerDevice();
        const auto registered = co_await std::move(registering);
        if (!self) {
            co_return DeviceAuthenticationOutcome{Kind::registrationFailed, {}};
        }
        if (registered) {
            setNeedsReauthentication(false);
            setDeviceRegistrationBlockMessage(std::nullopt);
            log(QStringLiteral("[AccountManager] Device registered successfully"));
            co_return DeviceAuthenticationOutcome{Kind::deviceAuthenticated, {}};
        }
        const AuthError& e = registered.error();
        if (e.kind == AuthErrorKind::invalidCredentials) {
            log(QStringLiteral("[AccountManager] Device registration rejected by server (auth) ") +
                QChar(0x2014) + QStringLiteral(" prompting re-auth: ") +
                deviceAuthErrorName(e.kind));
            setNeedsReauthentication(true);
            setDeviceRegistrationBlockMessage(std::nullopt);
            co_return DeviceAuthenticationOutcome{Kind::reauthenticationRequired, {}};
        }
        if (e.kind == AuthErrorKind::encryptionSetupIncomplete) {
            log(QStringLiteral(
                "[AccountManager] Device registration blocked until key setup completes"));
            setNeedsReauthentication(false);
            setDeviceRegistrationBlockMessage(e.description());
            co_return DeviceAuthenticationOutcome{Kind::keySetupRequired, e.description()};
        }
        log(QStringLiteral("[AccountManager] Device registration failed (attempt %1/%2): ")
                .arg(attempt)
                .arg(kDeviceRegistrationAttempts) +
            e.description());
        if (attempt == kDeviceRegistrationAttempts) {
            log(QStringLiteral("[AccountManager] Device registration failed after %1 attempts; "
                               "will retry on next launch")
                    .arg(kDeviceRegistrationAttempts));
            setNeedsReauthentication(false);
            setDeviceRegistrationBlockMessage(e.description());
            co_return DeviceAuthenticationOutcome{Kind::registrationFailed, e.description()};
        }
        QCoro::Task<> waiting = deps_.wait(std::chrono::seconds(1 << attempt));
        co_await std::move(waiting);
        if (!self) {
            co_return DeviceAuthenticationOutcome{Kind::registrationFailed, {}};
        }
    }
}

QCoro::Task<DeviceAuthenticationOutcome> AccountManager::ensureDeviceAuthentication() {
    if (deviceCheck_) {
        // A second caller (a double Return, a racing callback) shares the running check
        // instead of failing beside it.
        QFuture<DeviceAuthenticationOutcome> running = *deviceCheck_;
        const DeviceAuthenticationOutcome shared = co_await running;
        co_return shared;
    }
    QPointer<AccountManager> self(this);
    auto promise = std::make_shared<QPromise<DeviceAuthenticationOutcome>>();
    promise->start();
    deviceCheck_ = promise->future();
    QCoro::Task<DeviceAuthenticationOutcome> checking = checkDeviceAuthentication();
    const DeviceAuthenticationOutcome outcome = co_await std::move(checking);
    if (self) {
        deviceCheck_.reset();
    }
    promise->addResult(outcome);
    promise->finish();
    co_return outcome;
}

QCoro::Task<DeviceAuthenticationOutcome> AccountManager::checkDeviceAuthentication() {
    using Kind = DeviceAuthenticationOutcome::Kind;
    if (userToken_ && deviceToken_) {
        setNeedsReauthentication(false);
        setDeviceRegistrationBlockMessage(std::nullopt);
        QCoro::Task<> reporting = reportAppVersionIfNeeded();
        co_await std::move(reporting);
        co_return DeviceAuthenticationOutcome{Kind::deviceAuthenticated, {}};
    }
    if (userToken_) {
        QCoro::Task<DeviceAuthenticationOutcome> registering = registerDeviceWithRetries();
        const DeviceAuthenticationOutcome outcome = co_await std::move(registering);
        co_return outcome;
    }
    log(QStringLiteral("[AccountManager] No user session on startup (refresh token lapsed) ") +
        QChar(0x2014) + QStringLiteral(" device auth blocked, prompting re-auth"));
    setNeedsReauthentication(true);
    setDeviceRegistrationBlockMessage(std::nullopt);
    co_return DeviceAuthenticationOutcome{Kind::reauthenticationRequired, {}};
}

QCoro::Task<std::expected<void, AuthError>> AccountManager::requireDeviceAuthentication() {
    using Kind = DeviceAuthenticationOutcome::Kind;
    using Result = std::expected<void, AuthError>;
    QCoro::Task<DeviceAuthenticationOutcome> checking = ensureDeviceAuthentication();
    const DeviceAuthenticationOutcome outcome = co_await std::move(checking);
    switch (outcome.kind) {
        case Kind::deviceAuthenticated:
            co_return Result();
        case Kind::reauthenticationRequired:
            co_return Result(std::unexpected(AuthError::serverError(QStringLiteral(
                "Your account was accepted, but this computer could not be authenticated. "
                "Please sign in again."))));
        case Kind::registrationFailed:
            co_return Result(std::unexpected(AuthError::serverError(
                QStringLiteral(
                    "Your account was accepted, but Corvanta could not register this computer. ") +
                outcome.message + QStringLiteral(" Please try again."))));
        case Kind::keySetupRequired:
            break;
    }
    co_return Result(std::unexpected(AuthError::encryptionSetupIncomplete(outcome.message)));
}

QCoro::Task<> AccountManager::reportAppVersionIfNeeded() {
    const QString version = deps_.environment->appVersion();
    if (settingText(kLastReportedAppVersion) == version || !userToken_ || !deviceId_) {
        co_return;
    }
    QPointer<AccountManager> self(this);
    const QUuid device = *deviceId_;
    QCoro::Task<DeviceDescriptor> describing = currentDeviceDescriptor();
    const DeviceDescriptor descriptor = co_await std::move(describing);
    const cloud::JsonBody body =
        cloud::orderedJsonObject({{QStringLiteral("name"), descriptor.name},
                                  {QStringLiteral("device_type"), descriptor.deviceType},
                                  {QStringLiteral("attributes"),
                                   writeDeviceCapabilities(DeviceCapabilities::current(version))}});
    auto api = api_;
    QCoro::Task<std::expected<HttpRequest, cloud::APIError>> making = api->makeRequest(
        QStringLiteral("/account/devices/") + device.toString(QUuid::WithoutBraces).toLower(),
        "PUT", body);
    auto request = co_await std::move(making);
    std::expected<cloud::EmptyResponse, cloud::APIError> answer;
    if (!request) {
        answer = std::unexpected(request.error());
    } else {
        QCoro::Task<std::expected<cloud::EmptyResponse, cloud::APIError>> sending =
            api->request(std::move(*request), cloud::emptyResponse());
        answer = co_await std::move(sending);
    }
    if (!self) {
        co_return;
    }
    if (!answer) {
        log(QStringLiteral("[AccountManager] Version report failed: ") +
            answer.error().description());
        co_return;
    }
    setSetting(kLastReportedAppVersion, version);
    log(QStringLiteral("[AccountManager] Reported app version ") + version +
        QStringLiteral(" to server"));
}

QCoro::Task<> AccountManager::deviceTrustHeartbeat() {
    if (needsReauthentication_ || !userToken_ || !deviceToken_ || !deviceId_) {
        co_return;
    }
    QPointer<AccountManager> self(this);
    auto api = api_;
    QCoro::Task<std::expected<HttpRequest, cloud::APIError>> making = api->makeRequest(
        QStringLiteral("/account/devices/") + deviceId_->toString(QUuid::WithoutBraces).toLower(),
        "GET");
    auto request = co_await std::move(making);
    std::expected<DeviceListItem, cloud::APIError> answer;
    if (!request) {
        answer = std::unexpected(request.error());
    } else {
        cloud::ResponseType<DeviceListItem> type;
        type.read = readDeviceListItem;
        QCoro::Task<std::expected<DeviceListItem, cloud::APIError>> sending =
            api->request(std::move(*request), std::move(type));
        answer = co_await std::move(sending);
    }
    if (!self || answer) {
        co_return;
    }
    const cloud::APIError& e = answer.error();
    if (e.kind == cloud::APIErrorKind::unauthorized) {
        setNeedsReauthentication(true);
        setDeviceRegistrationBlockMessage(std::nullopt);
        log(QStringLiteral("[AccountManager] Device trust requires signing in again"));
        co_return;
    }
    if (e.kind == cloud::APIErrorKind::clientError &&
        cloud::APIClient::isForcedRemovalErrorCode(e.code)) {
        // The cloud client has started the local removal for this answer.
        co_return;
    }
    log(QStringLiteral("[AccountManager] Device trust heartbeat failed transiently: ") +
        e.description());
}

QCoro::Task<std::expected<QList<DeviceListItem>, AuthError>> AccountManager::listDevices() {
    using Result = std::expected<QList<DeviceListItem>, AuthError>;
    if (!userToken_) {
        co_return Result(std::unexpected(AuthError::invalidCredentials()));
    }
    auto api = api_;
    QCoro::Task<std::expected<HttpRequest, cloud::APIError>> making =
        api->makeRequest(QStringLiteral("/account/devices"), "GET");
    auto request = co_await std::move(making);
    std::expected<QList<DeviceListItem>, cloud::APIError> answer;
    if (!request) {
        answer = std::unexpected(request.error());
    } else {
        cloud::ResponseType<QList<DeviceListItem>> type;
        type.read = readDeviceList;
        QCoro::Task<std::expected<QList<DeviceListItem>, cloud::APIError>> sending =
            api->request(std::move(*request), std::move(type));
        answer = co_await std::move(sending);
    }
    if (!answer) {
        deps_.log(QStringLiteral("[AccountManager] Device list failed: ") +
                  answer.error().description());
        co_return Result(std::unexpected(authErrorFrom(answer.error())));
    }
    co_return Result(std::move(*answer));
}

QCoro::Task<std::expected<void, AuthError>> AccountManager::deactivateDevice(QUuid id) {
    using Result = std::expected<void, AuthError>;
    if (!userToken_) {
        co_return Result(std::unexpected(AuthError::invalidCredentials()));
    }
    auto api = api_;
    QCoro::Task<std::expected<HttpRequest, cloud::APIError>> making = api->makeRequest(
        QStringLiteral("/account/devices/") + id.toString(QUuid::WithoutBraces).toLower(),
        "DELETE");
    auto request = co_await std::move(making);
    std::expected<cloud::EmptyResponse, cloud::APIError> answer;
    if (!request) {
        answer = std::unexpected(request.error());
    } else {
        QCoro::Task<std::expected<cloud::EmptyResponse, cloud::APIError>> sending =
            api->request(std::move(*request), cloud::emptyResponse());
        answer = co_await std::move(sending);
    }
    if (!answer) {
        deps_.log(QStringLiteral("[AccountManager] Device deactivation failed: ") +
                  answer.error().description());
        co_return Result(std::unexpected(authErrorFrom(answer.error())));
    }
    co_return Result();
}

}  // namespace corvanta::desktop
