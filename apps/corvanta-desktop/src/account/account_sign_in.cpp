/*
 * Carries an account sign-in from the first request to a device-authenticated session, over
 * password, two-step code or a provider's page. The password and provider paths share one connect
 * request, whose answer is decoded into a status and the fields that status requires; the two-step
 * code goes to its own endpoint but is decoded the same way. An authenticated answer leads to the
 * user token, then the refresh token, then device authentication, and only then to the logged-in
 * event. A provider sign-in spans two calls, joined by a pending verifier kept in the manager
 * between them. Coroutines here watch the manager through a QPointer, because it can be destroyed
 * while they are suspended.
 */
#include <qcoro/qcorofuture.h>
#include <QCryptographicHash>
#include <QPointer>
#include <QUrl>
#include <array>

#include "account/account_manager.hpp"
#include "base/random.hpp"
#include "data/change_names.hpp"
#include "keys/secret_bytes.hpp"
#include "net/cloud_address.hpp"

namespace corvanta::desktop {

namespace {

// URL-safe alphabet without padding, so the text fits a URL or a JSON body as it is. 32 bytes are
// 256 bits, at 6 bits a character 43 characters.
QString signInBase64Url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A member under its snake-case key, else its camel-case name, as required text.
JsonResult<QString> signInText(const QJsonObject& o, const char* snake, const char* camel) {
    QJsonValue v = o.value(QLatin1String(snake));
    // The camel-case name is tried only when the snake-case key is absent. A snake-case key that
    // is present but null does not fall back; it is reported as missing just below.
    if (v.isUndefined() && camel != nullptr) {
        v = o.value(QLatin1String(camel));
    }
    if (v.isUndefined() || v.isNull()) {
        // The error names the snake-case key even if the camel-case one was looked up too:
        // {"status":"authenticated","token":"t"} gives "refresh_token": required key missing.
        return std::unexpected(JsonError{QLatin1Char('"') + QLatin1String(snake) +
                                         QStringLiteral("\": required key missing")});
    }
    // Numbers, booleans and nested values are refused here, since toString() would turn them into
    // an empty string without an error. Empty text itself passes.
    if (!v.isString()) {
        return std::unexpected(
            JsonError{QLatin1Char('"') + QLatin1String(snake) + QStringLiteral("\": not text")});
    }
    return v.toString();
}

// Only a provider address over https is opened (or, when allowed, plain http to loopback).
bool signInSecureAddress(const QString& text, bool allowLoopbackHttp) {
    // StrictMode makes a malformed address an invalid QUrl instead of letting Qt repair it, so
    // what is judged is the text the cloud sent.
    return acceptsCloudGivenAddress(QUrl(text, QUrl::StrictMode), allowLoopbackHttp);
}

}  // namespace

// The form of an answer that may be logged. Tokens, challenge and address appear only as a
// placeholder; the action is the one field written out, so it must never come to hold a secret.
QString ConnectResponse::logText() const {
    switch (status) {
        case Status::authenticated:
            return QStringLiteral("authenticated(token: <redacted>, refreshToken: <redacted>)");
        case Status::passwordRequired:
            return QStringLiteral("passwordRequired(action: ") + action + QLatin1Char(')');
        case Status::oauthRedirect:
            return QStringLiteral("oauthRedirect(url: <redacted>)");
        case Status::twoFactorRequired:
            return QStringLiteral("twoFactorRequired(challenge: <redacted>)");
    }
    // Reached only for a status that none of the cases names.
    return {};
}

// Decodes an answer of either sign-in endpoint. The status decides which fields are required; the
// others stay as default-constructed, so a caller must look at the status before it reads a field.
JsonResult<ConnectResponse> readConnectResponse(const QJsonValue& v) {
    if (!v.isObject()) {
        return std::unexpected(JsonError{QStringLiteral("not an object")});
    }
    const QJsonObject o = v.toObject();
    auto status = signInText(o, "status", nullptr);
    if (!status) {
        return std::unexpected(status.error());
    }
    ConnectResponse r;
    // Reads one required field into the response and returns the error, or nullopt on success. The
    // target is assigned only on success.
    const auto take = [&o](const char* snake, const char* camel, QString& into) {
        auto text = signInText(o, snake, camel);
        if (!text) {
            return std::optional<JsonError>(text.error());
        }
        into = std::move(*text);
        return std::optional<JsonError>();
    };
    std::optional<JsonError> e;
    if (*status == u"authenticated") {
        r.status = ConnectResponse::Status::authenticated;
        e = take("token", nullptr, r.token);
        // The second field is read only if the first succeeded; otherwise its result would
        // overwrite the first error. The same holds for the challenge and its expiry.
        if (!e) {
            e = take("refresh_token", "refreshToken", r.refreshToken);
        }
    } else if (*status == u"password_required") {
        r.status = ConnectResponse::Status::passwordRequired;
        e = take("action", nullptr, r.action);
    } else if (*status == u"oauth_redirect") {
        r.status = ConnectResponse::Status::oauthRedirect;
        e = take("url", nullptr, r.url);
    } else if (*status == u"two_factor_required") {
        r.status = ConnectResponse::Status::twoFactorRequired;
        e = take("challenge", nullptr, r.challenge);
        if (!e) {
            e = take("expires_at", "expiresAt", r.expiresAt);
        }
    } else {
        // An unknown status is an error rather than a default, so a status added by the cloud
        // cannot pass for one of the known ones. Its text is quoted in the message.
        return std::unexpected(JsonError{QStringLiteral("\"status\": Unknown status: ") + *status});
    }
    if (e) {
        return std::unexpected(*e);
    }
    return r;
}

// Makes the proof key of one provider sign-in. The challenge goes out with the first request and
// the verifier only with the code, so whoever redeems the code must hold the verifier from the
// start.
PkcePair AccountManager::makePKCEPair() {
    std::array<std::uint8_t, 32> bytes{};
    if (!corvanta_base::random::fill_random(bytes)) {
        // The system's generator failing is not survivable for a sign-in: a fresh UUID pair
        // still carries 244 random bits from the same source's fallback.
        const QByteArray fallback =
            QUuid::createUuid().toRfc4122() + QUuid::createUuid().toRfc4122();
        std::copy(fallback.begin(), fallback.end(), bytes.begin());
    }
    QByteArray raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    PkcePair pair;
    pair.verifier = signInBase64Url(raw);
    // The hash is taken over the encoded 43-character text, not over the 32 raw bytes, because the
    // S256 check starts from the verifier as it is sent. Hashing the raw bytes would make the
    // exchange fail.
    pair.challenge = signInBase64Url(
        QCryptographicHash::hash(pair.verifier.toUtf8(), QCryptographicHash::Sha256));
    // The QByteArray is a copy of the array, so both have to be wiped. The encoded verifier lives
    // on in the returned pair.
    wipe(raw);
    wipe(bytes);
    return pair;
}

// Turns the two tokens into a signed-in, device-authenticated account. If device authentication
// fails, the tokens already stored are not rolled back here: the caller gets the error and no
// event is posted.
QCoro::Task<std::expected<void, AuthError>> AccountManager::establishSession(QString token,
                                                                             QString refreshToken) {
    using Result = std::expected<void, AuthError>;
    // Becomes null when the manager is destroyed. It has to be tested after a co_await before a
    // member is touched again.
    QPointer<AccountManager> self(this);
    QCoro::Task<> assigning = setUserToken(token);
    co_await std::move(assigning);
    if (!self) {
        co_return Result(std::unexpected(AuthError::invalidCredentials()));
    }
    // The refresh token is captured by value, so the mutation does not depend on this coroutine's
    // own variables.
    QCoro::Task<> storing =
        mutateCredentials([refreshToken](auto& m) { m.setRefreshToken(refreshToken); });
    co_await std::move(storing);
    if (!self) {
        co_return Result(std::unexpected(AuthError::invalidCredentials()));
    }
    QCoro::Task<Result> requiring = requireDeviceAuthentication();
    Result device = co_await std::move(requiring);
    // A manager that went away after a successful registration still yields success, but without
    // the event, as nothing is left to post it.
    if (!device || !self) {
        co_return device;
    }
    // Comes last so that observers find the tokens stored and the device authenticated when they
    // react.
    post(changes::loggedIn);
    co_return Result();
}

QCoro::Task<std::expected<ConnectResponse, AuthError>> AccountManager::sendConnect(
    QString logSource, QJsonObject body) {
    using Result = std::expected<ConnectResponse, AuthError>;
    // Only the source is logged; the body may hold a password, a code or a verifier.
    log(QStringLiteral("[AccountManager] Connect request - source: ") + logSource);
    body.insert(QStringLiteral("platform"), QStringLiteral("desktop"));
    auto api = api_;
    QCoro::Task<std::expected<HttpRequest, cloud::APIError>> making =
        api->makeRequest(QStringLiteral("/account/connect"), "POST", cloud::jsonBody(body));
    auto request = co_await std::move(making);
    std::expected<ConnectResponse, cloud::APIError> answer;
    if (!request) {
        // A request that could not be built is handled like one that failed on the way, so both
        // are logged and mapped to an AuthError in one place.
        answer = std::unexpected(request.error());
    } else {
        cloud::ResponseType<ConnectResponse> type;
        type.read = readConnectResponse;
        // The answer can carry tokens or a two-step challenge, hence the mark.
        type.sensitive = true;
        QCoro::Task<std::expected<ConnectResponse, cloud::APIError>> sending =
            api->request(std::move(*request), std::move(type));
        answer = co_await std::move(sending);
    }
    if (!answer) {
        deps_.log(QStringLiteral("[AccountManager] Connect error: ") +
                  answer.error().description());
        co_return Result(std::unexpected(authErrorFrom(answer.error())));
    }
    deps_.log(QStringLiteral("[AccountManager] Connect response: ") + answer->logText());
    co_return Result(std::move(*answer));
}

// Not a coroutine itself: it hands on the task of connectAndEstablish, which owns the body.
// Without a password the cloud can answer password_required, which tells the caller to ask for
// one.
QCoro::Task<std::expected<ConnectResponse, AuthError>> AccountManager::connect(QString email) {
    return connectAndEstablish(QJsonObject{{QStringLiteral("email"), email}});
}

QCoro::Task<std::expected<ConnectResponse, AuthError>> AccountManager::connect(QString email,
                                                                               QString password) {
    return connectAndEstablish(
        QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
}

// Sends the credentials and, for an authenticated answer, establishes the session before
// returning. A caller that sees authenticated here can therefore rely on device authentication
// having succeeded, unless the manager was destroyed meanwhile.
QCoro::Task<std::expected<ConnectResponse, AuthError>> AccountManager::connectAndEstablish(
    QJsonObject body) {
    using Result = std::expected<ConnectResponse, AuthError>;
    QPointer<AccountManager> self(this);
    QCoro::Task<Result> sending = sendConnect(QStringLiteral("password"), std::move(body));
    Result answer = co_await std::move(sending);
    // password_required and two_factor_required are results, not errors: they go back unchanged
    // for the caller to take the next step, and no token is stored.
    if (!answer || answer->status != ConnectResponse::Status::authenticated || !self) {
        co_return answer;
    }
    QCoro::Task<std::expected<void, AuthError>> establishing =
        establishSession(answer->token, answer->refreshToken);
    const auto session = co_await std::move(establishing);
    if (!session) {
        if (self) {
            log(QStringLiteral("[AccountManager] Connect error: ") + session.error().description());
        }
        // The cloud accepted the credentials, yet the caller gets the session's error in place of
        // the answer.
        co_return Result(std::unexpected(session.error()));
    }
    co_return answer;
}

// Second step after a two_factor_required answer: trades the challenge and the code for tokens,
// then follows the same order as establishSession, with the pending challenge cleared on the way.
QCoro::Task<std::expected<void, AuthError>> AccountManager::verifyTwoFactor(QString challenge,
                                                                            QString code) {
    using Result = std::expected<void, AuthError>;
    QPointer<AccountManager> self(this);
    // Taken before the first suspension, so the sending below does not reach for a member of a
    // manager that may be gone.
    auto api = api_;
    QCoro::Task<std::expected<HttpRequest, cloud::APIError>> making =
        api->makeRequest(QStringLiteral("/account/totp/challenge"), "POST",
                         cloud::orderedJsonObject({{QStringLiteral("challenge"), challenge},
                                                   {QStringLiteral("code"), code}}));
    auto request = co_await std::move(making);
    std::expected<ConnectResponse, cloud::APIError> answer;
    if (!request) {
        answer = std::unexpected(request.error());
    } else {
        cloud::ResponseType<ConnectResponse> type;
        type.read = readConnectResponse;
        type.sensitive = true;
        QCoro::Task<std::expected<ConnectResponse, cloud::APIError>> sending =
            api->request(std::move(*request), std::move(type));
        answer = co_await std::move(sending);
    }
    if (!self) {
        co_return Result(std::unexpected(AuthError::invalidCredentials()));
    }
    if (!answer) {
        co_return Result(std::unexpected(authErrorFrom(answer.error())));
    }
    // Only authenticated carries tokens. Another status, though well decoded, would leave them
    // empty, so it ends here.
    if (answer->status != ConnectResponse::Status::authenticated) {
        co_return Result(std::unexpected(
            AuthError::serverError(QStringLiteral("Unexpected two-step response"))));
    }
    const QString refresh = answer->refreshToken;
    QCoro::Task<> assigning = setUserToken(answer->token);
    co_await std::move(assigning);
    if (!self) {
        co_return Result(std::unexpected(AuthError::invalidCredentials()));
    }
    // Cleared only once the code was accepted and the user token assigned. The error returns above
    // leave the challenge in place, so a mistyped code can be followed by another try.
    setPendingTwoFactorChallenge(std::nullopt);
    QCoro::Task<> storing = mutateCredentials([refresh](auto& m) { m.setRefreshToken(refresh); });
    co_await std::move(storing);
    if (!self) {
        co_return Result(std::unexpected(AuthError::invalidCredentials()));
    }
    QCoro::Task<Result> requiring = requireDeviceAuthentication();
    Result device = co_await std::move(requiring);
    if (device && self) {
        post(changes::loggedIn);
    }
    co_return device;
}

// Starts a provider sign-in and returns the address to open. Success establishes nothing yet;
// completeOAuth has to follow with the code from the callback.
QCoro::Task<std::expected<QString, AuthError>> AccountManager::startOAuth(
    QString source, std::optional<QString> email) {
    using Result = std::expected<QString, AuthError>;
    QPointer<AccountManager> self(this);
    const PkcePair pair = makePKCEPair();
    // Kept before the request goes out, for finishOAuth to take. There is one slot: a second start
    // replaces the first verifier, and a code bound to the first challenge can then no longer be
    // redeemed.
    pendingLoginVerifier_ = pair.verifier;
    QJsonObject body{{QStringLiteral("source"), source},
                     {QStringLiteral("code_challenge"), pair.challenge}};
    if (email) {
        body.insert(QStringLiteral("email"), *email);
    }
    QCoro::Task<std::expected<ConnectResponse, AuthError>> sending = sendConnect(source, body);
    const auto answer = co_await std::move(sending);
    if (!answer) {
        co_return Result(std::unexpected(answer.error()));
    }
    switch (answer->status) {
        case ConnectResponse::Status::oauthRedirect:
            // An explicit setting wins; without one, a development build decides whether plain
            // http to loopback is accepted.
            if (!signInSecureAddress(answer->url,
                                     deps_.allowLoopbackHttp.value_or(isDevelopmentBuild()))) {
                // Cloud-given addresses are opened over https only; the address is not logged.
                log(QStringLiteral("[AccountManager] Refused a sign-in address that is not https"));
                co_return Result(std::unexpected(AuthError::invalidURL()));
            }
            co_return Result(answer->url);
        case ConnectResponse::Status::passwordRequired:
            co_return Result(std::unexpected(AuthError::serverError(
                QStringLiteral("Unexpected password_required response during OAuth initiation"))));
        case ConnectResponse::Status::twoFactorRequired:
            co_return Result(std::unexpected(AuthError::serverError(QStringLiteral(
                "Unexpected two_factor_required response during OAuth initiation"))));
        case ConnectResponse::Status::authenticated:
            break;
    }
    if (!self) {
        co_return Result(std::unexpected(AuthError::invalidCredentials()));
    }
    QCoro::Task<std::expected<void, AuthError>> establishing =
        establishSession(answer->token, answer->refreshToken);
    const auto session = co_await std::move(establishing);
    if (!session) {
        co_return Result(std::unexpected(session.error()));
    }
    co_return Result(std::unexpected(AuthError::serverError(
        QStringLiteral("Unexpected authenticated response during OAuth initiation"))));
}

// Wraps finishOAuth so that a failure from any of its returns is signalled once, in one place. The
// error is also returned to the caller.
QCoro::Task<std::expected<void, AuthError>> AccountManager::completeOAuth(QString source,
                                                                          QString code,
                                                                          QString state) {
    QPointer<AccountManager> self(this);
    QCoro::Task<std::expected<void, AuthError>> finishing =
        finishOAuth(std::move(source), std::move(code), std::move(state));
    std::expected<void, AuthError> finished = co_await std::move(finishing);
    if (!finished && self) {
        emit oauthSignInFailed(finished.error().description());
    }
    co_return finished;
}

// For a callback that brings no code. Dropping the verifier first means a code that arrives later
// is ignored by finishOAuth, even if a slot of the signal calls back into the manager.
void AccountManager::abandonOAuth(const QString& failure) {
    pendingLoginVerifier_.reset();
    log(QStringLiteral("[AccountManager] OAuth sign-in ended without a code: ") + failure);
    emit oauthSignInFailed(failure);
}

QCoro::Task<std::expected<void, AuthError>> AccountManager::finishOAuth(QString source,
                                                                        QString code,
                                                                        QString state) {
    using Result = std::expected<void, AuthError>;
    // Takes the verifier and empties the slot in one step, before anything suspends. A verifier
    // thus serves one attempt: a repeated callback finds none, and a failed exchange needs a new
    // startOAuth.
    const std::optional<QString> verifier = std::exchange(pendingLoginVerifier_, std::nullopt);
    if (!verifier) {
        // Only a sign-in this process started may complete: a callback from anywhere else
        // would sign the user in to someone else's account.
        log(QStringLiteral("[AccountManager] OAuth callback ignored: no sign-in in progress"));
        // Reported as success so that completeOAuth emits no failure for a callback that belongs
        // to no sign-in. Success alone therefore does not prove that a session exists.
        co_return Result();
    }
    QPointer<AccountManager> self(this);
    QCoro::Task<std::expected<ConnectResponse, AuthError>> sending =
        sendConnect(source, QJsonObject{{QStringLiteral("source"), source},
                                        {QStringLiteral("code"), code},
                                        {QStringLiteral("state"), state},
                                        {QStringLiteral("code_verifier"), *verifier}});
    const auto answer = co_await std::move(sending);
    if (!answer) {
        co_return Result(std::unexpected(answer.error()));
    }
    if (!self) {
        co_return Result(std::unexpected(AuthError::invalidCredentials()));
    }
    switch (answer->status) {
        case ConnectResponse::Status::twoFactorRequired:
            // Also a success without a session: the challenge is kept as pending, and
            // verifyTwoFactor finishes the sign-in.
            setPendingTwoFactorChallenge(answer->challenge);
            co_return Result();
        case ConnectResponse::Status::passwordRequired:
            co_return Result(std::unexpected(AuthError::serverError(
                QStringLiteral("Unexpected password_required response during OAuth callback"))));
        case ConnectResponse::Status::oauthRedirect:
            co_return Result(std::unexpected(AuthError::serverError(
                QStringLiteral("Unexpected oauth_redirect response during OAuth callback"))));
        case ConnectResponse::Status::authenticated:
            break;
    }
    QCoro::Task<Result> establishing = establishSession(answer->token, answer->refreshToken);
    Result session = co_await std::move(establishing);
    if (!session) {
        if (self) {
            log(QStringLiteral("[AccountManager] Connect error: ") + session.error().description());
        }
        co_return session;
    }
    if (self) {
        // Written only after the session stands. The comparison ignores case: "Google" is stored
        // as "google", while "github" becomes "generic".
        setSetting(QStringLiteral("onboardingSignInOrigin"), source.toLower() == u"google"
                                                                 ? QStringLiteral("google")
                                                                 : QStringLiteral("generic"));
    }
    co_return Result();
}

}  // namespace corvanta::desktop
