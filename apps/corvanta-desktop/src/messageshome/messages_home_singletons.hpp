#pragma once

// This screen's controllers in its QML module "Corvanta.MessagesHome": each a singleton whose
// object is the one an area set (AppControllers::set(), ui/app_controllers.hpp; null with a log
// line naming the class until one did). (Q_GADGET starts its line: the build runs moc on a header
// where one does.)

#include <QtQml/qqmlregistration.h>

#include "messageshome/messages_home_screens.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop::messages_home_qml {

// clang-format off
struct MessagesHomeScreens : AppController<desktop::MessagesHomeScreens> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::MessagesHomeScreens) QML_SINGLETON QML_NAMED_ELEMENT(MessagesHomeScreens) };
// clang-format on

}  // namespace corvanta::desktop::messages_home_qml
