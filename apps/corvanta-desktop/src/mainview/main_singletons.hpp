#pragma once

// The main view's controllers in its QML module "Corvanta.Main": each a singleton whose object is
// the one an area set (AppControllers::set(), ui/app_controllers.hpp; null with a log line naming
// the class until one did). (Q_GADGET starts its line: the build runs moc on a header where one
// does.)

#include <QtQml/qqmlregistration.h>

#include "commands/performer/menu_commands.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop::main_qml {

// clang-format off
struct MenuCommands : AppController<desktop::MenuCommands> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::MenuCommands) QML_SINGLETON QML_NAMED_ELEMENT(MenuCommands) };
// clang-format on

}  // namespace corvanta::desktop::main_qml
