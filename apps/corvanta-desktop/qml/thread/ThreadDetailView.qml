import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

// One conversation: the header with its actions, then the messages oldest first as rows (the
// newest always expanded), each expanded row's card showing its body. Rows are not recycled:
// a recycled row would load its body again.
Rectangle {
    id: root
    objectName: "thread.detailView"
    required property var controller
    color: Theme.cardBackground

    Column {
        anchors.fill: parent
        spacing: 0
        Rectangle {
            id: headerBlock
            width: parent.width
            height: header.implicitHeight + 32
            color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.05)
            ThreadDetailHeader {
                id: header
                x: 16; y: 16
                width: parent.width - 32
                controller: root.controller
            }
        }
        Rectangle { width: parent.width; height: 1; color: Theme.border }
        Flickable {
            id: scroller
            objectName: "thread.messages"
            width: parent.width
            height: parent.height - headerBlock.height - 1
            contentHeight: stack.height + 20
            clip: true
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            Column {
                id: stack
                width: scroller.width
                Repeater {
                    model: root.controller.rows
                    delegate: Column {
                        width: stack.width
                        required property string messageId
                        required property string senderName
                        required property string senderTooltip
                        required property string initial
                        required property string avatarColor
                        required property string timeText
                        required property string preview
                        required property bool expanded
                        required property bool isLast
                        required property bool isEmail
                        required property bool hasDisplayContent
                        required property string fullHtml
                        required property string collapsedHtml
                        required property bool hidesQuoteContainers
                        required property bool fullHasRemote
                        required property bool collapsedHasRemote
                        required property string bodyText
                        ThreadMessageRow {
                            width: parent.width
                            row: parent
                            alwaysLoadRemoteImages: root.controller.alwaysLoadRemoteImages
                            onToggle: root.controller.toggleExpanded(parent.messageId)
                            onAlwaysRequested: root.controller.alwaysLoadRemoteImages = true
                        }
                        Rectangle {
                            visible: !parent.isLast
                            x: 60
                            width: parent.width - 60
                            height: 1
                            color: Theme.border
                        }
                    }
                }
            }
        }
    }
}
