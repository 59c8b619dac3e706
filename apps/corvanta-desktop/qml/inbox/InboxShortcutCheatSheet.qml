// The inbox list's own keys and what they do, over the list.
import QtQuick
import Corvanta.Ui

Rectangle {
    id: sheet
    objectName: "inbox.cheatSheet"
    signal dismissed()
    readonly property var rows: [
        { key: "↑ ↓", text: "Move the cursor" },
        { key: "Delete", text: "Move to Trash" },
        { key: "Escape", text: "Clear the selection, then the cursor" }
    ]
    width: 340
    height: column.implicitHeight + 32
    radius: 12
    color: Theme.cardBackground
    border.color: Theme.border
    focus: true
    Keys.onEscapePressed: sheet.dismissed()
    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 6
        Text {
            text: "Keyboard shortcuts"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.body
            font.weight: Font.DemiBold
            color: Theme.textPrimary
            bottomPadding: 4
        }
        Repeater {
            model: sheet.rows
            Item {
                required property var modelData
                width: column.width
                height: 22
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - keyText.implicitWidth - 12
                    elide: Text.ElideRight
                    text: modelData.text
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.footnote
                    color: Theme.textSecondary
                }
                Text {
                    id: keyText
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.key
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.footnote
                    font.weight: Font.Medium
                    color: Theme.textPrimary
                }
            }
        }
    }
}
