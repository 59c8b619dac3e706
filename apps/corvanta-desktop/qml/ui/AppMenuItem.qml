// An entry of an AppMenu: an optional symbol, the text as plain text, the shortcut's native
// text at the right; a check mark when checked, an arrow when it opens a submenu; red when
// destructive, the tertiary colour when disabled.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

MenuItem {
    id: entry
    property string symbol: ""
    property bool destructive: false
    // The shortcut shown at the right (already native text, "Ctrl+Shift+N").
    property string shortcutText: action && action.shortcut ? Ui.shortcutText(String(action.shortcut)) : ""
    readonly property color ink: !enabled ? Theme.textTertiary : destructive ? Theme.danger : Theme.textPrimary
    implicitHeight: 26
    leftPadding: 8
    rightPadding: 8
    indicator: Item {}
    arrow: SymbolIcon {
        x: entry.width - width - 6
        anchors.verticalCenter: parent.verticalCenter
        visible: entry.subMenu !== null
        name: "chevron.right"
        color: entry.ink
        width: 10
        height: 10
    }
    contentItem: Item {
        implicitWidth: row.implicitWidth + (keys.text.length > 0 ? keys.implicitWidth + 24 : 0) + 16
        implicitHeight: 18
        Row {
            id: row
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                text: entry.checked ? "✓" : ""
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: entry.ink
            }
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
        Text {
            id: keys
            anchors.right: parent.right
            anchors.rightMargin: entry.subMenu !== null ? 12 : 0
            anchors.verticalCenter: parent.verticalCenter
            text: entry.shortcutText
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.textTertiary
        }
    }
    background: Rectangle {
        implicitWidth: 180
        x: 4
        width: entry.width - 8
        radius: 4
        color: entry.highlighted && entry.enabled ? Theme.subtleFill : "transparent"
    }
}
