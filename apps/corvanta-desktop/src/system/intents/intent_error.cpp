/*
 * Turns each failure reason into the pair a caller receives, a stable error name and a sentence
 * for the user, with one switch for each so that a new reason needs a case in both.
 */
#include "system/intents/intent_error.hpp"

namespace corvanta::desktop {

QString intentErrorDescription(CorvantaIntentError error) {
    switch (error) {
        case CorvantaIntentError::notReady:
            return QStringLiteral("Open Corvanta and unlock it, then try again.");
        case CorvantaIntentError::emptyInput:
            return QStringLiteral("Please say or type what you'd like to add.");
        case CorvantaIntentError::activityNotFound:
            return QStringLiteral("That task is no longer available to snooze.");
    }
    // Reached only by a value outside the enumerators, which gets an empty sentence.
    return {};
}

IntentFailure IntentFailure::of(CorvantaIntentError error) {
    QString name;
    switch (error) {
        case CorvantaIntentError::notReady:
            name = QStringLiteral("NotReady");
            break;
        case CorvantaIntentError::emptyInput:
            name = QStringLiteral("EmptyInput");
            break;
        case CorvantaIntentError::activityNotFound:
            name = QStringLiteral("ActivityNotFound");
            break;
    }
    // For notReady the name becomes "app.corvanta.Intents.Error.NotReady".
    return {QStringLiteral("app.corvanta.Intents.Error.") + name, intentErrorDescription(error)};
}

}  // namespace corvanta::desktop
