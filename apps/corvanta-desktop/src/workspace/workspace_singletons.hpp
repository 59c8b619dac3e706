#pragma once

// The workspace's controllers in its QML module "Corvanta.Workspace" (the conversation pane's):
// each a singleton whose object is the one an area set (AppControllers::set(),
// ui/app_controllers.hpp; null with a log line naming the class until one did). (Q_GADGET starts
// its line: the build runs moc on a header where one does.)

#include <QtQml/qqmlregistration.h>

#include "records/message_drop_target.hpp"
#include "thread/detail/thread_detail_screens.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop::workspace_qml {

// clang-format off
struct ThreadDetailScreens : AppController<desktop::ThreadDetailScreens> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::ThreadDetailScreens) QML_SINGLETON QML_NAMED_ELEMENT(ThreadDetailScreens) };
// The class of the conversation screen's controller, for the pane's typed property (the pane
// hands it to the conversation screen of "Corvanta.Thread").
struct ThreadDetailController {
    Q_GADGET QML_FOREIGN(corvanta::desktop::ThreadDetailController) QML_NAMED_ELEMENT(ThreadDetailController)
    QML_UNCREATABLE("the conversation screens make one per conversation") };
// The sidebar's drop target of dropped conversations and messages (its records library has no
// QML module).
struct MessageDropTarget {
    Q_GADGET QML_FOREIGN(corvanta::desktop::MessageDropTarget) QML_NAMED_ELEMENT(MessageDropTarget)
    QML_UNCREATABLE("the sidebar makes it") };
// clang-format on

}  // namespace corvanta::desktop::workspace_qml
