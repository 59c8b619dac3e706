// A modal confirmation: a title, a message and two buttons, every text drawn as plain text
// (a title may carry a channel's name).
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvanta.Ui

Dialog {
    id: dialog
    property string titleText: ""
    property string message: ""
    property string confirmText: "OK"
    property bool destructive: false
    signal confirmed()

    modal: true
    anchors.centerIn: T.Overlay.overlay
    width: Math.min(420, parent ? parent.width - 48 : 420)
    padding: 20
    background: Rectangle {
        radius: 12
        color: Theme.cardBackground
        border.width: 1
        border.color: Theme.border
    }
    contentItem: ColumnLayout {
        spacing: 12
        Text {
            objectName: "confirm.title"
            Layout.fillWidth: true
            text: dialog.titleText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.callout
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Text {
            objectName: "confirm.message"
            Layout.fillWidth: true
            text: dialog.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.textSecondary
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item { Layout.fillWidth: true }
            PressableButton {
                objectName: "confirm.cancel"
                text: "Cancel"
                hasBackground: false
                foreground: Theme.textSecondary
                onClicked: dialog.close()
            }
            PressableButton {
                objectName: "confirm.ok"
                text: dialog.confirmText
                fill: dialog.destructive ? Theme.danger : Theme.accent
                onClicked: {
                    dialog.close();
                    dialog.confirmed();
                }
            }
        }
    }
}
