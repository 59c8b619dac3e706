#pragma once

#include <QString>
#include <optional>

#include "base/error.hpp"
#include "net/url_session.hpp"

namespace corvanta::desktop::cloud {

// The kinds of failure of a cloud call, in the order the client sorts them.
enum class APIErrorKind {
    // The cloud refused the request (4xx); `message` is the cloud's own sentence.
    clientError,
    serverError,
    // A success body that does not read as the expected type; the cause names the key path.
    decodingError,
    // The transport failed on every allowed send.
    networkError,
    // A status outside the handled classes (1xx, 3xx, 600 and above).
    unknown,
    invalidURL,
    invalidResponse,
    unauthorized,
    notFound,
    // The transport failure of the one resend after a session refresh, passed on as it is.
    transport,
};
corvanta_base::error::Format error_format(APIErrorKind kind) noexcept;

// One failed cloud call. `display()` is the sentence shown to the user.
struct APIError : corvanta_base::error::Error<APIErrorKind> {
    // The HTTP status of a client, server or unknown error.
    int status = 0;
    // The cloud's error code of a client error, when it sent one.
    std::optional<QString> code;
    // The transport's classification of a network or transport error.
    HttpError::Reason reason = HttpError::Reason::other;

    [[nodiscard]] QString description() const { return QString::fromStdString(display()); }

    static APIError clientError(const QString& message, std::optional<QString> code, int status);
    static APIError serverError(int status);
    // `why` says what was wrong and where, never the body it read.
    static APIError decodingError(const QString& why);
    static APIError networkError(const HttpError& failure);
    static APIError unknown(int status);
    static APIError invalidURL();
    static APIError invalidResponse();
    static APIError unauthorized();
    static APIError notFound();
    static APIError transport(const HttpError& failure);
};

}  // namespace corvanta::desktop::cloud
