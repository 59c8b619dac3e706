/*
 * Builds the error values of failed cloud calls and chooses how each kind is worded. The factories
 * share one helper that sets kind and message, then add the status, code, cause or reason their
 * kind carries. A decoding error is worded from a fixed prefix and its cause, while the other
 * kinds show their message alone.
 */
#include "cloud/api_error.hpp"

#include <utility>

namespace corvanta::desktop::cloud {

// The switch lists each kind and has no default, so a compiler that checks enum switches can point
// at a kind added later without a decision here.
corvanta_base::error::Format error_format(APIErrorKind kind) noexcept {
    switch (kind) {
        case APIErrorKind::decodingError:
            // With the cause "expected an array" the user reads "Failed to decode response:
            // expected an array".
            return corvanta_base::error::with_cause("Failed to decode response: ");
        case APIErrorKind::networkError:
        case APIErrorKind::clientError:
        case APIErrorKind::serverError:
        case APIErrorKind::unknown:
        case APIErrorKind::invalidURL:
        case APIErrorKind::invalidResponse:
        case APIErrorKind::unauthorized:
        case APIErrorKind::notFound:
        case APIErrorKind::transport:
            break;
    }
    return corvanta_base::error::kPlain;
}

namespace {

APIError makeApiError(APIErrorKind kind, const QString& message) {
    APIError e;
    e.kind = kind;
    e.message = message.toStdString();
    return e;
}

}  // namespace

APIError APIError::clientError(const QString& message, std::optional<QString> code, int status) {
    APIError e = makeApiError(APIErrorKind::clientError, message);
    e.code = std::move(code);
    e.status = status;
    return e;
}

APIError APIError::serverError(int status) {
    APIError e =
        makeApiError(APIErrorKind::serverError,
                     QStringLiteral("Server error (%1). Please try again later.").arg(status));
    e.status = status;
    return e;
}

APIError APIError::decodingError(const QString& why) {
    // The message stays empty because the shown sentence is put together from the prefix in
    // `error_format` and the cause set below.
    APIError e = makeApiError(APIErrorKind::decodingError, {});
    e.cause = why.toStdString();
    return e;
}

APIError APIError::networkError(const HttpError& failure) {
    QString text;
    switch (failure.reason) {
        case HttpError::Reason::notConnected:
            text =
                QStringLiteral("No internet connection. Please check your network and try again.");
            break;
        case HttpError::Reason::timedOut:
            text = QStringLiteral("Request timed out. Please try again.");
            break;
        case HttpError::Reason::cannotConnect:
        case HttpError::Reason::cannotFindHost:
            text = QStringLiteral("Cannot connect to server. Please try again later.");
            break;
        case HttpError::Reason::other:
            // Only this case shows the transport's own text; the named reasons get a fixed
            // sentence.
            text = QStringLiteral("Network error: ") + failure.message;
            break;
    }
    APIError e = makeApiError(APIErrorKind::networkError, text);
    // Kept beside the text because cannotConnect and cannotFindHost share one sentence and could
    // not be told apart by it.
    e.reason = failure.reason;
    return e;
}

APIError APIError::unknown(int status) {
    APIError e =
        makeApiError(APIErrorKind::unknown, QStringLiteral("Unknown error: %1").arg(status));
    e.status = status;
    return e;
}

APIError APIError::invalidURL() {
    return makeApiError(APIErrorKind::invalidURL, QStringLiteral("Invalid URL"));
}

APIError APIError::invalidResponse() {
    return makeApiError(APIErrorKind::invalidResponse,
                        QStringLiteral("Invalid response from server"));
}

APIError APIError::unauthorized() {
    return makeApiError(APIErrorKind::unauthorized, QStringLiteral("Not authenticated"));
}

APIError APIError::notFound() {
    return makeApiError(APIErrorKind::notFound, QStringLiteral("Resource not found"));
}

APIError APIError::transport(const HttpError& failure) {
    // The transport's message is taken for whatever reason it gives, so a timeout keeps its
    // original wording here, unlike in `networkError`.
    APIError e = makeApiError(APIErrorKind::transport, failure.message);
    e.reason = failure.reason;
    return e;
}

}  // namespace corvanta::desktop::cloud
