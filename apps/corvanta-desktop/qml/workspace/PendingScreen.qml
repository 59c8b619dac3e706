// Stands in for a routed screen of another area until that screen lands: its name and what
// the route gives it, as plain text.
import QtQuick
import Corvanta.Ui

Item {
    id: screen
    property string screenName: ""
    property string detail: ""
    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, implicitWidth)
        spacing: 6
        Text {
            objectName: "pending.name"
            anchors.horizontalCenter: parent.horizontalCenter
            text: screen.screenName
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.title3
            font.weight: Font.DemiBold
            color: Theme.textSecondary
        }
        Text {
            objectName: "pending.detail"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, screen.width - 40)
            visible: screen.detail.length > 0
            text: screen.detail
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.textTertiary
        }
    }
}
