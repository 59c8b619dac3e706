/*
 * Builds a controller for each first-run step on request from QML and turns the step's callbacks
 * into calls on the shared OnboardingStepEndings. The QML item that asks becomes the controller's
 * parent, so the two end together.
 */
#include "onboarding/onboarding_screens.hpp"

#include <QQmlEngine>
#include <mutex>
#include <utility>

#include "ui/theme.hpp"

// Qt's QML module build generates this function in the global namespace, so the declaration has to
// stay outside corvanta::desktop.
void qml_register_types_Corvanta_Onboarding();

namespace corvanta::desktop {

void installOnboardingScreens(QQmlEngine& engine) {
    // Type registration is process-wide and done once, while installUi runs for every engine
    // passed in.
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Corvanta_Onboarding(); });
    installUi(engine);
}

OnboardingScreens::OnboardingScreens(PickChannelsServices pick, WelcomeServices welcome,
                                     OnboardingStepEndings* endings, QObject* parent)
    : QObject(parent), pick_(std::move(pick)), welcome_(std::move(welcome)), endings_(endings) {}

QObject* OnboardingScreens::createPickChannels(QObject* owner) {
    // The callbacks capture this pointer and not `this`, so they do not depend on the
    // OnboardingScreens object. Without endings they stay empty.
    OnboardingStepEndings* const endings = endings_;
    std::function<void()> completed;
    std::function<void()> skipped;
    if (endings) {
        completed = [endings] { endings->pickChannelsCompleted(); };
        skipped = [endings] { endings->pickChannelsSkipped(); };
    }
    auto* controller = new OnboardingPickChannelsController(pick_, std::move(completed),
                                                            std::move(skipped), owner);
    // Keeps the QML engine from garbage-collecting the returned object; deletion is left to its
    // parent.
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

QObject* OnboardingScreens::createWelcome(QObject* owner) {
    std::function<void()> completed;
    if (OnboardingStepEndings* const endings = endings_) {
        completed = [endings] { endings->welcomeCompleted(); };
    }
    auto* controller = new OnboardingWelcomeController(welcome_, std::move(completed), owner);
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

}  // namespace corvanta::desktop

#include "moc_onboarding_screens.cpp"
