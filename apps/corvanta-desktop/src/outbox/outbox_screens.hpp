#pragma once

// The workspace's makers of the Outbox and senders screens' controllers: each time a route
// becomes the Outbox or the senders screen the workspace asks for a fresh controller (empty
// lists, a fresh reload token, the loading state), which lives until the route is left.

#include <QObject>
#include <QPointer>
#include <functional>

#include "outbox/outbox_controller.hpp"
#include "outbox/senders_controller.hpp"

namespace corvanta::desktop {

class OutboxScreens : public QObject {
    Q_OBJECT
  public:
    // Both makers are called for each controller.
    OutboxScreens(std::function<OutboxServices()> outbox, std::function<SendersServices()> senders,
                  QObject* parent = nullptr);

    // A new controller; the one made before is let go.
    Q_INVOKABLE QObject* makeOutbox();
    Q_INVOKABLE void releaseOutbox();
    Q_INVOKABLE QObject* makeSenders();
    Q_INVOKABLE void releaseSenders();

  private:
    std::function<OutboxServices()> outbox_;
    std::function<SendersServices()> senders_;
    QPointer<OutboxController> currentOutbox_;
    QPointer<SendersController> currentSenders_;
};

}  // namespace corvanta::desktop
