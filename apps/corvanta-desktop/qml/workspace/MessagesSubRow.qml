// One indented row of the Messages block: symbol, title and, from 1 on, the count badge (all
// its digits, no grouping).
import QtQuick
import Corvanta.Ui

HoverableRow {
    id: row
    property string title: ""
    property string icon: ""
    property string badge: ""
    signal action()
    width: parent ? parent.width : implicitWidth
    height: label.implicitHeight + 12
    cornerRadius: 8
    Accessible.name: badge.length > 0 ? title + ", " + badge : title
    onClicked: row.action()
    Row {
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: row.icon
            color: Theme.textTertiary
            width: 18
            height: Theme.caption
        }
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            color: Theme.textPrimary
        }
    }
    Rectangle {
        objectName: "row.badge"
        visible: row.badge.length > 0
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: badgeText.implicitWidth + 16
        height: badgeText.implicitHeight + 4
        radius: 12
        color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.2)
        Text {
            id: badgeText
            objectName: "row.badge.text"
            anchors.centerIn: parent
            text: row.badge
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textSecondary
        }
    }
}
