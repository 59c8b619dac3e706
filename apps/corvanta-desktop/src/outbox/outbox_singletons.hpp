#pragma once

// This screen's controllers in its QML module "Corvanta.Outbox": each a singleton whose object is
// the one an area set (AppControllers::set(), ui/app_controllers.hpp; null with a log line naming
// the class until one did). (Q_GADGET starts its line: the build runs moc on a header where one
// does.)

#include <QtQml/qqmlregistration.h>

#include "outbox/outbox_screens.hpp"
#include "outbox/schedule_send.hpp"
#include "outbox/sync_status_view.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop::outbox_qml {

// clang-format off
struct OutboxScreens : AppController<desktop::OutboxScreens> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::OutboxScreens) QML_SINGLETON QML_NAMED_ELEMENT(OutboxScreens) };
// The classes of the screens' controllers, for the screens' typed properties; the outbox
// screens make them.
struct OutboxController {
    Q_GADGET QML_FOREIGN(corvanta::desktop::OutboxController) QML_NAMED_ELEMENT(OutboxController)
    QML_UNCREATABLE("the outbox screens make it") };
struct SendersController {
    Q_GADGET QML_FOREIGN(corvanta::desktop::SendersController) QML_NAMED_ELEMENT(SendersController)
    QML_UNCREATABLE("the outbox screens make it") };
// What the schedule panel reads, from either composer's picker.
struct SchedulePanelModel {
    Q_GADGET QML_FOREIGN(corvanta::desktop::SchedulePanelModel) QML_NAMED_ELEMENT(SchedulePanelModel)
    QML_UNCREATABLE("a composer makes its picker") };
// The custom schedule panel of a composer, for the schedule menu's and panel's typed
// properties; each composer makes its own.
struct SchedulePicker {
    Q_GADGET QML_FOREIGN(corvanta::desktop::SchedulePicker) QML_NAMED_ELEMENT(SchedulePicker)
    QML_UNCREATABLE("a composer makes it") };
// The sync status row's model, for the row's and its detail's typed properties.
struct SyncStatusView {
    Q_GADGET QML_FOREIGN(corvanta::desktop::SyncStatusView) QML_NAMED_ELEMENT(SyncStatusView)
    QML_UNCREATABLE("the sync area makes it") };
// clang-format on

}  // namespace corvanta::desktop::outbox_qml
