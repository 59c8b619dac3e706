// A confirmation with a title, a message and two buttons: Cancel and the action. Closing it any
// other way counts as Cancel.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui

Dialog {
    id: dialog
    property string message: ""
    property string cancelText: "Cancel"
    property string confirmText: "OK"
    property bool destructive: true
    property bool showCancel: true
    signal confirmed()
    signal cancelled()
    property bool answered: false
    modal: true
    width: Math.min(420, parent ? parent.width - 40 : 420)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? Math.max(20, (parent.height - height) / 3) : 0
    onOpened: answered = false
    onClosed: if (!answered) cancelled()
    background: Rectangle {
        color: Theme.cardBackground
        radius: 10
        border.width: 1
        border.color: Theme.border
    }
    header: Text {
        objectName: "dialog.title"
        text: dialog.title
        textFormat: Text.PlainText
        padding: 16
        bottomPadding: 0
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.body
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }
    contentItem: ColumnLayout {
        spacing: 14
        Text {
            objectName: "dialog.message"
            Layout.fillWidth: true
            text: dialog.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.textSecondary
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            CardButton {
                objectName: "dialog.cancel"
                visible: dialog.showCancel
                title: dialog.cancelText
                onClicked: dialog.close()
            }
            CardButton {
                objectName: "dialog.confirm"
                title: dialog.confirmText
                look: dialog.destructive ? "destructive" : "primary"
                onClicked: {
                    dialog.answered = true
                    dialog.close()
                    dialog.confirmed()
                }
            }
        }
    }
}
