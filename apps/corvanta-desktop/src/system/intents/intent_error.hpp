#pragma once

#include <QString>

namespace corvanta::desktop {

// Why an intent answered with an error instead of its sentence.
enum class CorvantaIntentError {
    // No account database is open, or a read was asked for while the app lock is engaged.
    notReady,
    // The trimmed text of a quick add or a search is empty.
    emptyInput,
    // The task to snooze is gone, no longer open, or not a task at all.
    activityNotFound,
};

// The sentence the caller shows or speaks.
[[nodiscard]] QString intentErrorDescription(CorvantaIntentError error);

// What an intent answers when it fails: a D-Bus error name under "app.corvanta.Intents.Error."
// (or D-Bus's own for a malformed argument) and the sentence for the user.
struct IntentFailure {
    QString errorName;
    QString description;

    static IntentFailure of(CorvantaIntentError error);

    friend bool operator==(const IntentFailure&, const IntentFailure&) = default;
};

}  // namespace corvanta::desktop
