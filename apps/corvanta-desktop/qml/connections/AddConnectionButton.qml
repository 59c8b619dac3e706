// "Add Connection" with a plus, white on the accent, corners 8.
import QtQuick
import Corvanta.Ui

PressableButton {
    id: button
    property real labelHorizontalPadding: 16
    property real labelVerticalPadding: 8
    text: qsTr("Add Connection")
    hasBackground: true
    fill: Theme.accent
    foreground: "white"
    cornerRadius: 8
    leftPadding: labelHorizontalPadding
    rightPadding: labelHorizontalPadding
    topPadding: labelVerticalPadding
    bottomPadding: labelVerticalPadding
    font.pixelSize: Theme.subheadline
    font.weight: Font.Medium
    contentItem: Row {
        spacing: 6
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: Theme.subheadline
            height: Theme.subheadline
            name: "plus"
            color: "white"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            textFormat: Text.PlainText
            font: button.font
            color: "white"
        }
    }
}
