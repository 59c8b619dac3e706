#pragma once

// This screen's controllers in its QML module "Corvanta.ActivityDetail": each a singleton whose
// object is the one an area set (AppControllers::set(), ui/app_controllers.hpp; null with a log
// line naming the class until one did). (Q_GADGET starts its line: the build runs moc on a header
// where one does.)

#include <QtQml/qqmlregistration.h>

#include "activitydetail/activity_detail_screens.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop::activity_detail_qml {

// clang-format off
struct ActivityDetailScreens : AppController<desktop::ActivityDetailScreens> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::ActivityDetailScreens) QML_SINGLETON QML_NAMED_ELEMENT(ActivityDetailScreens) };
// clang-format on

}  // namespace corvanta::desktop::activity_detail_qml
