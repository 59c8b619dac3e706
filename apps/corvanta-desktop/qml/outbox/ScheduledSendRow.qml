// One scheduled send: recipients, subject and due time, with Send now, Edit and Cancel.
import QtQuick
import Corvanta.Ui

Rectangle {
    id: row
    required property var entry
    signal sendNow()
    signal edit()
    signal cancel()
    implicitHeight: Math.max(texts.implicitHeight, buttons.implicitHeight) + 24
    radius: 8
    color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.06)
    Column {
        id: texts
        x: 12
        y: 12
        width: parent.width - 24 - buttons.width - 8
        spacing: 3
        Text {
            objectName: "outbox.row.recipients"
            width: parent.width
            text: row.entry.recipients
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            font.weight: Font.Medium
            color: Theme.textPrimary
        }
        Text {
            objectName: "outbox.row.subject"
            width: parent.width
            text: row.entry.subject
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.textSecondary
        }
        Row {
            width: parent.width
            spacing: 4
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: Theme.caption
                height: Theme.caption
                name: row.entry.isOverdue ? "exclamationmark.clock" : "clock"
                color: label.color
            }
            Text {
                id: label
                objectName: "outbox.row.schedule"
                width: parent.width - Theme.caption - 4
                text: row.entry.scheduleLabel
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: row.entry.isOverdue ? Theme.warning : Theme.accent
            }
        }
    }
    Row {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: 12
        spacing: 4
        PressableButton {
            objectName: "outbox.row.sendNow"
            hasBackground: false
            text: "Send now"
            font.pixelSize: Theme.caption
            font.weight: Font.Medium
            padding: 4
            onClicked: row.sendNow()
        }
        PressableButton {
            objectName: "outbox.row.edit"
            hasBackground: false
            text: "Edit"
            font.pixelSize: Theme.caption
            font.weight: Font.Medium
            padding: 4
            onClicked: row.edit()
        }
        PressableButton {
            objectName: "outbox.row.cancel"
            hasBackground: false
            foreground: Theme.warning
            text: "Cancel"
            font.pixelSize: Theme.caption
            font.weight: Font.Medium
            padding: 4
            onClicked: row.cancel()
        }
    }
}
