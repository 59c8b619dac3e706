#pragma once

#include <QFuture>
#include <QLatin1Char>
#include <QList>
#include <QString>
#include <QUuid>

#include "compose/window/compose_window_controller.hpp"

// Fixture values shared by the compose window's tests.
namespace corvanta::desktop::compose_testing {

// A fixed UUID numbered n.
inline QUuid uuid(int n) {
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// An enabled mail channel numbered n.
inline Channel channel(int n, const QString& name) {
    Channel c;
    c.id = uuid(n);
    c.name = name;
    c.capability = QStringLiteral("email");
    c.enabled = true;
    return c;
}

}  // namespace corvanta::desktop::compose_testing

namespace corvanta::desktop::testing {

// `channelList` and `contactList` (the contacts answered at once); a message as given.
class FakeComposeWindowSources final : public ComposeWindowSources {
  public:
    QList<Channel> channelList;
    QList<Contact> contactList;

    QList<Channel> channels() override { return channelList; }
    QFuture<QList<Contact>> contacts() override { return QtFuture::makeReadyFuture(contactList); }
    QFuture<Message> completeMessage(const Message& message) override {
        return QtFuture::makeReadyFuture(message);
    }
};

}  // namespace corvanta::desktop::testing
