/*
 * Hands out usable OAuth tokens for provider connections and keeps the cloud's encrypted copy in
 * step with the local one. A token request reads the sealed blob from the connection's row,
 * refreshes it if expired, directly or through the server, then stores the result and uploads the
 * same blob. A new connection runs in two steps: initiateConnection records the start, and
 * exchangeCode accepts a callback only for a recorded start within the time window. Lookups,
 * uploads and their waiters share mutex_, while initiatedMutex_ and pendingMutex_ guard the two
 * remembered lists. Cloud answers continue through futures, so the service must be owned by a
 * shared_ptr.
 */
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

// Upper case is the form used in log lines and request paths. The remembered lists use uuidLower
// instead, so the two texts must not be compared with each other.
QString connectionIdUpper(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// "yyyy-MM-dd HH:mm:ss +0000", or "nil".
QString connectionExpiryText(const std::optional<Instant>& at) {
    if (!at) {
        return QStringLiteral("nil");
    }
    // Whole seconds, rounded down before the cast: 1700000000.9 becomes 1700000000000 ms and
    // prints as 2023-11-14 22:13:20 +0000. The floor also rounds times before 1970 downwards,
    // where a bare cast would round towards zero.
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
    // A missing member reads as an undefined value, so this one test covers both an absent member
    // and one of the wrong type.
    if (!access.isString() || !type.isString()) {
        return std::unexpected(QStringLiteral("the token answer lacks its token or type"));
    }
    // Starts from the fallback refresh token, which stays in place when the answer carries none. A
    // refresh passes the token it has just used; a first exchange has no earlier one and passes
    // nullopt.
    OAuthTokens tokens{access.toString(), fallbackRefreshToken, type.toString(), std::nullopt,
                       std::nullopt};
    const QJsonValue refresh = object.value(QStringLiteral("refreshToken"));
    if (refresh.isString()) {
        tokens.refreshToken = refresh.toString();
    }
    const QJsonValue expires = object.value(QStringLiteral("expiresAt"));
    if (expires.isDouble()) {
        // Seconds since 1970 with any fraction dropped, so 1700000000.7 is kept as 1700000000 and
        // the token counts as expiring slightly early rather than late.
        tokens.expiresAt = Instant{std::floor(expires.toDouble())};
    } else if (!expires.isUndefined() && !expires.isNull()) {
        // A missing or null expiry means that none is known and is accepted. Any other type, such
        // as a number sent as text, rejects the whole answer, so no token is stored with its
        // expiry silently lost.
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
    // Written by hand because QJsonObject sorts its members by key. Members code=a and state=b
    // give {"code":"a","state":"b"}, with both keys and values escaped by append_quoted.
    std::string out = "{";
    for (const auto& [key, value] : members) {
        // The text starts as a single brace, so a length above 1 means that a member is already
        // there and a comma is due.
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

// Runs `then` with the answer of `future` on the shared pool once it is there, holding no
// thread while it is not.
template <class T, class F>
void connectionThen(QFuture<T> future, F then) {
    // Qt skips a continuation that takes a plain value when its future is cancelled. Callers
    // therefore pass futures that end with a result: postJson turns a cancelled request into an
    // error answer for this reason.
    std::move(future).then(QThreadPool::globalInstance(), std::move(then));
}

}  // namespace

QStringList SettingsConnectionServiceMemory::pendingUploads() {
    return QSettings().value(QStringLiteral("connections/pendingTokenUploads")).toStringList();
}

void SettingsConnectionServiceMemory::setPendingUploads(const QStringList& ids) {
    QSettings settings;
    // An empty list removes the key. Reading a missing key gives an empty list again, so both
    // states look the same to pendingUploads.
    if (ids.isEmpty()) {
        settings.remove(QStringLiteral("connections/pendingTokenUploads"));
    } else {
        settings.setValue(QStringLiteral("connections/pendingTokenUploads"), ids);
    }
}

QHash<QUuid, double> SettingsConnectionServiceMemory::initiated() {
    QHash<QUuid, double> out;
    const QVariantMap saved = QSettings().value(QStringLiteral("connections/initiated")).toMap();
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        bool ok = false;
        const double at = it.value().toDouble(&ok);
        // Entries whose key is not a UUID or whose value is not a number are skipped. They are
        // left out of the returned map and disappear from the settings at the next setInitiated.
        if (const std::optional<QUuid> id = parseUuid(it.key()); id && ok) {
            out.insert(*id, at);
        }
    }
    return out;
}

void SettingsConnectionServiceMemory::setInitiated(const QHash<QUuid, double>& initiated) {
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
}

// The service must be created through a shared_ptr, as here: its methods call shared_from_this to
// stay alive while work is queued, and that throws on an object no shared_ptr owns.
std::shared_ptr<ProviderConnectionService> ProviderConnectionService::create(
    ConnectionServiceParts parts) {
    return std::make_shared<ProviderConnectionService>(std::move(parts));
}

ProviderConnectionService::ProviderConnectionService(ConnectionServiceParts parts)
    : parts_(std::move(parts)) {
    // Parts left empty by the caller get working defaults here, before any method can use them. A
    // caller that supplies schedule, memory, now or directRefresh replaces the timer, the
    // settings, the clock or the network call.
    if (!parts_.schedule) {
        parts_.schedule = [](std::chrono::milliseconds delay, std::function<void()> work) {
            QCoreApplication* app = QCoreApplication::instance();
            // With no application object there is no event loop to carry a timer, so the work is
            // dropped. An upload waiting for its retry then stays in the pending list.
            if (app == nullptr) {
                return;
            }
            // The timer is the application thread's; the work (a retry reads the stored blob,
            // which waits on the database queue) runs on the pool.
            QMetaObject::invokeMethod(
                app,
                [delay, work = std::move(work)] {
                    // A single-shot timer needs a thread with an event loop, which pool threads
                    // lack. The queued call first moves to the application thread, and the timer
                    // then hands the work back to the pool.
                    QTimer::singleShot(delay, QCoreApplication::instance(),
                                       [work] { QThreadPool::globalInstance()->start(work); });
                },
                Qt::QueuedConnection);
        };
    }
    if (!parts_.memory) {
        parts_.memory = std::make_shared<SettingsConnectionServiceMemory>();
    }
    {
        // Authorisations older than the hour are of no more use.
        const double at = now().secondsSince1970;
        const QHash<QUuid, double> saved = parts_.memory->initiated();
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            // A start time in the future, as after the clock was set back, is dropped along with
            // those that are too old. exchangeCode applies the same two tests again, since a start
            // can pass here and run out later.
            if (at - it.value() <= kInitiationWindowSeconds && at >= it.value()) {
                initiated_.insert(it.key(), it.value());
            }
        }
        // The settings are rewritten only if something was dropped. No lock is needed, because
        // nothing else can reach the object during construction.
        if (initiated_.size() != saved.size()) {
            parts_.memory->setInitiated(initiated_);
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
    // Milliseconds become seconds with the fraction kept: 1700000000250 gives 1700000000.25. Code
    // that needs whole seconds rounds down itself.
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

// Wraps validTokens and flattens its typed error to text. The conversion has no context of its
// own, so it runs on the thread that finishes the lookup, or on the caller's if the result is
// already there.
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

// Joins concurrent requests for one connection: while a lookup runs, later callers get its future,
// and the source they passed is not used. This keeps two refreshes from spending the same refresh
// token at once, which matters where a provider replaces it on each use.
QFuture<ProviderConnectionService::TokensOutcome> ProviderConnectionService::validTokens(
    const QUuid& connectionId, const Source& source) {
    std::lock_guard lock(mutex_);
    if (auto it = running_.find(connectionId); it != running_.end()) {
        return *it;
    }
    auto self = shared_from_this();
    auto promise = std::make_shared<QPromise<TokensOutcome>>();
    QFuture<TokensOutcome> call = promise->future();
    promise->start();
    // Registered under the same lock as the search above, so two callers cannot both find nothing
    // and start a lookup each.
    running_.insert(connectionId, call);
    // A refresh through the cloud continues when its answer is there: no pool thread waits.
    QThreadPool::globalInstance()->start([self, connectionId, source, promise] {
        self->validTokensNow(connectionId, source,
                             [self, connectionId, promise](TokensOutcome outcome) {
                                 {
                                     std::lock_guard done(self->mutex_);
                                     // Removed before the result is published. A caller who reacts
                                     // to the result by asking again then starts a new lookup
                                     // instead of being handed the finished one.
                                     self->running_.remove(connectionId);
                                 }
                                 promise->addResult(std::move(outcome));
                                 promise->finish();
                             });
    });
    return call;
}

// Has three outcomes: an error when the keys are not ready or the blob cannot be opened, an empty
// optional when there is no blob, and otherwise the tokens. Nothing is refreshed here, so the
// tokens may be expired.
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

// Seals the tokens once and uses that one blob for the row and for the upload, so both copies
// match. The row is written first because an upload retry reads its blob from there. Returning
// does not mean that the upload is over: uploadSettled tells that.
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

// Runs on a pool thread and calls done once on each path, either before returning or later from
// the refresh callback. A caller waits on that call, so a new branch must keep to it.
void ProviderConnectionService::validTokensNow(const QUuid& connectionId, const Source& source,
                                               const TokensDone& done) {
    const QString idText = connectionIdUpper(connectionId);
    connectionsLog(QStringLiteral("Getting tokens for connection ") + idText);
    auto stored = getTokens(connectionId);
    // An unreadable blob or keys that are not ready are reported as not found too. The row's
    // status is left alone in these cases, since they say nothing about the provider's
    // authorisation.
    if (!stored || !*stored) {
        connectionsLog(QStringLiteral("No tokens found for connection ") + idText);
        done(std::unexpected(TokenStorageError::notFound()));
        return;
    }
    const OAuthTokens tokens = **stored;
    const bool expired = tokensExpired(tokens, now());
    connectionsLog(QStringLiteral("Found tokens, expired: ") +
                   (expired ? QStringLiteral("true") : QStringLiteral("false")) +
                   QStringLiteral(", expiresAt: ") + connectionExpiryText(tokens.expiresAt));
    if (!expired) {
        done(tokens);
        return;
    }
    if (!tokens.refreshToken) {
        connectionsLog(QStringLiteral("Tokens expired but no refresh token available"));
        // handleRefreshFailure looks for the words "No refresh token available" in this text to
        // mark the connection for reconnecting. Changing the wording here without changing it
        // there would leave the status as it was.
        const TokenStorageError error = TokenStorageError::refreshFailed(
            QStringLiteral("No refresh token available. Please reconnect the account."));
        handleRefreshFailure(error, connectionId, source);
        done(std::unexpected(error));
        return;
    }
    connectionsLog(QStringLiteral("Tokens expired, refreshing..."));
    auto self = shared_from_this();
    refreshAccessToken(connectionId, *tokens.refreshToken, source,
                       [self, connectionId, source, done](TokensOutcome refreshed) {
                           if (refreshed) {
                               // Stored before the caller gets them, because the provider may have
                               // replaced the refresh token and the old one may no longer work. A
                               // failed store turns the result into an error, so the branch below
                               // handles it like a failed refresh.
                               auto written = self->storeTokens(*refreshed, connectionId, false);
                               if (!written) {
                                   refreshed = std::unexpected(written.error());
                               }
                           }
                           if (!refreshed) {
                               self->handleRefreshFailure(refreshed.error(), connectionId, source);
                               done(std::move(refreshed));
                               return;
                           }
                           connectionsLog(QStringLiteral("Refreshed tokens stored, expiresAt: ") +
                                          connectionExpiryText(refreshed->expiresAt));
                           if (self->parts_.rows) {
                               // Undoes an earlier needs_reconnection, now that a refresh has
                               // shown that the authorisation still works.
                               self->parts_.rows->setStatus(connectionId, QStringLiteral("active"));
                           }
                           done(std::move(refreshed));
                       });
}

// Tries the provider's own token endpoint first, when the source's config is oauth2 with both a
// token URL and a client id. A URL that is not https, or any failure of the direct call, leads on
// to the server, so a direct failure is logged but does not reach the caller.
void ProviderConnectionService::refreshAccessToken(const QUuid& connectionId,
                                                   const QString& refreshToken,
                                                   const Source& source, const TokensDone& done) {
    const std::optional<PublicOAuthConfig>& config = source.oauthConfig;
    const bool direct = config && config->authType == QLatin1String("oauth2") && config->tokenUrl &&
                        config->clientId;
    if (direct && !connectionHttpsTokenUrl(*config->tokenUrl)) {
        connectionsLog(QStringLiteral("Token URL of ") + source.slug +
                       QStringLiteral(" is not https; refreshing through the server"));
    } else if (direct) {
        // This call returns its result directly, so the pool thread is occupied until the provider
        // has answered. The route through the server holds no thread.
        auto result =
            parts_.directRefresh(config->tokenUrl->toStdString(), config->clientId->toStdString(),
                                 refreshToken.toStdString());
        if (result) {
            // The old refresh token and the type "Bearer" stand unless the answer brings its own.
            // Without them, an answer that holds just an access token would lose the means for the
            // next refresh.
            OAuthTokens tokens{QString::fromStdString(result->access_token), refreshToken,
                               QStringLiteral("Bearer"), std::nullopt, std::nullopt};
            if (result->refresh_token) {
                tokens.refreshToken = QString::fromStdString(*result->refresh_token);
            }
            if (result->token_type) {
                tokens.tokenType = QString::fromStdString(*result->token_type);
            }
            if (result->expires_in) {
                // Turns a lifetime into a point in time: at 1700000000.8 with expires_in 3600 the
                // expiry is 1700003600. Without expires_in it stays empty.
                tokens.expiresAt = Instant{std::floor(now().secondsSince1970) +
                                           static_cast<double>(*result->expires_in)};
            }
            if (result->scope) {
                tokens.scope = QString::fromStdString(*result->scope);
            }
            connectionsLog(QStringLiteral("Direct token refresh succeeded for ") + source.slug);
            done(tokens);
            return;
        }
        connectionsLog(QStringLiteral("Direct refresh failed, falling back to server proxy: ") +
                       QString::fromStdString(result.error().display()));
    }
    refreshViaServer(connectionId, refreshToken, source, done);
}

void ProviderConnectionService::refreshViaServer(const QUuid& connectionId,
                                                 const QString& refreshToken, const Source& source,
                                                 const TokensDone& done) {
    connectionsLog(QStringLiteral("Falling back to server proxy for token refresh"));
    // Captures copies, not references, because it runs after this function and its caller have
    // returned.
    const auto finish = [connectionId, refreshToken, source,
                         done](const std::expected<QJsonValue, QString>& answer) {
        std::expected<OAuthTokens, QString> tokens =
            answer ? connectionTokensFromResponse(*answer, refreshToken)
                   : std::expected<OAuthTokens, QString>(std::unexpected(answer.error()));
        if (tokens) {
            done(std::move(*tokens));
            return;
        }
        connectionsLog(QStringLiteral("Token refresh failed: ") + tokens.error());
        // The source maps error texts to actions. "reconnect" becomes authorizationExpired, which
        // handleRefreshFailure takes as final by its kind alone; anything else stays refreshFailed
        // with the text kept.
        const std::optional<QString> action = source.errorAction(tokens.error());
        if (action && *action == QLatin1String("reconnect")) {
            connectionsLog(QStringLiteral("Error matched reconnection pattern for ") + source.slug);
            done(std::unexpected(TokenStorageError::authorizationExpired(connectionId)));
            return;
        }
        done(std::unexpected(TokenStorageError::refreshFailed(tokens.error())));
    };
    connectionThen(postJson(QStringLiteral("/connections/") + connectionIdUpper(connectionId) +
                                QStringLiteral("/refresh"),
                            connectionJsonBody({{"refresh_token", refreshToken}})),
                   finish);
}

// Decides whether a failure is final. It is when there is no refresh token, when the authorisation
// has expired, or when the source maps the text to "reconnect". Other failures, such as a cloud
// that does not answer, leave the status unchanged, so a later request simply tries again.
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

// Sends a body to the cloud and reports failures as values: a missing client, a refused request, a
// cancellation and a passed deadline all arrive as error text. Callers can therefore attach
// continuations that take the plain answer.
QFuture<std::expected<QJsonValue, QString>> ProviderConnectionService::postJson(
    const QString& path, const QByteArray& body) {
    using Answer = std::expected<QJsonValue, QString>;
    auto promise = std::make_shared<QPromise<Answer>>();
    QFuture<Answer> future = promise->future();
    promise->start();
    // Settled once: by the answer, its cancellation or the deadline, whichever comes first.
    // The promise is let go of then: a future keeps its continuations (and what they hold) for
    // as long as it lives, and the request's future may live on in the client.
    struct Slot {
        std::mutex mutex;
        std::shared_ptr<QPromise<Answer>> promise;
    };
    auto slot = std::make_shared<Slot>();
    slot->promise = promise;
    const auto settle = [slot](Answer answer) {
        std::shared_ptr<QPromise<Answer>> taken;
        {
            std::lock_guard lock(slot->mutex);
            // Taking the promise out under the lock decides who settles it; a second caller finds
            // it empty and does nothing. The promise is finished after the lock is released,
            // because finishing may run continuations on this thread.
            taken = std::move(slot->promise);
        }
        if (taken) {
            taken->addResult(std::move(answer));
            taken->finish();
        }
    };
    if (!parts_.apiClient) {
        settle(std::unexpected(QStringLiteral("no cloud client")));
        return future;
    }
    auto request = parts_.apiClient->makeRequest(path, "POST");
    if (!request) {
        settle(std::unexpected(connectionApiErrorText(request.error())));
        return future;
    }
    request->body = body;
    // No thread waits for the answer: it is taken on the thread that delivers it.
    parts_.apiClient->request(*request)
        .then(QtFuture::Launch::Sync,
              [settle](const QFuture<std::expected<QJsonValue, APIError>>& sent) {
                  // A continuation that takes the future itself also runs when the request was
                  // cancelled. Asking for a result that is not there is not allowed, so the count
                  // is tested first.
                  if (sent.resultCount() == 0) {
                      settle(std::unexpected(QStringLiteral("the request was cancelled")));
                  } else if (const auto answer = sent.result(); !answer) {
                      settle(std::unexpected(connectionApiErrorText(answer.error())));
                  } else {
                      settle(*answer);
                  }
              })
        .onCanceled(
            [settle] { settle(std::unexpected(QStringLiteral("the request was cancelled"))); });
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // The deadline keeps nothing alive: an answered request's promise is gone by then.
        QMetaObject::invokeMethod(
            app,
            [weak = std::weak_ptr(slot), deadline = parts_.answerDeadline] {
                QTimer::singleShot(deadline, QCoreApplication::instance(), [weak] {
                    // The slot lives as long as the request's continuations hold it. If they are
                    // gone, or the answer has already taken the promise, the timer finds nothing
                    // to do; if the deadline wins, a late answer is dropped in the same way.
                    if (const auto held = weak.lock()) {
                        std::shared_ptr<QPromise<Answer>> taken;
                        {
                            std::lock_guard lock(held->mutex);
                            taken = std::move(held->promise);
                        }
                        if (taken) {
                            taken->addResult(Answer(std::unexpected(
                                QStringLiteral("the cloud did not answer in time"))));
                            taken->finish();
                        }
                    }
                });
            },
            Qt::QueuedConnection);
    }
    promise.reset();
    return future;
}

// Asks the cloud for a new connection and returns the page to open. The future fails if the answer
// lacks a readable connection id or an acceptable address, and then no start is recorded.
QFuture<std::expected<QUrl, QString>> ProviderConnectionService::initiateConnection(
    const QString& sourceSlug, const std::optional<QString>& loginHint) {
    using Outcome = std::expected<QUrl, QString>;
    auto self = shared_from_this();
    QList<QPair<const char*, QString>> members{{"source", sourceSlug}};
    if (loginHint) {
        members.append({"login_hint", *loginHint});
    }
    const QByteArray body = connectionJsonBody(members);
    return postJson(QStringLiteral("/connections/initiate"), body)
        .then(QThreadPool::globalInstance(),
              [self](const std::expected<QJsonValue, QString>& answer) -> Outcome {
                  if (!answer) {
                      return std::unexpected(answer.error());
                  }
                  const QJsonObject object = answer->toObject();
                  const std::optional<QUuid> id =
                      parseUuid(object.value(QStringLiteral("connectionId")).toString());
                  const QUrl url(object.value(QStringLiteral("oauthUrl")).toString(),
                                 QUrl::StrictMode);
                  if (!id) {
                      return std::unexpected(QStringLiteral("the answer names no connection"));
                  }
                  // Only an https page with a host is opened (in a development build also plain
                  // http to loopback); the address itself is never logged.
                  if (!acceptsCloudGivenAddress(
                          url, self->parts_.allowLoopbackHttp.value_or(isDevelopmentBuild()))) {
                      return std::unexpected(QStringLiteral("bad URL"));
                  }
                  // Recorded before the address is handed out. The callback can arrive only after
                  // the page was opened, so exchangeCode will find the start.
                  self->authorizationStarted(*id);
                  return url;
              });
}

// A second start for the same connection replaces the time and so renews the window. The map is
// saved at once, which lets a callback still be accepted after the application was restarted.
void ProviderConnectionService::authorizationStarted(const QUuid& connectionId) {
    std::lock_guard lock(initiatedMutex_);
    initiated_.insert(connectionId, now().secondsSince1970);
    parts_.memory->setInitiated(initiated_);
}

bool ProviderConnectionService::readyToExchange() {
    return parts_.encryption->isInitialized() && parts_.rows && parts_.rows->storageOpen();
}

// Turns a callback's code into stored tokens, in a fixed order: the start is checked, then keys
// and storage, then the code is sent, the tokens are stored, the start is forgotten and the upload
// is awaited. Each failure ends the chain with its text.
QFuture<std::expected<void, QString>> ProviderConnectionService::exchangeCode(
    const QString& code, const QString& state, const QUuid& connectionId) {
    using Outcome = std::expected<void, QString>;
    auto self = shared_from_this();
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    promise->start();
    const auto settle = [promise](Outcome outcome) {
        promise->addResult(std::move(outcome));
        promise->finish();
    };
    // Each step runs on the pool and returns; no pool thread waits for the cloud, for the
    // upload or for anything else that may need the pool or the event loop.
    QThreadPool::globalInstance()->start([self, code, state, connectionId, settle] {
        const QString idText = connectionIdUpper(connectionId);
        {
            std::lock_guard lock(self->initiatedMutex_);
            const auto it = self->initiated_.constFind(connectionId);
            const double at = self->now().secondsSince1970;
            // The end test must come first, as the others dereference the iterator. A time before
            // the recorded start is refused too, because a clock set back would otherwise stretch
            // the window.
            if (it == self->initiated_.constEnd() || at - *it > kInitiationWindowSeconds ||
                at < *it) {
                connectionsLog(QStringLiteral("Refusing a callback for connection ") + idText +
                               QStringLiteral(" not initiated here"));
                settle(std::unexpected(
                    QStringLiteral("This connection was not started on this device.")));
                return;
            }
        }
        // The code is single-use: never spend it without keys and storage for the tokens.
        if (!self->parts_.encryption->isInitialized()) {
            settle(std::unexpected(TokenStorageError::encryptionNotReady().text()));
            return;
        }
        if (!self->readyToExchange()) {
            settle(std::unexpected(
                TokenStorageError::storageFailed(QStringLiteral("no account database is open"))
                    .text()));
            return;
        }
        connectionsLog(QStringLiteral("Exchanging code for tokens, connection ") + idText);
        connectionThen(
            self->postJson(QStringLiteral("/connections/connect"),
                           connectionJsonBody({{"code", code}, {"state", state}})),
            [self, connectionId, idText, settle](const std::expected<QJsonValue, QString>& answer) {
                if (!answer) {
                    settle(std::unexpected(answer.error()));
                    return;
                }
                auto tokens = connectionTokensFromResponse(*answer, std::nullopt);
                if (!tokens) {
                    settle(std::unexpected(tokens.error()));
                    return;
                }
                auto stored = self->storeTokens(*tokens, connectionId, true);
                if (!stored) {
                    settle(std::unexpected(stored.error().text()));
                    return;
                }
                {
                    std::lock_guard lock(self->initiatedMutex_);
                    // Forgotten only once the tokens are stored, so the same callback is refused
                    // from then on. After a failed exchange the start stays on record until its
                    // window ends.
                    self->initiated_.remove(connectionId);
                    self->parts_.memory->setInitiated(self->initiated_);
                }
                // The cloud's copy must hold these tokens before connections are loaded from it.
                connectionThen(self->uploadSettled(connectionId), [idText, settle] {
                    connectionsLog(QStringLiteral("Tokens exchanged and stored for connection ") +
                                   idText);
                    settle({});
                });
            });
    });
    return future;
}

// Allows one upload at a time per connection. If blobs B and C arrive while A is being sent, C
// replaces B and goes out after A, so an older blob cannot overtake a newer one. The id is marked
// pending before anything is sent, so an upload cut off by the application's end is still known at
// the next start.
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
    // Called without the lock, because sendUpload may fail at once and go straight to
    // uploadFinished, which takes mutex_ itself.
    sendUpload(connectionId, blob);
}

void ProviderConnectionService::markUploadPending(const QUuid& connectionId, bool pending) {
    // The lock covers reading, changing and writing back the list. Without it, two connections
    // marked at the same time could each write a list that lacks the other.
    std::lock_guard lock(pendingMutex_);
    QStringList ids = parts_.memory->pendingUploads();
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
    parts_.memory->setPendingUploads(ids);
}

// Sends again what an earlier run or a given-up upload left behind. It uploads the blob now in the
// row, not the one that failed, so tokens refreshed since then go out directly.
void ProviderConnectionService::resumePendingUploads() {
    QStringList ids;
    {
        std::lock_guard lock(pendingMutex_);
        ids = parts_.memory->pendingUploads();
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

// Names the connections whose newest tokens the cloud has not confirmed. It reads the remembered
// list, so it also covers uploads given up or left over from an earlier run, which uploads_ does
// not show.
QSet<QUuid> ProviderConnectionService::tokensAwaitingUpload() {
    QStringList ids;
    {
        std::lock_guard lock(pendingMutex_);
        ids = parts_.memory->pendingUploads();
    }
    QSet<QUuid> out;
    for (const QString& text : ids) {
        if (const std::optional<QUuid> id = parseUuid(text)) {
            out.insert(*id);
        }
    }
    return out;
}

// Makes one attempt and reports its end to uploadFinished on each path. A path that skipped this
// would leave the slot in uploads_ for good: later blobs would just wait in it, and those waiting
// for the upload would not be told.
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
        // No client or a refused request counts as a failed send, so it takes the same retries as
        // a network failure.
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

// Decides what follows a send: a waiting blob goes next, a failure is retried after a pause, and
// otherwise the slot is closed and its waiters are told. During a pause the slot stays, so a blob
// arriving then is put in waiting and retryUpload picks it up.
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
        // A newer blob comes first even if the last send failed, since the old one is out of date.
        // It starts with a fresh count of failures.
        if (it->waiting) {
            next = std::move(*it->waiting);
            it->waiting.reset();
            it->failures = 0;
        } else if (!succeeded && it->failures + 1 < kMaxUploadSends) {
            ++it->failures;
            // The pause doubles with each failure: 1000 ms, 2000 ms, 4000 ms. If kMaxUploadSends
            // were 4, the third failure would still be retried, while the fourth finds 3 + 1 not
            // below 4 and gives up.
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
        // Looked up afresh, because the lock was released in between and the earlier iterator may
        // no longer be valid.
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
            // Waiters of this one connection are told now; those of uploadsSettled only when no
            // connection has a slot left.
            if (uploads_.isEmpty()) {
                settled.append(settledWaiters_);
                settledWaiters_.clear();
            }
        }
    }
    if (next) {
        // The success just handled has taken the id off the list, so it must go back on before the
        // newer blob is sent.
        markUploadPending(connectionId, true);
        sendUpload(connectionId, *next);
        return;
    }
    for (const auto& promise : settled) {
        // Finished outside the lock, as continuations may run on this thread and call back into
        // methods that take mutex_.
        promise->finish();
    }
}

// Runs when the pause is over. A blob that arrived during it did not cut the pause short; it is
// sent now in place of the failed one, with its failures counted from zero.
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
        // With no blob to be had there is nothing left to send, so this ends as a success: the
        // slot closes, the id leaves the pending list and the waiters are told.
        uploadFinished(connectionId, true);
        return;
    }
    sendUpload(connectionId, *blob);
}

QFuture<void> ProviderConnectionService::uploadsSettled() {
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    // Held from the test until the waiter is added. Otherwise the last upload could end in
    // between, and the new waiter would not be told.
    std::lock_guard lock(mutex_);
    if (uploads_.isEmpty()) {
        promise->finish();
    } else {
        settledWaiters_.push_back(promise);
    }
    return future;
}

// Like uploadsSettled but for one connection, so exchangeCode is not held up by the uploads of
// others. With no slot for the connection the future is finished at once.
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
