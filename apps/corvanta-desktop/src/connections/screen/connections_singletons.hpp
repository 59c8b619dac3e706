#pragma once

// This screen's controllers in its QML module "Corvanta.Connections": each a singleton whose object
// is the one an area set (AppControllers::set(), ui/app_controllers.hpp; null with a log line
// naming the class until one did). (Q_GADGET starts its line: the build runs moc on a header where
// one does.)

#include <QtQml/qqmlregistration.h>

#include "connections/screen/connections_screen.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop::connections_qml {

// clang-format off
struct ConnectionsScreens : AppController<desktop::ConnectionsScreenMaker> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::ConnectionsScreenMaker) QML_SINGLETON QML_NAMED_ELEMENT(ConnectionsScreens) };
// clang-format on

}  // namespace corvanta::desktop::connections_qml
