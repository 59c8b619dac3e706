#include "onboarding/onboarding_screens.hpp"

#include <QQmlEngine>
#include <mutex>
#include <utility>

#include "ui/theme.hpp"

void qml_register_types_Corvanta_Onboarding();

namespace corvanta::desktop {

void installOnboardingScreens(QQmlEngine& engine) {
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Corvanta_Onboarding(); });
    installUi(engine);
}

OnboardingScreens::OnboardingScreens(PickChannelsServices pick, WelcomeServices welcome,
                                     Actions actions, QObject* parent)
    : QObject(parent),
      pick_(std::move(pick)),
      welcome_(std::move(welcome)),
      actions_(std::move(actions)) {}

QObject* OnboardingScreens::createPickChannels(QObject* owner) {
    auto* controller = new OnboardingPickChannelsController(pick_, actions_.pickChannelsCompleted,
                                                            actions_.pickChannelsSkipped, owner);
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

QObject* OnboardingScreens::createWelcome(QObject* owner) {
    auto* controller = new OnboardingWelcomeController(welcome_, actions_.welcomeCompleted, owner);
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

}  // namespace corvanta::desktop

#include "moc_onboarding_screens.cpp"
