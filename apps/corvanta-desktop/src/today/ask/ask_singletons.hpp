#pragma once

// This screen's controllers in its QML module "Corvanta.Ask": each a singleton whose object is the
// one an area set (AppControllers::set(), ui/app_controllers.hpp; null with a log line naming the
// class until one did). (Q_GADGET starts its line: the build runs moc on a header where one
// does.)

#include <QtQml/qqmlregistration.h>

#include "ai/chat/chat_view_model.hpp"
#include "today/ask/ask_controller.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop::ask_qml {

// clang-format off
struct AskPanels : AppController<desktop::AskPanels> {
    Q_GADGET QML_FOREIGN(corvanta::desktop::AskPanels) QML_SINGLETON QML_NAMED_ELEMENT(AskPanels) };
// The type of the conversation a panel's controller holds, for the panels' typed properties.
struct ChatViewModel {
    Q_GADGET QML_FOREIGN(corvanta::desktop::CorvantaChatViewModel) QML_NAMED_ELEMENT(ChatViewModel) QML_UNCREATABLE("a panel's controller makes it") };
// clang-format on

}  // namespace corvanta::desktop::ask_qml
