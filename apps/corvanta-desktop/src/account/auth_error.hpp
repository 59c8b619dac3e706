#pragma once

#include <QString>

#include "base/error.hpp"
#include "cloud/api_error.hpp"

namespace corvanta::desktop {

// The failures of sign-in and the account operations. `display()` is the sentence shown to the
// user.
enum class AuthErrorKind {
    encryptionSetupIncomplete,
    serverError,
    invalidURL,
    invalidCredentials,
    signupFailed,
};
[[nodiscard]] corvanta_base::error::Format error_format(AuthErrorKind kind) noexcept;

struct AuthError : corvanta_base::error::Error<AuthErrorKind> {
    [[nodiscard]] QString description() const { return QString::fromStdString(display()); }

    [[nodiscard]] static AuthError encryptionSetupIncomplete(const QString& message);
    [[nodiscard]] static AuthError serverError(const QString& message);
    [[nodiscard]] static AuthError invalidURL();
    [[nodiscard]] static AuthError invalidCredentials();
    [[nodiscard]] static AuthError signupFailed();
};

// The error a failed cloud call shows to the user.
[[nodiscard]] AuthError authErrorFrom(const cloud::APIError& error);

}  // namespace corvanta::desktop
