#pragma once

// The workspace's maker of the messages home: each time the route becomes the messages home
// the workspace asks for a fresh controller (fresh queries and catalogs), which lives until
// the route is left.

#include <QObject>
#include <QPointer>
#include <functional>

#include "messageshome/messages_home_controller.hpp"

class QQmlEngine;

namespace corvanta::desktop {

// Registers "Corvanta.MessagesHome" and the shared module, once per process.
void installMessagesHomeScreens(QQmlEngine& engine);

class MessagesHomeScreens : public QObject {
    Q_OBJECT
  public:
    explicit MessagesHomeScreens(std::function<MessagesHomeServices()> services,
                                 QObject* parent = nullptr);

    // A new controller; the one made before is let go.
    Q_INVOKABLE QObject* makeHome();
    Q_INVOKABLE void releaseHome();

  private:
    std::function<MessagesHomeServices()> services_;
    QPointer<MessagesHomeController> current_;
};

}  // namespace corvanta::desktop
