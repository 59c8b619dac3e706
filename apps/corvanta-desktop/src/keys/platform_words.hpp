#pragma once

// The application's one table of platform words: texts written for another desktop name its
// machine, keyring and biometric sensor; on this one they read "this computer", "keyring" and
// "fingerprint". Every other byte of a text stays as it is.

#include <QString>

namespace corvanta::desktop {

[[nodiscard]] QString platformWords(const QString& text);

}  // namespace corvanta::desktop
