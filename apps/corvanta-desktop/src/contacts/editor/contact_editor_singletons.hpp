#pragma once

// This screen's controllers in its QML module "Corvanta.ContactEditor": each a singleton whose
// object is the one an area set (AppControllers::set(), ui/app_controllers.hpp; null with a log
// line naming the class until one did). (Q_GADGET starts its line: the build runs moc on a header
// where one does.)

#include <QtQml/qqmlregistration.h>

#include "contacts/editor/add_contact_sheet.hpp"
#include "contacts/editor/contact_editor_controller.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop::contact_editor_qml {

// clang-format off
struct AddContactSheetModel : AppController<desktop::AddContactSheetModel> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::AddContactSheetModel) QML_SINGLETON QML_NAMED_ELEMENT(AddContactSheetModel) };
struct ContactEditor : AppController<desktop::ContactEditorController> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::ContactEditorController) QML_SINGLETON QML_NAMED_ELEMENT(ContactEditor) };
// clang-format on

}  // namespace corvanta::desktop::contact_editor_qml
