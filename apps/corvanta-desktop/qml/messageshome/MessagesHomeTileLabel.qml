// The label of the messages home's tiles and account rows: the icon in a 24-point frame, the
// title over the subtitle, a count badge from 1 up, and a chevron. The whole box takes clicks.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

AbstractButton {
    id: tile
    property string title
    property string subtitle
    property int count: 0
    Accessible.name: title
    // The icon: a symbol name, or an item given as `icon`.
    property string symbol: ""
    default property alias iconContent: iconFrame.data
    implicitHeight: Math.max(24, texts.implicitHeight) + 16
    hoverEnabled: true
    background: Rectangle { color: tile.hovered ? Theme.subtleFill : "transparent" }
    contentItem: Item {
        Item {
            id: iconFrame
            x: 12
            width: 24
            height: parent.height
            SymbolIcon {
                anchors.centerIn: parent
                visible: tile.symbol.length > 0
                name: tile.symbol.length > 0 ? tile.symbol : "questionmark.square"
                color: Theme.accent
                width: 20
                height: 20
            }
        }
        Column {
            id: texts
            anchors.left: iconFrame.right
            anchors.leftMargin: 12
            anchors.right: trailing.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Text {
                objectName: "home.tile.title"
                width: parent.width
                text: tile.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                font.weight: Font.Medium
                color: Theme.textPrimary
            }
            Text {
                width: parent.width
                text: tile.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textSecondary
            }
        }
        Row {
            id: trailing
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            Rectangle {
                objectName: "home.tile.badge"
                anchors.verticalCenter: parent.verticalCenter
                visible: tile.count >= 1
                width: badgeText.implicitWidth + 12
                height: badgeText.implicitHeight + 2
                radius: height / 2
                color: Qt.rgba(Theme.textSecondary.r, Theme.textSecondary.g, Theme.textSecondary.b, 0.12)
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: String(tile.count)
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    font.weight: Font.DemiBold
                    color: Theme.textSecondary
                }
            }
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron.right"
                color: Theme.textTertiary
                width: Theme.caption
                height: Theme.caption
            }
        }
    }
}
