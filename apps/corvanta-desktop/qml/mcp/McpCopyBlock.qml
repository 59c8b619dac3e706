// A titled value the user may copy: the title with a "Copy" button, then the value in full, in
// a monospaced face on the card colour, selectable. Sized by hand rather than as a layout, so
// that a value wrapping onto fewer lines once the width is known shrinks the owner's layout too.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui

Item {
    id: block
    required property string title
    required property string value
    // Puts a text on the clipboard (McpServerService.copyToClipboard).
    required property var copyAction
    implicitWidth: 240
    implicitHeight: header.height + 6 + valueBox.height

    RowLayout {
        id: header
        width: block.width
        Text {
            objectName: "copy.title"
            text: block.title
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textSecondary
        }
        Item { Layout.fillWidth: true }
        Button {
            Accessible.onPressAction: if (enabled) clicked()
            objectName: "copy.button"
            Accessible.name: "Copy " + block.title
            flat: true
            padding: 0
            background: null
            contentItem: Text {
                text: "Copy"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.accent
            }
            onClicked: block.copyAction(block.value)
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }
    }
    Rectangle {
        id: valueBox
        y: header.height + 6
        width: block.width
        height: valueText.contentHeight + 24
        radius: 6
        color: Theme.cardBackground
        clip: true
        TextEdit {
            id: valueText
            objectName: "copy.value"
            x: 12
            y: 12
            width: parent.width - 24
            text: block.value
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            font.family: "monospace"
            font.pixelSize: Theme.caption
            color: Theme.textPrimary
        }
    }
}
