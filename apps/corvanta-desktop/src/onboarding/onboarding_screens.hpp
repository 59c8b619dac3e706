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

class OnboardingScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's onboarding area makes it")

  public:
    struct Actions {
        std::function<void()> pickChannelsCompleted;
        std::function<void()> pickChannelsSkipped;
        std::function<void()> welcomeCompleted;
    };

    OnboardingScreens(PickChannelsServices pick, WelcomeServices welcome, Actions actions,
                      QObject* parent = nullptr);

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
    Actions actions_;
    std::function<QObject*(QObject* owner)> addConnection_;
};

}  // namespace corvanta::desktop
