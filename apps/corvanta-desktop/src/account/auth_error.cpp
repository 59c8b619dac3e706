/*
 * Builds the account errors and turns a failed cloud call into one of them. The factories share
 * one helper that stores the kind and the text as UTF-8, and authErrorFrom picks a factory by the
 * API error's kind and, for client errors, also by its code.
 */
#include "account/auth_error.hpp"

namespace corvanta::desktop {

corvanta_base::error::Format error_format(AuthErrorKind kind) noexcept {
    // The switch has no default, so a compiler that warns about unhandled enumerators points here
    // when a kind is added. The kinds listed now all share the plain format.
    switch (kind) {
        case AuthErrorKind::encryptionSetupIncomplete:
        case AuthErrorKind::serverError:
        case AuthErrorKind::invalidURL:
        case AuthErrorKind::invalidCredentials:
        case AuthErrorKind::signupFailed:
            break;
    }
    return corvanta_base::error::kPlain;
}

namespace {

AuthError makeAuthError(AuthErrorKind kind, const QString& message) {
    AuthError e;
    e.kind = kind;
    e.message = message.toStdString();
    return e;
}

}  // namespace

AuthError AuthError::encryptionSetupIncomplete(const QString& message) {
    return makeAuthError(AuthErrorKind::encryptionSetupIncomplete, message);
}

AuthError AuthError::serverError(const QString& message) {
    return makeAuthError(AuthErrorKind::serverError, message);
}

AuthError AuthError::invalidURL() {
    return makeAuthError(AuthErrorKind::invalidURL, QStringLiteral("Invalid server URL"));
}

AuthError AuthError::invalidCredentials() {
    return makeAuthError(AuthErrorKind::invalidCredentials,
                         QStringLiteral("Invalid email or password"));
}

AuthError AuthError::signupFailed() {
    return makeAuthError(AuthErrorKind::signupFailed, QStringLiteral("Failed to create account"));
}

AuthError authErrorFrom(const cloud::APIError& error) {
    using cloud::APIErrorKind;
    switch (error.kind) {
        case APIErrorKind::clientError:
            // This one code keeps its own kind, so callers can tell an unfinished encryption setup
            // from other refused requests. Both branches pass on the message that came with the
            // error.
            if (error.code == QStringLiteral("encryption_setup_incomplete")) {
                return AuthError::encryptionSetupIncomplete(QString::fromStdString(error.message));
            }
            return AuthError::serverError(QString::fromStdString(error.message));
        case APIErrorKind::serverError:
            // Only the status reaches the user: 503 gives "Server error (503). Please try again
            // later."
            return AuthError::serverError(
                QStringLiteral("Server error (%1). Please try again later.").arg(error.status));
        case APIErrorKind::invalidURL:
            return AuthError::invalidURL();
        case APIErrorKind::unauthorized:
            return AuthError::invalidCredentials();
        case APIErrorKind::notFound:
            return AuthError::serverError(QStringLiteral("Resource not found"));
        case APIErrorKind::decodingError:
        case APIErrorKind::networkError:
        case APIErrorKind::unknown:
        case APIErrorKind::invalidResponse:
        case APIErrorKind::transport:
            // Kinds without a sentence of their own leave the switch and are shown with the API
            // error's own description.
            break;
    }
    return AuthError::serverError(error.description());
}

}  // namespace corvanta::desktop
