// Stands in for the conversation's own detail view until it lands: the subject and how many
// messages the loaded conversation holds, as plain text.
import QtQuick
import Corvanta.Ui

Item {
    id: detail
    objectName: "thread.detail"
    property string subject: ""
    property int messageCount: 0
    Column {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 8
        Text {
            objectName: "thread.detail.subject"
            width: parent.width
            text: detail.subject
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.title2
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Text {
            text: detail.messageCount === 1 ? "1 message" : detail.messageCount + " messages"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.textSecondary
        }
    }
}
