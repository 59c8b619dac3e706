// A symbol and a text on a tinted capsule; the text is shown as it is given.
import QtQuick
import Corvanta.Ui

Rectangle {
    id: badge
    required property string icon
    required property string text
    property color tint: Theme.accent
    implicitWidth: 8 + Theme.caption + 4 + label.implicitWidth + 8
    implicitHeight: row.implicitHeight + 8
    radius: 12
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.1)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: badge.icon
            color: badge.tint
            width: Theme.caption
            height: Theme.caption
        }
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            // Elided only when the creator gives the badge less than its natural width.
            width: Math.min(implicitWidth, badge.width - 16 - Theme.caption - 4)
            elide: Text.ElideRight
            text: badge.text
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.systemSecondary
        }
    }
}
