#include "connections/connection_service.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPromise>
#include <QSettings>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <utility>

#include "base/json_escape.hpp"
#include "keys/encryption_service.hpp"
#include "models/uuid_text.hpp"
#include "net/cloud_address.hpp"

Q_LOGGING_CATEGORY(lcConnections, "corvanta.connections")

namespace corvanta::desktop {

namespace {

const QString kServiceTag = QStringLiteral("[ConnectionService] ");

void connectionsLog(const QString& line) {
    qCInfo(lcConnections).noquote() << kServiceTag + line;
}

QString connectionIdUpper(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// "yyyy-MM-dd HH:mm:ss +0000", or "nil".
QString connectionExpiryText(const std::optional<Instant>& at) {
    if (!at) {
        return QStringLiteral("nil");
    }
    const auto ms = static_cast<qint64>(std::floor(at->secondsSince1970)) * 1000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)
               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" +0000");
}

// A direct refresh goes only to an https endpoint with a host.
bool connectionHttpsTokenUrl(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// The cloud's token answer (keys already camelCase) with the fallback refresh token.
std::expected<OAuthTokens, QString> connectionTokensFromResponse(
    const QJsonValue& body, const std::optional<QString>& fallbackRefreshToken) {
    if (!body.isObject()) {
        return std::unexpected(QStringLiteral("the token answer is not an object"));
    }
    const QJsonObject object = body.toObject();
    const QJsonValue access = object.value(QStringLiteral("accessToken"));
    const QJsonValue type = object.value(QStringLiteral("tokenType"));
    if (!access.isString() || !type.isString()) {
        return std::unexpected(QStringLiteral("the token answer lacks its token or type"));
    }
    OAuthTokens tokens{access.toString(), fallbackRefreshToken, type.toString(), std::nullopt,
                       std::nullopt};
    const QJsonValue refresh = object.value(QStringLiteral("refreshToken"));
    if (refresh.isString()) {
        tokens.refreshToken = refresh.toString();
    }
    const QJsonValue expires = object.value(QStringLiteral("expiresAt"));
    if (expires.isDouble()) {
        tokens.expiresAt = Instant{std::floor(expires.toDouble())};
    } else if (!expires.isUndefined() && !expires.isNull()) {
        return std::unexpected(QStringLiteral("the token answer's expiry is not a number"));
    }
    const QJsonValue scope = object.value(QStringLiteral("scope"));
    if (scope.isString()) {
        tokens.scope = scope.toString();
    }
    return tokens;
}

// A request body with its members in the order given.
QByteArray connectionJsonBody(const QList<QPair<const char*, QString>>& members) {
    std::string out = "{";
    for (const auto& [key, value] : members) {
        if (out.size() > 1) {
            out.push_back(',');
        }
        corvanta_base::json::append_quoted(out, key);
        out.push_back(':');
        corvanta_base::json::append_quoted(out, value.toStdString());
    }
    out.push_back('}');
    return QByteArray::fromStdString(out);
}

QString connectionApiErrorText(const APIError& error) {
    return error.message;
}

}  // namespace

std::shared_ptr<ProviderConnectionService> ProviderConnectionService::create(
    ConnectionServiceParts parts) {
    return std::make_shared<ProviderConnectionService>(std::move(parts));
}

ProviderConnectionService::ProviderConnectionService(ConnectionServiceParts parts)
    : parts_(std::move(parts)) {
    if (!parts_.schedule) {
        parts_.schedule = [](std::chrono::milliseconds delay, std::function<void()> work) {
            QCoreApplication* app = QCoreApplication::instance();
            if (app == nullptr) {
                return;
            }
            QMetaObject::invokeMethod(
                app,
                [delay, work = std::move(work)] {
                    QTimer::singleShot(delay, QCoreApplication::instance(), work);
                },
                Qt::QueuedConnection);
        };
    }
    if (!parts_.loadPendingUploads) {
        parts_.loadPendingUploads = [] {
            return QSettings()
                .value(QStringLiteral("connections/pendingTokenUploads"))
                .toStringList();
        };
    }
    if (!parts_.savePendingUploads) {
        parts_.savePendingUploads = [](const QStringList& ids) {
            QSettings settings;
            if (ids.isEmpty()) {
                settings.remove(QStringLiteral("connections/pendingTokenUploads"));
            } else {
                settings.setValue(QStringLiteral("connections/pendingTokenUploads"), ids);
            }
        };
    }
    if (!parts_.loadInitiated) {
        parts_.loadInitiated = [] {
            QHash<QUuid, double> out;
            const QVariantMap saved =
                QSettings().value(QStringLiteral("connections/initiated")).toMap();
            for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
                bool ok = false;
                const double at = it.value().toDouble(&ok);
                if (const std::optional<QUuid> id = parseUuid(it.key()); id && ok) {
                    out.insert(*id, at);
                }
            }
            return out;
        };
    }
    if (!parts_.saveInitiated) {
        parts_.saveInitiated = [](const QHash<QUuid, double>& initiated) {
            QSettings settings;
            if (initiated.isEmpty()) {
                settings.remove(QStringLiteral("connections/initiated"));
                return;
            }
            QVariantMap map;
            for (auto it = initiated.cbegin(); it != initiated.cend(); ++it) {
                map.insert(uuidLower(it.key()), it.value());
            }
            settings.setValue(QStringLiteral("connections/initiated"), map);
        };
    }
    {
        // Authorisations older than the hour are of no more use.
        const double at = now().secondsSince1970;
        const QHash<QUuid, double> saved = parts_.loadInitiated();
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            if (at - it.value() <= kInitiationWindowSeconds && at >= it.value()) {
                initiated_.insert(it.key(), it.value());
            }
        }
        if (initiated_.size() != saved.size()) {
            parts_.saveInitiated(initiated_);
        }
    }
    if (!parts_.directRefresh) {
        parts_.directRefresh = [](const std::string& url, const std::string& clientId,
                                  const std::string& refreshToken) {
            return corvanta_core::refresh_oauth_token(url, clientId, refreshToken);
        };
    }
}

