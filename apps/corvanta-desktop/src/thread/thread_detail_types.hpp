#pragma once

// The conversation screen's controller and the objects it hands out, as types of the module
// "Corvanta.Thread", so that the screen's QML names them and its members are checked. None is
// made from QML: the conversation screens make a controller per conversation. (Q_GADGET starts
// its line: the build runs moc on a header where one does.)

#include <QtQml/qqmlregistration.h>

#include "thread/detail/attachment_preview.hpp"
#include "thread/detail/thread_detail_controller.hpp"

namespace corvanta::desktop::thread_qml {

// clang-format off
struct ThreadDetailControllerType {
    Q_GADGET QML_FOREIGN(corvanta::desktop::ThreadDetailController) QML_NAMED_ELEMENT(ThreadDetailController)
    QML_UNCREATABLE("the conversation screens make one per conversation") };
struct ThreadMessageRowsType {
    Q_GADGET QML_FOREIGN(corvanta::desktop::ThreadMessageRows) QML_NAMED_ELEMENT(ThreadMessageRows)
    QML_UNCREATABLE("a conversation's controller holds its rows") };
struct InlineReplyPanelControllerType {
    Q_GADGET QML_FOREIGN(corvanta::desktop::InlineReplyPanelController) QML_NAMED_ELEMENT(InlineReplyPanelController)
    QML_UNCREATABLE("a conversation's controller makes its reply panel's") };
struct AttachmentPreviewType {
    Q_GADGET QML_FOREIGN(corvanta::desktop::AttachmentPreview) QML_NAMED_ELEMENT(AttachmentPreview)
    QML_UNCREATABLE("the application holds the one attachment preview") };
// clang-format on

}  // namespace corvanta::desktop::thread_qml
