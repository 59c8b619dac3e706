// A tinted circle with initials: the text in the tint, the circle at 15 % of it.
import QtQuick
import Corvanta.Ui

Item {
    id: avatar
    required property string initials
    property color tint: Theme.textTertiary
    property real size: 24
    implicitWidth: size
    implicitHeight: size
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(avatar.tint.r, avatar.tint.g, avatar.tint.b, 0.15)
    }
    Text {
        objectName: "avatar.initials"
        anchors.centerIn: parent
        text: avatar.initials
        textFormat: Text.PlainText
        font.pixelSize: Math.max(1, avatar.size * 0.45)
        font.weight: Font.DemiBold
        color: avatar.tint
    }
}
