// The start-up progress: a turning indicator above one status line. The line is shown as given;
// a new text fades in over 0.12 s (at once with reduce motion).
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

Item {
    id: loader
    objectName: "startup.loader"
    property string message: ""
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight + 60

    Column {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12
        BusyIndicator {
            objectName: "startup.loader.spinner"
            anchors.horizontalCenter: parent.horizontalCenter
            running: true
            scale: 0.8
            palette.dark: Theme.labelSecondary
        }
        Text {
            id: status
            objectName: "startup.loader.status"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "%1".arg(loader.message)
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            color: Theme.labelSecondary
            onTextChanged: {
                if (!Theme.reduceMotion) {
                    fade.restart();
                }
            }
            NumberAnimation {
                id: fade
                target: status
                property: "opacity"
                from: 0
                to: 1
                duration: 120
                easing.type: Easing.OutCubic
            }
        }
    }
}
