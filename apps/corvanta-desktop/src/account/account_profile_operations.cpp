/*
 * Calls the cloud's account endpoints for the manager. Each operation builds a request with
 * makeRequest, sends it through api_ with a reader for the answer, and folds a failure of either
 * stage into one expected value. Fetch and update hand back an optional account, where an empty
 * one means there is nothing to report rather than an error. An update ends by running the fetch,
 * so the stored user id is refreshed on that path too. The operations that return AuthError first
 * require a user token and convert cloud errors with authErrorFrom.
 */
#include <qcoro/qcorofuture.h>
#include <QPointer>

#include "account/account_manager.hpp"

namespace corvanta::desktop {

QCoro::Task<std::expected<std::optional<Account>, cloud::APIError>>
AccountManager::fetchAccountProfile() {
    using Result = std::expected<std::optional<Account>, cloud::APIError>;
    // Below device level nothing is sent, and the empty result keeps this apart from a failed
    // request.
    if (authLevel() != u"device") {
        co_return Result(std::nullopt);
    }
    // The manager can be destroyed while a request is suspended, so members are touched after a
    // co_await only once self has been tested. The local api keeps the later calls from reading
    // api_ through this.
    QPointer<AccountManager> self(this);
    auto api = api_;
    QCoro::Task<std::expected<HttpRequest, cloud::APIError>> making =
        api->makeRequest(QStringLiteral("/account/me"), "GET");
    auto request = co_await std::move(making);
    // Default construction leaves this holding an empty Account, not an error, so both branches
    // below have to assign it.
    std::expected<Account, cloud::APIError> answer;
    if (!request) {
        answer = std::unexpected(request.error());
    } else {
        cloud::ResponseType<Account> type;
        type.read = readAccount;
        QCoro::Task<std::expected<Account, cloud::APIError>> sending =
            api->request(std::move(*request), std::move(type));
        answer = co_await std::move(sending);
    }
    if (!answer) {
        // A 401 gives the same empty result as a missing device level and writes no log line. A
        // 503, for example, is logged and returned as an error.
        if (answer.error().kind == cloud::APIErrorKind::unauthorized) {
            co_return Result(std::nullopt);
        }
        if (self) {
            log(QStringLiteral("[AccountManager] Error fetching account profile: ") +
                answer.error().description());
        }
        co_return Result(std::unexpected(answer.error()));
    }
    // The account was read, but with the manager gone there is nowhere to put its id, so the
    // caller gets the empty result.
    if (!self) {
        co_return Result(std::nullopt);
    }
    // Awaited before returning, so a caller that sees an account also finds its user id set.
    // Afterwards only the local answer is used.
    QCoro::Task<> setting = setUserId(answer->id);
    co_await std::move(setting);
    co_return Result(std::optional<Account>(*answer));
}

// Sends the new fields with PATCH, then reads the profile again and returns that reading. Success
// can therefore carry no account: the fetch below device level, a 401 on the fetch, or a manager
// destroyed during the PATCH all end in nullopt.
QCoro::Task<std::expected<std::optional<Account>, AuthError>> AccountManager::updateAccount(
    std::optional<QString> email, QString firstName, QString lastName) {
    using Result = std::expected<std::optional<Account>, AuthError>;
    if (!userToken_) {
        co_return Result(std::unexpected(AuthError::invalidCredentials()));
    }
    QPointer<AccountManager> self(this);
    QList<QPair<QString, QJsonValue>> members;
    // An unset email is left out of the body, while both names are sent even when empty: no email,
    // "" and "Lovelace" give first_name "" and last_name "Lovelace".
    if (email) {
        members.append({QStringLiteral("email"), *email});
    }
    members.append({QStringLiteral("first_name"), firstName});
    members.append({QStringLiteral("last_name"), lastName});
    auto api = api_;
    QCoro::Task<std::expected<HttpRequest, cloud::APIError>> making =
        api->makeRequest(QStringLiteral("/account/me"), "PATCH", cloud::orderedJsonObject(members));
    auto request = co_await std::move(making);
    std::expected<Account, cloud::APIError> answer;
    if (!request) {
        answer = std::unexpected(request.error());
    } else {
        cloud::ResponseType<Account> type;
        type.read = readAccount;
        QCoro::Task<std::expected<Account, cloud::APIError>> sending =
            api->request(std::move(*request), std::move(type));
        answer = co_await std::move(sending);
    }
    if (!self) {
        co_return Result(std::nullopt);
    }
    std::expected<std::optional<Account>, cloud::APIError> fetched;
    if (answer) {
        // The account in the PATCH answer serves only as proof of success. Going through the fetch
        // also stores the user id.
        QCoro::Task<std::expected<std::optional<Account>, cloud::APIError>> fetching =
            fetchAccountProfile();
        fetched = co_await std::move(fetching);
    } else {
        fetched = std::unexpected(answer.error());
    }
    if (!fetched) {
        // The fetch suspended again, so the earlier test of self no longer holds here.
        if (self) {
            log(QStringLiteral("[AccountManager] Account update failed: ") +
                fetched.error().description());
        }
        co_return Result(std::unexpected(authErrorFrom(fetched.error())));
    }
    co_return Result(std::move(*fetched));
}

QCoro::Task<std::expected<AccountDeletionSchedule, AuthError>>
AccountManager::requestAccountDeletion(QString emailConfirmation, std::optional<QString> reason) {
    using Result = std::expected<AccountDeletionSchedule, AuthError>;
    if (!userToken_) {
        co_return Result(std::unexpected(AuthError::invalidCredentials()));
    }
    QList<QPair<QString, QJsonValue>> members{
        {QStringLiteral("email_confirmation"), emailConfirmation}};
    // A reason of nothing but white space counts as none: "  \n " adds no member, and " moving "
    // is sent as "moving".
    if (reason && !reason->trimmed().isEmpty()) {
        members.append({QStringLiteral("reason"), reason->trimmed()});
    }
    auto api = api_;
    QCoro::Task<std::expected<HttpRequest, cloud::APIError>> making = api->makeRequest(
        QStringLiteral("/account/me"), "DELETE", cloud::orderedJsonObject(members));
    auto request = co_await std::move(making);
    std::expected<AccountDeletionSchedule, cloud::APIError> answer;
    if (!request) {
        answer = std::unexpected(request.error());
    } else {
        cloud::ResponseType<AccountDeletionSchedule> type;
        type.read = readAccountDeletionSchedule;
        QCoro::Task<std::expected<AccountDeletionSchedule, cloud::APIError>> sending =
            api->request(std::move(*request), std::move(type));
        answer = co_await std::move(sending);
    }
    if (!answer) {
        deps_.log(QStringLiteral("[AccountManager] Account deletion request failed: ") +
                  answer.error().description());
        co_return Result(std::unexpected(authErrorFrom(answer.error())));
    }
    co_return Result(*answer);
}

QCoro::Task<std::expected<void, AuthError>> AccountManager::cancelAccountDeletion() {
    using Result = std::expected<void, AuthError>;
    if (!userToken_) {
        co_return Result(std::unexpected(AuthError::invalidCredentials()));
    }
    auto api = api_;
    // This endpoint takes no parameters, so the body is an empty JSON object. The answer's content
    // is dropped and only success or the error reaches the caller.
    QCoro::Task<std::expected<HttpRequest, cloud::APIError>> making = api->makeRequest(
        QStringLiteral("/account/me/cancel-deletion"), "POST", cloud::jsonBody(QJsonObject()));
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
        deps_.log(QStringLiteral("[AccountManager] Cancel deletion failed: ") +
                  answer.error().description());
        co_return Result(std::unexpected(authErrorFrom(answer.error())));
    }
    co_return Result();
}

