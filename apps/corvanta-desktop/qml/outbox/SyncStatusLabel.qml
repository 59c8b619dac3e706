// The compact sync status line (icon and text in the tone colour), read-only.
import QtQuick
import Corvanta.Ui

Row {
    id: label
    required property var status
    readonly property color toneColor: status.tone === "warning" ? Theme.warning
                                       : status.tone === "accent" ? Theme.accent : Theme.textSecondary
    spacing: 6
    Accessible.role: Accessible.StaticText
    Accessible.name: status.text
    SymbolIcon {
        anchors.verticalCenter: parent.verticalCenter
        width: Theme.caption
        height: Theme.caption
        name: label.status.icon
        color: label.toneColor
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, label.width - Theme.caption - 6)
        text: label.status.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption
        color: label.toneColor
    }
}
