// One section of the navigation bar: the symbol and the title (or the symbol alone for
// Connections and Settings), the accent and its underline while selected, and a red dot while
// `showBadge` is set. Shrinks while pressed; the tooltip names the key.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

PressableButton {
    id: button
    required property string title
    required property string symbol
    required property string tooltip
    property bool labelled: true
    property bool isSelected: false
    property bool showBadge: false

    hasBackground: false
    padding: 0
    leftPadding: labelled ? 16 : 0
    rightPadding: labelled ? 16 : 0
    implicitHeight: 48
    Accessible.name: title
    Accessible.checkable: true
    Accessible.checked: isSelected
    ToolTip.visible: hovered
    ToolTip.delay: 250
    ToolTip.text: tooltip

    readonly property color tint: isSelected ? Theme.accent
                                             : Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g,
                                                       Theme.textPrimary.b, 0.7)

    contentItem: Item {
        implicitWidth: button.labelled ? row.implicitWidth : 36
        implicitHeight: 48
        Row {
            id: row
            visible: button.labelled
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            SymbolIcon {
                objectName: "nav.symbol"
                anchors.verticalCenter: parent.verticalCenter
                name: button.symbol
                color: button.tint
                width: Theme.callout
                height: Theme.callout
            }
            Text {
                objectName: "nav.title"
                anchors.verticalCenter: parent.verticalCenter
                text: button.title
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                font.weight: Font.DemiBold
                color: button.tint
            }
        }
        Item {
            visible: !button.labelled
            anchors.centerIn: parent
            width: 36
            height: 36
            SymbolIcon {
                anchors.centerIn: parent
                name: button.symbol
                color: button.tint
                width: Theme.callout
                height: Theme.callout
            }
            Rectangle {
                objectName: "nav.badge"
                visible: button.showBadge
                width: 8
                height: 8
                radius: 4
                color: Theme.danger
                // At the top-trailing corner, 6 down (kept inside the frame).
                x: parent.width - width
                y: 6
            }
        }
    }
    background: Rectangle {
        color: button.isSelected && button.labelled
               ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1) : "transparent"
        Rectangle {
            objectName: "nav.underline"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 2
            color: button.isSelected ? Theme.accent : "transparent"
        }
    }
}
