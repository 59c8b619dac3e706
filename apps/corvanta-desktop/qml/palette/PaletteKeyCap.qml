// A key cap: a short key name on a faint rounded fill ("ESC", "↩").
import QtQuick
import Corvanta.Ui

Rectangle {
    id: cap
    property string text: ""
    property color textColor: Theme.dark ? Qt.rgba(0.502, 0.502, 0.502, 1) : Qt.rgba(0.5, 0.5, 0.55, 1)
    property color fill: Theme.dark ? Qt.rgba(0.110, 0.110, 0.110, 1) : Qt.rgba(0.969, 0.969, 0.969, 1)
    property bool monospaced: false
    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 4
    radius: 4
    color: Qt.rgba(fill.r, fill.g, fill.b, 0.5)
    Text {
        id: label
        anchors.centerIn: parent
        text: cap.text
        textFormat: Text.PlainText
        font.family: cap.monospaced ? "monospace" : Theme.fontFamily
        font.pixelSize: cap.monospaced ? 11 : 12
        font.weight: Font.Medium
        color: cap.textColor
    }
}
