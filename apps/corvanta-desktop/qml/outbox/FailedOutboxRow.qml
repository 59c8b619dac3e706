// One failed action: its symbol, title, reason and footnote, with Retry and Discard.
import QtQuick
import Corvanta.Ui

Rectangle {
    id: row
    required property var entry
    signal retry()
    signal discard()
    implicitHeight: Math.max(texts.implicitHeight, buttons.implicitHeight) + 24
    radius: 8
    color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.06)
    SymbolIcon {
        id: symbol
        x: 12
        y: 12
        width: Theme.caption + 2
        height: Theme.caption + 2
        name: row.entry.symbol
        color: row.entry.symbolIsRed ? Theme.danger : Theme.warning
    }
    Column {
        id: texts
        x: symbol.x + symbol.width + 12
        y: 12
        width: parent.width - x - 12 - buttons.width - 8
        spacing: 3
        Text {
            objectName: "outbox.failed.title"
            width: parent.width
            text: row.entry.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            font.weight: Font.Medium
            color: Theme.textPrimary
        }
        Text {
            objectName: "outbox.failed.detail"
            width: parent.width
            text: row.entry.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textSecondary
        }
        Row {
            spacing: 6
            Text {
                visible: row.entry.errorClass !== ""
                text: row.entry.errorClass
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption2
                color: Theme.textTertiary
            }
            Text {
                objectName: "outbox.failed.notice"
                visible: row.entry.discardNotice !== ""
                text: row.entry.discardNotice
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption2
                color: Theme.textTertiary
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
            objectName: "outbox.failed.retry"
            hasBackground: false
            text: "Retry"
            font.pixelSize: Theme.caption
            font.weight: Font.Medium
            padding: 4
            onClicked: row.retry()
        }
        PressableButton {
            objectName: "outbox.failed.discard"
            hasBackground: false
            foreground: Theme.warning
            text: "Discard"
            font.pixelSize: Theme.caption
            font.weight: Font.Medium
            padding: 4
            onClicked: row.discard()
        }
    }
}
