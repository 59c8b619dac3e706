#include "assist/scans/api_connect_suggestion_cloud.hpp"

#include "cloud/api_client.hpp"

namespace corvanta::desktop {

namespace {

const QString kRefusedSlug = QStringLiteral("the suggestion's slug names no suggestion");

template <class T>
cloud::ResponseType<T> reading(JsonResult<T> (*read)(const QJsonValue&)) {
    return {[read](const QJsonValue& v) { return read(v); }, false};
}

}  // namespace

QCoro::Task<std::expected<void, QString>> ApiConnectSuggestionCloud::postMatches(
    ConnectMatchBatch batch) {
    auto making = client_.makeRequest(QStringLiteral("/suggestions/matches"), "POST",
                                      cloud::jsonBody(writeConnectMatchBatch(batch)));
    auto request = co_await std::move(making);
    if (!request) {
        co_return std::unexpected(request.error().description());
    }
    auto sending = client_.request(std::move(*request), reading(readConnectMatchResponse));
    auto answer = co_await std::move(sending);
    if (!answer) {
        co_return std::unexpected(answer.error().description());
    }
    co_return std::expected<void, QString>{};
}

QCoro::Task<std::expected<QList<SuggestedIntegrationResponse>, QString>>
ApiConnectSuggestionCloud::fetchSuggestions() {
    auto making = client_.makeRequest(QStringLiteral("/suggestions"), "GET",
                                      {{QStringLiteral("lookback_days"), QStringLiteral("30")}});
    auto request = co_await std::move(making);
    if (!request) {
        co_return std::unexpected(request.error().description());
    }
    auto sending = client_.request(std::move(*request), reading(readSuggestedIntegrationList));
    auto answer = co_await std::move(sending);
    if (!answer) {
        co_return std::unexpected(answer.error().description());
    }
    co_return std::move(*answer);
}

QCoro::Task<std::expected<void, QString>> ApiConnectSuggestionCloud::dismiss(
    QString slug, SuggestionDismissRequest request) {
    // An empty slug would name the collection, not a suggestion.
    if (slug.isEmpty()) {
        co_return std::unexpected(kRefusedSlug);
    }
    const QString path = suggestionDismissPath(slug);
    auto making =
        client_.makeRequest(path, "POST", cloud::jsonBody(writeSuggestionDismissRequest(request)));
    auto made = co_await std::move(making);
    if (!made) {
        co_return std::unexpected(made.error().description());
    }
    auto sending = client_.request(std::move(*made), reading(readSuggestionDismissResponse));
    auto answer = co_await std::move(sending);
    if (!answer) {
        co_return std::unexpected(answer.error().description());
    }
    co_return std::expected<void, QString>{};
}

QCoro::Task<std::expected<void, QString>> ApiConnectSuggestionCloud::undoDismiss(QString slug) {
    // An empty slug would name the collection, not a suggestion.
    if (slug.isEmpty()) {
        co_return std::unexpected(kRefusedSlug);
    }
    const QString path = suggestionDismissPath(slug);
    auto making = client_.makeRequest(path, "DELETE");
    auto made = co_await std::move(making);
    if (!made) {
        co_return std::unexpected(made.error().description());
    }
    auto sending = client_.request(std::move(*made), cloud::emptyResponse());
    auto answer = co_await std::move(sending);
    if (!answer) {
        co_return std::unexpected(answer.error().description());
    }
    co_return std::expected<void, QString>{};
}

}  // namespace corvanta::desktop