Instant ProviderConnectionService::now() const {
    if (parts_.now) {
        return parts_.now();
    }
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

QFuture<std::expected<OAuthTokens, TokenError>> ProviderConnectionService::getValidTokens(
    const QUuid& connectionId, const Source& source) {
    return validTokens(connectionId, source).then([](const TokensOutcome& outcome) {
        if (!outcome) {
            return std::expected<OAuthTokens, TokenError>(
                std::unexpected(TokenError{outcome.error().text()}));
        }
        return std::expected<OAuthTokens, TokenError>(*outcome);
    });
}

QFuture<ProviderConnectionService::TokensOutcome> ProviderConnectionService::validTokens(
    const QUuid& connectionId, const Source& source) {
    std::lock_guard lock(mutex_);
    if (auto it = running_.find(connectionId); it != running_.end()) {
        return *it;
    }
    auto self = shared_from_this();
    QFuture<TokensOutcome> call =
        QtConcurrent::run(QThreadPool::globalInstance(), [self, connectionId, source] {
            TokensOutcome outcome = self->validTokensNow(connectionId, source);
            {
                std::lock_guard done(self->mutex_);
                self->running_.remove(connectionId);
            }
            return outcome;
        });
    running_.insert(connectionId, call);
    return call;
}

std::expected<std::optional<OAuthTokens>, TokenStorageError> ProviderConnectionService::getTokens(
    const QUuid& connectionId) {
    if (!parts_.encryption->isInitialized()) {
        return std::unexpected(TokenStorageError::encryptionNotReady());
    }
    const std::optional<QString> blob =
        parts_.rows ? parts_.rows->tokenBlob(connectionId) : std::nullopt;
    if (!blob) {
        return std::optional<OAuthTokens>{};
    }
    auto tokens = openOAuthTokens(*parts_.encryption, *blob);
    if (!tokens) {
        return std::unexpected(tokens.error());
    }
    return std::optional<OAuthTokens>(std::move(*tokens));
}

std::expected<QString, TokenStorageError> ProviderConnectionService::storeTokens(
    const OAuthTokens& tokens, const QUuid& connectionId, bool markCompleted) {
    auto blob = sealOAuthTokens(*parts_.encryption, tokens);
    if (!blob) {
        return std::unexpected(blob.error());
    }
    if (parts_.rows) {
        parts_.rows->writeTokens(connectionId, *blob, markCompleted);
    }
    uploadEncryptedTokens(*blob, connectionId);
    return *blob;
}

ProviderConnectionService::TokensOutcome ProviderConnectionService::validTokensNow(
    const QUuid& connectionId, const Source& source) {
    const QString idText = connectionIdUpper(connectionId);
    connectionsLog(QStringLiteral("Getting tokens for connection ") + idText);
    auto stored = getTokens(connectionId);
    if (!stored || !*stored) {
        connectionsLog(QStringLiteral("No tokens found for connection ") + idText);
        return std::unexpected(TokenStorageError::notFound());
    }
    const OAuthTokens tokens = **stored;
    const bool expired = tokensExpired(tokens, now());
    connectionsLog(QStringLiteral("Found tokens, expired: ") +
                   (expired ? QStringLiteral("true") : QStringLiteral("false")) +
                   QStringLiteral(", expiresAt: ") + connectionExpiryText(tokens.expiresAt));
    if (!expired) {
        return tokens;
    }
    if (!tokens.refreshToken) {
        connectionsLog(QStringLiteral("Tokens expired but no refresh token available"));
        const TokenStorageError error = TokenStorageError::refreshFailed(
            QStringLiteral("No refresh token available. Please reconnect the account."));
        handleRefreshFailure(error, connectionId, source);
        return std::unexpected(error);
    }
    connectionsLog(QStringLiteral("Tokens expired, refreshing..."));
    TokensOutcome refreshed = refreshAccessToken(connectionId, *tokens.refreshToken, source);
    if (refreshed) {
        auto written = storeTokens(*refreshed, connectionId, false);
        if (!written) {
            refreshed = std::unexpected(written.error());
        }
    }
    if (!refreshed) {
        handleRefreshFailure(refreshed.error(), connectionId, source);
        return refreshed;
    }
    connectionsLog(QStringLiteral("Refreshed tokens stored, expiresAt: ") +
                   connectionExpiryText(refreshed->expiresAt));
    if (parts_.rows) {
        parts_.rows->setStatus(connectionId, QStringLiteral("active"));
    }
    return refreshed;
}

ProviderConnectionService::TokensOutcome ProviderConnectionService::refreshAccessToken(
    const QUuid& connectionId, const QString& refreshToken, const Source& source) {
    const std::optional<PublicOAuthConfig>& config = source.oauthConfig;
    const bool direct = config && config->authType == QLatin1String("oauth2") && config->tokenUrl &&
                        config->clientId;
    if (direct && !connectionHttpsTokenUrl(*config->tokenUrl)) {
        connectionsLog(QStringLiteral("Token URL of ") + source.slug +
                       QStringLiteral(" is not https; refreshing through the server"));
    } else if (direct) {
        auto result =
            parts_.directRefresh(config->tokenUrl->toStdString(), config->clientId->toStdString(),
                                 refreshToken.toStdString());
        if (result) {
            OAuthTokens tokens{QString::fromStdString(result->access_token), refreshToken,
                               QStringLiteral("Bearer"), std::nullopt, std::nullopt};
            if (result->refresh_token) {
                tokens.refreshToken = QString::fromStdString(*result->refresh_token);
            }
            if (result->token_type) {
                tokens.tokenType = QString::fromStdString(*result->token_type);
            }
            if (result->expires_in) {
                tokens.expiresAt = Instant{std::floor(now().secondsSince1970) +
                                           static_cast<double>(*result->expires_in)};
            }
            if (result->scope) {
                tokens.scope = QString::fromStdString(*result->scope);
            }
            connectionsLog(QStringLiteral("Direct token refresh succeeded for ") + source.slug);
            return tokens;
        }
        connectionsLog(QStringLiteral("Direct refresh failed, falling back to server proxy: ") +
                       QString::fromStdString(result.error().display()));
    }
    return refreshViaServer(connectionId, refreshToken, source);
}

ProviderConnectionService::TokensOutcome ProviderConnectionService::refreshViaServer(
    const QUuid& connectionId, const QString& refreshToken, const Source& source) {
    connectionsLog(QStringLiteral("Falling back to server proxy for token refresh"));
    std::expected<OAuthTokens, QString> tokens = std::unexpected(QStringLiteral("no cloud client"));
    if (parts_.apiClient) {
        auto request = parts_.apiClient->makeRequest(QStringLiteral("/connections/") +
                                                         connectionIdUpper(connectionId) +
                                                         QStringLiteral("/refresh"),
                                                     "POST");
        if (!request) {
            tokens = std::unexpected(connectionApiErrorText(request.error()));
        } else {
            request->body = connectionJsonBody({{"refresh_token", refreshToken}});
            QFuture<std::expected<QJsonValue, APIError>> sent = parts_.apiClient->request(*request);
            sent.waitForFinished();
            if (sent.isCanceled() || sent.resultCount() == 0) {
                tokens = std::unexpected(QStringLiteral("the refresh request was cancelled"));
            } else if (const auto answer = sent.result(); !answer) {
                tokens = std::unexpected(connectionApiErrorText(answer.error()));
            } else {
                tokens = connectionTokensFromResponse(*answer, refreshToken);
            }
        }
    }
    if (tokens) {
        return std::move(*tokens);
    }
    connectionsLog(QStringLiteral("Token refresh failed: ") + tokens.error());
    const std::optional<QString> action = source.errorAction(tokens.error());
    if (action && *action == QLatin1String("reconnect")) {
        connectionsLog(QStringLiteral("Error matched reconnection pattern for ") + source.slug);
        return std::unexpected(TokenStorageError::authorizationExpired(connectionId));
    }
    return std::unexpected(TokenStorageError::refreshFailed(tokens.error()));
}

void ProviderConnectionService::handleRefreshFailure(const TokenStorageError& error,
                                                     const QUuid& connectionId,
                                                     const Source& source) {
    const QString description = error.text();
    bool terminal = false;
    if ((error.kind == TokenStorageErrorKind::refreshFailed &&
         description.contains(QStringLiteral("No refresh token available"))) ||
        error.kind == TokenStorageErrorKind::authorizationExpired) {
        terminal = true;
    } else {
        const std::optional<QString> action = source.errorAction(description);
        terminal = action && *action == QLatin1String("reconnect");
    }
    if (!terminal) {
        return;
    }
    connectionsLog(QStringLiteral("Token refresh terminal error. Updating connection ") +
                   connectionIdUpper(connectionId) +
                   QStringLiteral(" status to needs_reconnection"));
    if (parts_.rows) {
        parts_.rows->setStatus(connectionId, QStringLiteral("needs_reconnection"));
    }
}

std::expected<QJsonValue, QString> ProviderConnectionService::postJson(const QString& path,
                                                                       const QByteArray& body) {
    if (!parts_.apiClient) {
        return std::unexpected(QStringLiteral("no cloud client"));
    }
    auto request = parts_.apiClient->makeRequest(path, "POST");
    if (!request) {
        return std::unexpected(connectionApiErrorText(request.error()));
    }
    request->body = body;
    QFuture<std::expected<QJsonValue, APIError>> sent = parts_.apiClient->request(*request);
    sent.waitForFinished();
    if (sent.isCanceled() || sent.resultCount() == 0) {
        return std::unexpected(QStringLiteral("the request was cancelled"));
    }
    const auto answer = sent.result();
    if (!answer) {
        return std::unexpected(connectionApiErrorText(answer.error()));
    }
    return *answer;
}

QFuture<std::expected<QUrl, QString>> ProviderConnectionService::initiateConnection(
    const QString& sourceSlug, const std::optional<QString>& loginHint) {
    auto self = shared_from_this();
    return QtConcurrent::run(
        QThreadPool::globalInstance(),
        [self, sourceSlug, loginHint]() -> std::expected<QUrl, QString> {
            QList<QPair<const char*, QString>> members{{"source", sourceSlug}};
            if (loginHint) {
                members.append({"login_hint", *loginHint});
            }
            const QByteArray body = connectionJsonBody(members);
            auto answer = self->postJson(QStringLiteral("/connections/initiate"), body);
            if (!answer) {
                return std::unexpected(answer.error());
            }
            const QJsonObject object = answer->toObject();
            const std::optional<QUuid> id =
                parseUuid(object.value(QStringLiteral("connectionId")).toString());
            const QUrl url(object.value(QStringLiteral("oauthUrl")).toString(), QUrl::StrictMode);
            if (!id) {
                return std::unexpected(QStringLiteral("the answer names no connection"));
            }
            // Only an https page with a host is opened (in a development build also plain http to
            // loopback); the address itself is never logged.
            if (!acceptsCloudGivenAddress(
                    url, self->parts_.allowLoopbackHttp.value_or(isDevelopmentBuild()))) {
                return std::unexpected(QStringLiteral("bad URL"));
            }
            self->authorizationStarted(*id);
            return url;
        });
}

void ProviderConnectionService::authorizationStarted(const QUuid& connectionId) {
    std::lock_guard lock(initiatedMutex_);
    initiated_.insert(connectionId, now().secondsSince1970);
    parts_.saveInitiated(initiated_);
}

bool ProviderConnectionService::readyToExchange() {
    return parts_.encryption->isInitialized() && parts_.rows && parts_.rows->storageOpen();
}

QFuture<std::expected<void, QString>> ProviderConnectionService::exchangeCode(
    const QString& code, const QString& state, const QUuid& connectionId) {
    auto self = shared_from_this();
    return QtConcurrent::run(
        QThreadPool::globalInstance(),
        [self, code, state, connectionId]() -> std::expected<void, QString> {
            const QString idText = connectionIdUpper(connectionId);
            {
                std::lock_guard lock(self->initiatedMutex_);
                const auto it = self->initiated_.constFind(connectionId);
                const double at = self->now().secondsSince1970;
                if (it == self->initiated_.constEnd() || at - *it > kInitiationWindowSeconds ||
                    at < *it) {
                    connectionsLog(QStringLiteral("Refusing a callback for connection ") + idText +
                                   QStringLiteral(" not initiated here"));
                    return std::unexpected(
                        QStringLiteral("This connection was not started on this device."));
                }
            }
            // The code is single-use: never spend it without keys and storage for the tokens.
            if (!self->parts_.encryption->isInitialized()) {
                return std::unexpected(TokenStorageError::encryptionNotReady().text());
            }
            if (!self->readyToExchange()) {
                return std::unexpected(
                    TokenStorageError::storageFailed(QStringLiteral("no account database is open"))
                        .text());
            }
            connectionsLog(QStringLiteral("Exchanging code for tokens, connection ") + idText);
            auto answer = self->postJson(QStringLiteral("/connections/connect"),
                                         connectionJsonBody({{"code", code}, {"state", state}}));
            if (!answer) {
                return std::unexpected(answer.error());
            }
            auto tokens = connectionTokensFromResponse(*answer, std::nullopt);
            if (!tokens) {
                return std::unexpected(tokens.error());
            }
            auto stored = self->storeTokens(*tokens, connectionId, true);
            if (!stored) {
                return std::unexpected(stored.error().text());
            }
            {
                std::lock_guard lock(self->initiatedMutex_);
                self->initiated_.remove(connectionId);
                self->parts_.saveInitiated(self->initiated_);
            }
            // The cloud's copy must hold these tokens before connections are loaded from it.
            self->uploadSettled(connectionId).waitForFinished();
            connectionsLog(QStringLiteral("Tokens exchanged and stored for connection ") + idText);
            return {};
        });
}

void ProviderConnectionService::uploadEncryptedTokens(const QString& blob,
                                                      const QUuid& connectionId) {
    markUploadPending(connectionId, true);
    {
        std::lock_guard lock(mutex_);
        if (auto it = uploads_.find(connectionId); it != uploads_.end()) {
            it->waiting = blob;  // the latest blob replaces any waiting one
            return;
        }
        uploads_.insert(connectionId, UploadSlot{});
    }
    sendUpload(connectionId, blob);
}

void ProviderConnectionService::markUploadPending(const QUuid& connectionId, bool pending) {
    std::lock_guard lock(pendingMutex_);
    QStringList ids = parts_.loadPendingUploads();
    const QString id = uuidLower(connectionId);
    const bool listed = ids.contains(id);
    if (pending == listed) {
        return;
    }
    if (pending) {
        ids.append(id);
    } else {
        ids.removeAll(id);
    }
    parts_.savePendingUploads(ids);
}

void ProviderConnectionService::resumePendingUploads() {
    QStringList ids;
    {
        std::lock_guard lock(pendingMutex_);
        ids = parts_.loadPendingUploads();
    }
    for (const QString& text : ids) {
        const std::optional<QUuid> id = parseUuid(text);
        if (id) {
            std::lock_guard lock(mutex_);
            if (uploads_.contains(*id)) {
                continue;  // its upload is under way
            }
        }
        const std::optional<QString> blob =
            id && parts_.rows ? parts_.rows->tokenBlob(*id) : std::nullopt;
        if (!blob) {
            continue;  // no row (yet) or no tokens: kept for a later resume
        }
        uploadEncryptedTokens(*blob, *id);
    }
}

QSet<QUuid> ProviderConnectionService::tokensAwaitingUpload() {
    QStringList ids;
    {
        std::lock_guard lock(pendingMutex_);
        ids = parts_.loadPendingUploads();
    }
    QSet<QUuid> out;
    for (const QString& text : ids) {
        if (const std::optional<QUuid> id = parseUuid(text)) {
            out.insert(*id);
        }
    }
    return out;
}

void ProviderConnectionService::sendUpload(const QUuid& connectionId, const QString& blob) {
    const QString idText = connectionIdUpper(connectionId);
    std::optional<HttpRequest> request;
    if (parts_.apiClient) {
        auto made = parts_.apiClient->makeRequest(
            QStringLiteral("/connections/") + idText + QStringLiteral("/tokens"), "PUT");
        if (made) {
            request = std::move(*made);
        } else {
            connectionsLog(QStringLiteral("Failed to upload encrypted tokens: ") +
                           connectionApiErrorText(made.error()));
        }
    }
    if (!request) {
        uploadFinished(connectionId, false);
        return;
    }
    request->body = connectionJsonBody({{"tokens", blob}});
    auto self = shared_from_this();
    QFuture<std::expected<QJsonValue, APIError>> sent = parts_.apiClient->request(*request);
    sent.then(QThreadPool::globalInstance(),
              [self, connectionId, idText](QFuture<std::expected<QJsonValue, APIError>> done) {
                  bool succeeded = false;
                  if (done.isCanceled() || done.resultCount() == 0) {
                      connectionsLog(
                          QStringLiteral("Failed to upload encrypted tokens: the "
                                         "request was cancelled"));
                  } else if (const auto answer = done.result(); !answer) {
                      connectionsLog(QStringLiteral("Failed to upload encrypted tokens: ") +
                                     connectionApiErrorText(answer.error()));
                  } else {
                      succeeded = true;
                      connectionsLog(QStringLiteral("Uploaded encrypted tokens for connection ") +
                                     idText);
                  }
                  self->uploadFinished(connectionId, succeeded);
              });
}

void ProviderConnectionService::uploadFinished(const QUuid& connectionId, bool succeeded) {
    std::optional<QString> next;
    std::optional<std::chrono::milliseconds> retryIn;
    bool done = false;
    QList<std::shared_ptr<QPromise<void>>> settled;
    {
        std::lock_guard lock(mutex_);
        auto it = uploads_.find(connectionId);
        if (it == uploads_.end()) {
            return;
        }
        if (it->waiting) {
            next = std::move(*it->waiting);
            it->waiting.reset();
            it->failures = 0;
        } else if (!succeeded && it->failures + 1 < kMaxUploadSends) {
            ++it->failures;
            retryIn = std::chrono::milliseconds(1000LL << (it->failures - 1));
        } else {
            done = true;
        }
    }
    if (next) {
        sendUpload(connectionId, *next);
        return;
    }
    if (retryIn) {
        auto self = shared_from_this();
        parts_.schedule(*retryIn, [self, connectionId] { self->retryUpload(connectionId); });
        return;
    }
    // The slot stays until the pending list is updated: a waiter of uploadsSettled() may let go
    // of what the list's callbacks use as soon as it sees no upload left.
    if (done && succeeded) {
        markUploadPending(connectionId, false);
    }
    {
        std::lock_guard lock(mutex_);
        auto it = uploads_.find(connectionId);
        if (it == uploads_.end()) {
            return;
        }
        if (it->waiting) {
            // A newer blob came while the list was updated: it goes, and is pending again.
            next = std::move(*it->waiting);
            it->waiting.reset();
            it->failures = 0;
        } else {
            uploads_.erase(it);
            settled = connectionWaiters_.take(connectionId);
            if (uploads_.isEmpty()) {
                settled.append(settledWaiters_);
                settledWaiters_.clear();
            }
        }
    }
    if (next) {
        markUploadPending(connectionId, true);
        sendUpload(connectionId, *next);
        return;
    }
    for (const auto& promise : settled) {
        promise->finish();
    }
}

void ProviderConnectionService::retryUpload(const QUuid& connectionId) {
    std::optional<QString> newer;
    {
        std::lock_guard lock(mutex_);
        auto it = uploads_.find(connectionId);
        if (it != uploads_.end() && it->waiting) {
            newer = std::move(*it->waiting);
            it->waiting.reset();
            it->failures = 0;
        }
    }
    if (newer) {
        // A newer blob came meanwhile: that one goes.
        sendUpload(connectionId, *newer);
        return;
    }
    // The blob stored by now, which a later store may have replaced.
    const std::optional<QString> blob =
        parts_.rows ? parts_.rows->tokenBlob(connectionId) : std::nullopt;
    if (!blob) {
        uploadFinished(connectionId, true);
        return;
    }
    sendUpload(connectionId, *blob);
}

QFuture<void> ProviderConnectionService::uploadsSettled() {
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    std::lock_guard lock(mutex_);
    if (uploads_.isEmpty()) {
        promise->finish();
    } else {
        settledWaiters_.push_back(promise);
    }
    return future;
}

QFuture<void> ProviderConnectionService::uploadSettled(const QUuid& connectionId) {
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    std::lock_guard lock(mutex_);
    if (!uploads_.contains(connectionId)) {
        promise->finish();
    } else {
        connectionWaiters_[connectionId].push_back(promise);
    }
    return future;
}

}  // namespace corvanta::desktop
