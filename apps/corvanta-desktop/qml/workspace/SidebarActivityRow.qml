// One activity of a sidebar block: a status mark, the title (as written) and its time.
import QtQuick
import Corvanta.Ui

HoverableRow {
    id: row
    objectName: "activity.row"
    required property var activity
    signal tapped()
    width: parent ? parent.width : implicitWidth
    height: title.implicitHeight + 10
    cornerRadius: 8
    Accessible.role: Accessible.ListItem
    Accessible.name: title.text + (time.text.length > 0 ? ", " + time.text : "")
    onClicked: row.tapped()
    Row {
        x: 12
        width: parent.width - 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: row.activity.status === "working" ? "circle.fill" : "circle"
            color: row.activity.status === "working" ? Theme.accent : Theme.textTertiary
            width: Theme.caption
            height: Theme.caption
        }
        Text {
            id: title
            objectName: "activity.title"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - Theme.caption - 16 - time.implicitWidth
            text: row.activity.title.length > 0 ? row.activity.title : "Untitled"
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.textPrimary
        }
        Text {
            id: time
            anchors.verticalCenter: parent.verticalCenter
            text: row.activity.timeText
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption2
            color: Theme.textTertiary
        }
    }
}
