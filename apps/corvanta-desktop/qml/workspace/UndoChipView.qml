// The undo chip of the latest message action (until the message undo service's own lands).
import QtQuick
import Corvanta.Ui

Rectangle {
    id: chip
    property string title: ""
    signal undo()
    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 12
    radius: height / 2
    color: Theme.strongFill
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 10
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.title
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.textPrimary
        }
        PressableButton {
            objectName: "undo.button"
            text: "Undo"
            hasBackground: false
            onClicked: chip.undo()
        }
    }
}
