// The confirmation between an unsubscribe offer and the unsubscribe itself: the sender in the
// title, the method's explanation as the message, and the two buttons. Shown over the whole
// screen while the card actions have an unsubscribe pending; the sender and the explanation are
// data and shown as plain text.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.AssistTiles
import Corvanta.TodayActions

Item {
    id: dialog
    required property TodayCardActions actions

    anchors.fill: parent
    visible: dialog.actions.showUnsubscribeConfirmation
    z: 100

    Rectangle {
        objectName: "today.unsubscribe.dim"
        anchors.fill: parent
        color: "black"
        opacity: 0.2
        MouseArea { anchors.fill: parent }
    }

    Rectangle {
        objectName: "today.unsubscribe.panel"
        anchors.centerIn: parent
        width: 380
        implicitHeight: column.implicitHeight + 32
        height: implicitHeight
        radius: 10
        color: Theme.cardBackground
        border.color: Theme.border

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 16
            spacing: 12
            Text {
                objectName: "today.unsubscribe.title"
                Layout.fillWidth: true
                text: dialog.actions.unsubscribeTitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.title3
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                objectName: "today.unsubscribe.message"
                Layout.fillWidth: true
                text: dialog.actions.unsubscribeMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                color: Theme.textSecondary
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Item { Layout.fillWidth: true }
                TileButton {
                    objectName: "today.unsubscribe.cancel"
                    text: "Cancel"
                    onClicked: dialog.actions.cancelUnsubscribe()
                }
                TileButton {
                    objectName: "today.unsubscribe.confirm"
                    text: "Unsubscribe & archive all"
                    prominent: true
                    onClicked: dialog.actions.confirmUnsubscribe()
                }
            }
        }
    }
}
