// A modal alert of the inbox: a title, a message, optional content and up to two buttons.
// It shows while `shown` is true; closing it in any way reports `dismissed`, so the screen
// writes its state back.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Corvanta.Ui

Popup {
    id: alert
    property bool shown: false
    property string title: ""
    property string message: ""
    property string primaryText: ""
    property bool primaryEnabled: true
    property bool destructive: false
    property string cancelText: "Cancel"
    default property alias content: extra.data
    signal accepted()
    signal dismissed()

    visible: shown
    parent: T.Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: 380
    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    onClosed: if (alert.shown) alert.dismissed()
    background: Rectangle {
        radius: 12
        color: Theme.cardBackground
        border.color: Theme.border
    }
    contentItem: Column {
        width: alert.availableWidth
        spacing: 12
        Text {
            objectName: alert.objectName + ".title"
            width: parent.width
            text: alert.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.body
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Text {
            objectName: alert.objectName + ".message"
            width: parent.width
            text: alert.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.textSecondary
        }
        Item {
            id: extra
            width: parent.width
            height: childrenRect.height
            visible: children.length > 0
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            PressableButton {
                objectName: alert.objectName + ".cancel"
                hasBackground: false
                foreground: Theme.textSecondary
                text: alert.cancelText
                onClicked: alert.dismissed()
            }
            PressableButton {
                objectName: alert.objectName + ".primary"
                enabled: alert.primaryEnabled
                fill: alert.destructive ? Theme.danger : Theme.accent
                text: alert.primaryText
                onClicked: {
                    alert.accepted();
                    alert.dismissed();
                }
            }
        }
    }
}