// Has no token check of its own, so a missing sign-in shows up as the error of the request.
QCoro::Task<std::expected<QUrl, cloud::APIError>> AccountManager::panelLoginURL() {
    using Result = std::expected<QUrl, cloud::APIError>;
    auto api = api_;
    QCoro::Task<std::expected<HttpRequest, cloud::APIError>> making = api->makeRequest(
        QStringLiteral("/account/panel-login"), "POST", cloud::jsonBody(QJsonObject()));
    auto request = co_await std::move(making);
    if (!request) {
        co_return Result(std::unexpected(request.error()));
    }
    cloud::ResponseType<QString> type;
    // A body that is not an object reads as an empty one, so it ends in the same missing-key error
    // as a url that is absent or not a string. The message names the key and never the value.
    type.read = [](const QJsonValue& v) -> JsonResult<QString> {
        const QJsonValue url = v.toObject().value(QStringLiteral("url"));
        if (!url.isString()) {
            return std::unexpected(JsonError{QStringLiteral("\"url\": required key missing")});
        }
        return url.toString();
    };
    // The link signs its holder in: the body never reaches the log.
    type.sensitive = true;
    QCoro::Task<std::expected<QString, cloud::APIError>> sending =
        api->request(std::move(*request), std::move(type));
    const auto answer = co_await std::move(sending);
    if (!answer) {
        co_return Result(std::unexpected(answer.error()));
    }
    // StrictMode reports a malformed link as invalid instead of repairing it. A relative link can
    // still be valid, which is why scheme and host are tested separately.
    const QUrl url(*answer, QUrl::StrictMode);
    // Opened in the browser only over https.
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty()) {
        // The error is built without the link, so a refused one is not passed on through it.
        co_return Result(std::unexpected(cloud::APIError::invalidURL()));
    }
    co_return Result(url);
}

}  // namespace corvanta::desktop
