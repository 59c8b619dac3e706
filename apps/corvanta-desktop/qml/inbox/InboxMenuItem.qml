// A menu entry of the inbox menus: an optional symbol and the text, plain; a destructive entry
// in red; a divider is a disabled hairline entry.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

MenuItem {
    id: entry
    property string symbol: ""
    property bool destructive: false
    property bool divider: false
    enabled: !divider
    // A divider is no entry a screen reader reads.
    Accessible.ignored: divider
    height: divider ? 9 : implicitHeight
    readonly property color ink: !enabled ? Theme.textTertiary : destructive ? Theme.danger : Theme.textPrimary
    // A submenu's arrow in the entry's colour (the style's own is dark on the dark theme).
    arrow: SymbolIcon {
        x: entry.width - width - 8
        anchors.verticalCenter: parent.verticalCenter
        visible: entry.subMenu !== null
        name: "chevron.right"
        color: entry.ink
        width: 10
        height: 10
    }
    contentItem: Row {
        visible: !entry.divider
        spacing: 8
        leftPadding: 4
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: entry.symbol.length > 0
            name: entry.symbol
            color: entry.ink
            width: 14
            height: 14
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: entry.text
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.body
            color: entry.ink
        }
    }
    background: Rectangle {
        color: entry && entry.highlighted && !entry.divider ? Theme.subtleFill : "transparent"
        radius: 4
        Rectangle {
            visible: entry.divider
            anchors.verticalCenter: parent.verticalCenter
            x: 4
            width: parent.width - 8
            height: 1
            color: Theme.border
        }
    }
}
