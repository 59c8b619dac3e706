// A section title of the Outbox list with its count.
import QtQuick
import Corvanta.Ui

Row {
    id: header
    property string title
    property int count
    spacing: 8
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: header.title
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.body
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: header.count
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption
        color: Theme.textTertiary
    }
}
