/*
 * Builds the start-up states that carry a value, compares states, and turns them into loader
 * lines, names and debug output. Each factory sets the kind first and then fills only the fields
 * of that kind; equality and the debug operator switch on the kind to pick the same fields. A new
 * kind with a value therefore needs a factory and a case in both, because their default branches
 * would accept it without looking at the value.
 */
#include "appmodel/startup_state.hpp"

#include <QDebugStateSaver>

namespace corvanta::desktop {

// There is no default branch, so a compiler that warns about unhandled enumerators can point at a
// new step. A value outside the enum ends as "welcome".
QString onboardingStepName(OnboardingStep step) {
    switch (step) {
        case OnboardingStep::complete:
            return QStringLiteral("complete");
        case OnboardingStep::setupProfile:
            return QStringLiteral("setupProfile");
        case OnboardingStep::addConnection:
            return QStringLiteral("addConnection");
        case OnboardingStep::pickChannels:
            return QStringLiteral("pickChannels");
        case OnboardingStep::welcome:
            break;
    }
    return QStringLiteral("welcome");
}

StartupState StartupState::onboarding(OnboardingStep step) {
    StartupState s(Kind::onboarding);
    s.step_ = step;
    return s;
}

// Both arguments come by value and are passed on with std::move, so a caller that moves its key in
// asks for no copy along the way.
StartupState StartupState::encryptionFirstTimeSetup(SecretBytes masterKey, QString recoveryCode) {
    StartupState s(Kind::encryptionFirstTimeSetup);
    s.masterKey_ = std::move(masterKey);
    s.recoveryCode_ = std::move(recoveryCode);
    return s;
}

// An empty list is accepted and stays an `encryptionUnlock` state, with no methods to offer.
StartupState StartupState::encryptionUnlock(QList<cloud::WrappedKeySummary> methods) {
    StartupState s(Kind::encryptionUnlock);
    s.methods_ = std::move(methods);
    return s;
}

StartupState StartupState::encryptionError(QString message) {
    StartupState s(Kind::encryptionError);
    s.message_ = std::move(message);
    return s;
}

std::optional<QString> StartupState::loaderText() const {
    switch (kind_) {
        case Kind::starting:
            return QStringLiteral("Starting up");
        case Kind::loadingConfiguration:
            return QStringLiteral("Loading configuration");
        case Kind::initializingDatabase:
            return QStringLiteral("Initializing database");
        case Kind::checkingAuthentication:
            return QStringLiteral("Signing in…");
        case Kind::loadingAuthSources:
            return QStringLiteral("Loading sign-in options…");
        case Kind::loadingReferenceData:
            return QStringLiteral("Loading data…");
        case Kind::encryptionChecking:
            return QStringLiteral("Unlocking your data…");
        case Kind::connectingSyncService:
            return QStringLiteral("Connecting…");
        // A new loading kind would land here and show no status line until it gets its own case.
        default:
            return std::nullopt;
    }
}

// Two states of one kind can still differ: onboarding(welcome) is not equal to
// onboarding(pickChannels). A state made from the bare kind holds the field defaults, so
// StartupState(Kind::onboarding) equals onboarding(complete).
bool operator==(const StartupState& a, const StartupState& b) {
    if (a.kind_ != b.kind_) {
        return false;
    }
    switch (a.kind_) {
        case StartupState::Kind::onboarding:
            return a.step_ == b.step_;
        case StartupState::Kind::encryptionFirstTimeSetup:
            return a.masterKey_ == b.masterKey_ && a.recoveryCode_ == b.recoveryCode_;
        case StartupState::Kind::encryptionUnlock:
            return a.methods_ == b.methods_;
        case StartupState::Kind::encryptionError:
            return a.message_ == b.message_;
        // The remaining kinds carry no value, so the equal kind settles it.
        default:
            return true;
    }
}

// Handles `ready` after the switch, like `welcome` above, so every path returns a string.
QString startupStateKindName(StartupState::Kind kind) {
    using K = StartupState::Kind;
    switch (kind) {
        case K::onboarding:
            return QStringLiteral("onboarding");
        case K::encryptionFirstTimeSetup:
            return QStringLiteral("encryptionFirstTimeSetup");
        case K::encryptionUnlock:
            return QStringLiteral("encryptionUnlock");
        case K::encryptionError:
            return QStringLiteral("encryptionError");
        case K::starting:
            return QStringLiteral("starting");
        case K::loadingConfiguration:
            return QStringLiteral("loadingConfiguration");
        case K::initializingDatabase:
            return QStringLiteral("initializingDatabase");
        case K::checkingAuthentication:
            return QStringLiteral("checkingAuthentication");
        case K::loadingAuthSources:
            return QStringLiteral("loadingAuthSources");
        case K::loadingReferenceData:
            return QStringLiteral("loadingReferenceData");
        case K::unauthenticated:
            return QStringLiteral("unauthenticated");
        case K::encryptionChecking:
            return QStringLiteral("encryptionChecking");
        case K::connectingSyncService:
            return QStringLiteral("connectingSyncService");
        case K::ready:
            break;
    }
    return QStringLiteral("ready");
}

QDebug operator<<(QDebug debug, const StartupState& state) {
    // Restores the caller's stream settings on return; without it the nospace() below would also
    // apply to whatever the caller prints next.
    const QDebugStateSaver saver(debug);
    // Passing a C string avoids the quotes QDebug puts around a QString. The step name prints
    // bare, as in onboarding(welcome), while the error message below is quoted.
    debug.nospace() << startupStateKindName(state.kind()).toUtf8().constData();
    switch (state.kind()) {
        case StartupState::Kind::onboarding:
            debug << "(" << onboardingStepName(state.onboardingStep()).toUtf8().constData() << ")";
            break;
        case StartupState::Kind::encryptionFirstTimeSetup:
            // Fixed text on purpose of the redaction: neither accessor is called here, so no part
            // of the key or the code can reach a log.
            debug << "(masterKey: <redacted>, recoveryCode: <redacted>)";
            break;
        case StartupState::Kind::encryptionUnlock:
            // Prints the count alone, for example encryptionUnlock(2 methods), and none of the
            // summaries' contents.
            debug << "(" << state.unlockMethods().size() << " methods)";
            break;
        case StartupState::Kind::encryptionError:
            debug << "(" << state.errorMessage() << ")";
            break;
        default:
            break;
    }
    return debug;
}

}  // namespace corvanta::desktop
