// A sidebar block's header: symbol, title and, from 1 on, a badge (the count, or the given
// count text in its place). Stands in for the shell's own header until that lands.
import QtQuick
import Corvanta.Ui

HoverableRow {
    id: header
    property string title: ""
    property string icon: ""
    property int count: 0
    property string countText: ""
    signal action()
    readonly property string badge: countText.length > 0 ? countText : count >= 1 ? String(count) : ""
    width: parent ? parent.width : implicitWidth
    height: 30
    cornerRadius: 8
    Accessible.name: badge.length > 0 ? title + ", " + badge : title
    onClicked: header.action()
    Row {
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: header.icon
            color: Theme.accent
            width: Theme.callout
            height: Theme.callout
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: header.title
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.callout
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
    }
    Rectangle {
        objectName: "header.badge"
        visible: header.badge.length > 0
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: badgeText.implicitWidth + 16
        height: badgeText.implicitHeight + 4
        radius: 12
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.18)
        Text {
            id: badgeText
            anchors.centerIn: parent
            text: header.badge
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textPrimary
        }
    }
}
