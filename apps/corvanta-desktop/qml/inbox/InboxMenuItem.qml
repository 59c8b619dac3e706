// A menu entry of the inbox menus: an optional symbol and the text, plain.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

MenuItem {
    id: entry
    property string symbol: ""
    contentItem: Row {
        spacing: 8
        leftPadding: 4
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: entry.symbol.length > 0
            name: entry.symbol
            color: entry && entry.enabled ? Theme.textPrimary : Theme.textTertiary
            width: 14
            height: 14
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: entry.text
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.body
            color: entry && entry.enabled ? Theme.textPrimary : Theme.textTertiary
        }
    }
    background: Rectangle {
        color: entry && entry.highlighted ? Theme.subtleFill : "transparent"
        radius: 4
    }
}
