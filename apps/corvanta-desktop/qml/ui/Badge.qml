// A short text on a small rounded fill.
import QtQuick
import Corvanta.Ui

Rectangle {
    id: badge
    required property string text
    property color foreground: Theme.textSecondary
    property color background: Theme.strongFill
    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 4
    radius: 4
    color: background
    Text {
        id: label
        anchors.centerIn: parent
        // Elided when the creator gives the badge less than its natural width.
        width: Math.min(implicitWidth, badge.width - 12)
        elide: Text.ElideRight
        text: badge.text
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption2
        color: badge.foreground
    }
}
