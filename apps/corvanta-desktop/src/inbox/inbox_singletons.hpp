#pragma once

// This screen's controllers in its QML module "Corvanta.Inbox": each a singleton whose object is
// the one an area set (AppControllers::set(), ui/app_controllers.hpp; null with a log line naming
// the class until one did). (Q_GADGET starts its line: the build runs moc on a header where one
// does.)

#include <QtQml/qqmlregistration.h>

#include "inbox/inbox_controller.hpp"
#include "inbox/inbox_screens.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop::inbox_qml {

// clang-format off
struct InboxScreens : AppController<desktop::InboxScreens> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::InboxScreens) QML_SINGLETON QML_NAMED_ELEMENT(InboxScreens) };
// The type of the controller it makes, for the screens' typed properties.
struct InboxController {
    Q_GADGET QML_FOREIGN(corvanta::desktop::InboxController) QML_NAMED_ELEMENT(InboxController) QML_UNCREATABLE("the inbox screens make it") };
// The types of the list's models, for the list's typed properties, and their base (so that
// they read as list models).
struct KeyedDiffListModel {
    Q_GADGET QML_FOREIGN(corvanta::desktop::KeyedDiffListModel) QML_ANONYMOUS };
struct InboxThreadListModel {
    Q_GADGET QML_FOREIGN(corvanta::desktop::InboxThreadListModel) QML_NAMED_ELEMENT(InboxThreadListModel) QML_UNCREATABLE("the inbox screens make it") };
struct InboxThreadSectionsModel {
    Q_GADGET QML_FOREIGN(corvanta::desktop::InboxThreadSectionsModel) QML_NAMED_ELEMENT(InboxThreadSectionsModel) QML_UNCREATABLE("the inbox screens make it") };
// clang-format on

}  // namespace corvanta::desktop::inbox_qml
