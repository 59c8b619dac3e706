// A filter pill: symbol and name; the accent fill when selected, white with an outline when
// not. Pressing runs `action`; the creator passes the new `isSelected`.
import QtQuick
import Corvanta.Ui

PressableButton {
    id: pill
    required property string name
    required property string icon
    property bool isSelected: false
    signal action()

    text: name
    hasBackground: true
    leftPadding: 12
    rightPadding: 12
    topPadding: 8
    bottomPadding: 8
    cornerRadius: 8
    fill: isSelected ? Theme.accent : "white"
    foreground: isSelected ? "white" : Theme.labelSecondary
    Behavior on fill { ColorAnimation { duration: Theme.standardMs; easing.type: Easing.InOutQuad } }
    Behavior on foreground { ColorAnimation { duration: Theme.standardMs; easing.type: Easing.InOutQuad } }
    onClicked: pill.action()

    contentItem: Row {
        spacing: 6
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: pill.icon
            color: pill.foreground
            width: Theme.caption
            height: Theme.caption
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: pill.name
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            font.weight: Font.Medium
            color: pill.foreground
        }
    }
    Rectangle {
        objectName: "pill.outline"
        parent: pill.background
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: pill.isSelected ? "transparent" : Theme.border
    }
}
