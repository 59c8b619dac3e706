// A section of a settings page: the header over its content, 12 apart.
import QtQuick
import Corvanta.Ui

Column {
    id: section
    property string title
    default property alias content: body.data
    spacing: 12

    Text {
        objectName: "settings.sectionHeader"
        text: section.title
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.callout
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }
    Column {
        id: body
        width: section.width
        spacing: 12
    }
}
