// A filter pill: symbol and name; the accent fill when selected, white with an outline when
// not. Pressing runs `action`; the creator passes the new `isSelected`.
import QtQuick
import Corvanta.Ui

Item {
    id: pill
    required property string name
    // A symbol name.
    required property string icon
    property bool isSelected: false
    signal action()

    // The natural width from the label's natural width, so that a narrower pill elides.
    implicitWidth: 12 + Theme.caption + 6 + label.implicitWidth + 12
    implicitHeight: button.implicitHeight
    // White when unselected; the card colour in the dark scheme, where white under the
    // secondary label colour could not be read.
    readonly property color fill: isSelected ? Theme.accent : Theme.dark ? Theme.cardBackground : "white"
    readonly property color foreground: isSelected ? "white" : Theme.labelSecondary

    PressableButton {
        id: button
        anchors.fill: parent
        text: pill.name
        Accessible.checkable: true
        Accessible.checked: pill.isSelected
        hasBackground: true
        leftPadding: 12
        rightPadding: 12
        topPadding: 8
        bottomPadding: 8
        cornerRadius: 8
        fill: pill.fill
        foreground: pill.foreground
        Behavior on fill { ColorAnimation { duration: Theme.standardMs; easing.type: Easing.InOutQuad } }
        Behavior on foreground { ColorAnimation { duration: Theme.standardMs; easing.type: Easing.InOutQuad } }
        onClicked: pill.action()

        contentItem: Row {
            spacing: 6
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: pill.icon
                color: button.foreground
                width: Theme.caption
                height: Theme.caption
            }
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                // Elided when the creator gives the pill less than its natural width.
                width: Math.min(implicitWidth, button.availableWidth - Theme.caption - 6)
                elide: Text.ElideRight
                text: pill.name
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                font.weight: Font.Medium
                color: button.foreground
            }
        }
    }
    Rectangle {
        objectName: "pill.outline"
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: pill.isSelected ? "transparent" : Theme.border
        Behavior on border.color { ColorAnimation { duration: Theme.standardMs; easing.type: Easing.InOutQuad } }
    }
}
