// A modal confirmation: title, message, a primary button (red when destructive) and a
// cancel-role button; Escape or a click outside counts as cancel.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

Popup {
    id: dialog
    property string title
    property string message
    property string primaryText
    property string cancelText: "Cancel"
    property bool destructive: false
    signal accepted()
    signal rejected()
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    width: 360
    modal: true
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: dialog.rejected()
    background: Rectangle {
        radius: 12
        color: Theme.cardBackground
        border.color: Theme.border
    }
    contentItem: Column {
        width: dialog.availableWidth
        spacing: 12
        Text {
            width: parent.width
            text: dialog.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.body
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Text {
            width: parent.width
            text: dialog.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.textSecondary
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            PressableButton {
                objectName: dialog.objectName + ".cancel"
                hasBackground: false
                text: dialog.cancelText
                onClicked: dialog.rejected()
            }
            PressableButton {
                objectName: dialog.objectName + ".primary"
                fill: dialog.destructive ? Theme.danger : Theme.accent
                text: dialog.primaryText
                onClicked: dialog.accepted()
            }
        }
    }
}
