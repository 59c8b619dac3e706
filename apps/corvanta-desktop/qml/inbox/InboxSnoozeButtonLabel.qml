// The standard label of a snooze menu button: the moon symbol and "Snooze" in the teal accent
// on a tinted, outlined capsule.
import QtQuick
import Corvanta.Ui

Rectangle {
    id: label
    objectName: "snooze.buttonLabel"
    // The teal accent of the colour table.
    readonly property color teal: Qt.rgba(0.2196, 0.7294, 0.7529, 1)
    implicitWidth: content.implicitWidth + 24
    implicitHeight: content.implicitHeight + 12
    radius: 8
    color: Qt.rgba(teal.r, teal.g, teal.b, 0.1)
    border.width: 1.5
    border.color: teal
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            name: "moon.zzz"
            color: label.teal
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Snooze"
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.Medium
            color: label.teal
        }
    }
}
