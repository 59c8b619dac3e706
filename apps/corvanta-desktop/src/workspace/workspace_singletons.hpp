#pragma once

// The workspace's controllers in its QML module "Corvanta.Workspace" (the conversation pane's):
// each a singleton whose object is the one an area set (AppControllers::set(),
// ui/app_controllers.hpp; null with a log line naming the class until one did). (Q_GADGET starts
// its line: the build runs moc on a header where one does.)

#include <QtQml/qqmlregistration.h>

#include "account/app_time_pulse.hpp"
#include "filters/saved_view_store.hpp"
#include "outbox/sync_status_view.hpp"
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
// The application's minute clock the sidebar's clock row shows.
struct AppTimePulse {
    Q_GADGET QML_FOREIGN(corvanta::desktop::AppTimePulse) QML_NAMED_ELEMENT(AppTimePulse)
    QML_UNCREATABLE("the application holds the one time pulse") };
// The saved-view store (the filters' library's) whose pinned views the sidebar lists.
struct SavedViewStore {
    Q_GADGET QML_FOREIGN(corvanta::desktop::SavedViewStore) QML_NAMED_ELEMENT(SavedViewStore)
    QML_UNCREATABLE("the application's one store") };
// The sync status row's model, which the sidebar hands to the row of "Corvanta.Outbox".
struct SyncStatusView {
    Q_GADGET QML_FOREIGN(corvanta::desktop::SyncStatusView) QML_NAMED_ELEMENT(SyncStatusView)
    QML_UNCREATABLE("the sync area makes it") };
// clang-format on

}  // namespace corvanta::desktop::workspace_qml
