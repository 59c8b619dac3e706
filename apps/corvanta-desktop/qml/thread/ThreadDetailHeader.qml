import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

// The conversation's subject, who takes part and how many messages it holds, with the reply
// actions.
Column {
    id: header
    objectName: "thread.header"
    required property var controller
    spacing: 8
    Text {
        objectName: "thread.header.subject"
        width: parent.width
        text: header.controller.subject.length > 0 ? header.controller.subject : "(No subject)"
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        font.family: Theme.fontFamily
        font.pixelSize: Theme.title3
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }
    Row {
        width: parent.width
        spacing: 6
        Text {
            objectName: "thread.header.senders"
            text: header.controller.senderSummary
            textFormat: Text.PlainText
            elide: Text.ElideRight
            width: Math.min(implicitWidth, parent.width - count.width - 12)
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.textSecondary
        }
        Text {
            id: count
            text: "· " + (header.controller.messageCount === 1
                          ? "1 message" : header.controller.messageCount + " messages")
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.textTertiary
        }
    }
    Row {
        objectName: "thread.toolbar"
        spacing: 8
        Repeater {
            model: [
                { key: "reply", title: "Reply", id: "thread.reply" },
                { key: "replyAll", title: "Reply All", id: "thread.replyAll" },
                { key: "forward", title: "Forward", id: "thread.forward" }
            ]
            delegate: PressableButton {
                required property var modelData
                objectName: modelData.id
                text: modelData.title
                hasBackground: false
                font.pixelSize: Theme.caption
                readonly property bool active: header.controller.replyModeIdentity.startsWith(modelData.key + ":")
                foreground: active ? Theme.accent : Theme.textSecondary
                onClicked: header.controller.toggleInlineReply(modelData.key)
            }
        }
    }
}
