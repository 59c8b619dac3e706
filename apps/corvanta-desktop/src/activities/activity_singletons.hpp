#pragma once

// This screen's controllers in its QML module "Corvanta.Activities": each a singleton whose object
// is the one an area set (AppControllers::set(), ui/app_controllers.hpp; null with a log line
// naming the class until one did). (Q_GADGET starts its line: the build runs moc on a header where
// one does.)

#include <QtQml/qqmlregistration.h>

#include "activities/activity_list_controller.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop::activities_qml {

// clang-format off
struct ActivityListScreens : AppController<desktop::ActivityListScreens> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::ActivityListScreens) QML_SINGLETON QML_NAMED_ELEMENT(ActivityListScreens) };
// clang-format on

}  // namespace corvanta::desktop::activities_qml
