#pragma once

// The first-run screens for the start-up screen: the provider step (made by the connections
// area), the channel picker and the welcome, each built with its controller when its step shows.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <functional>

#include "onboarding/channel_picker.hpp"
#include "onboarding/welcome.hpp"

class QQmlEngine;

namespace corvanta::desktop {

// Makes the module "Corvanta.Onboarding" (with "Corvanta.Ui") known to an engine.
void installOnboardingScreens(QQmlEngine& engine);

// Where the first-run screens hand back to the start-up flow as each ends.
class OnboardingStepEndings {
  public:
    virtual ~OnboardingStepEndings() = default;
    virtual void pickChannelsCompleted() = 0;
    virtual void pickChannelsSkipped() = 0;
    virtual void welcomeCompleted() = 0;
};

class OnboardingScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's onboarding area makes it")

  public:
    // `endings` outlives the screens' controllers; none: nothing is handed back.
    OnboardingScreens(PickChannelsServices pick, WelcomeServices welcome,
                      OnboardingStepEndings* endings, QObject* parent = nullptr);

    // The provider step's connections screen, owned by `owner`; null until set.
    void setAddConnection(std::function<QObject*(QObject* owner)> make) {
        addConnection_ = std::move(make);
    }
    Q_INVOKABLE QObject* createAddConnection(QObject* owner) {
        return addConnection_ ? addConnection_(owner) : nullptr;
    }
    // A controller owned by `owner` (the screen's item), so it goes with the screen.
    Q_INVOKABLE QObject* createPickChannels(QObject* owner);
    Q_INVOKABLE QObject* createWelcome(QObject* owner);

  private:
    PickChannelsServices pick_;
    WelcomeServices welcome_;
    OnboardingStepEndings* endings_ = nullptr;
    std::function<QObject*(QObject* owner)> addConnection_;
};

}  // namespace corvanta::desktop
