// One titled section of the contact editor: the title, then its rows 8 apart.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui

ColumnLayout {
    id: section
    property string title: ""
    default property alias rows: rowsColumn.data
    spacing: 8

    Text {
        visible: section.title.length > 0
        text: section.title
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.body
        color: Theme.textPrimary
    }
    ColumnLayout {
        id: rowsColumn
        Layout.fillWidth: true
        spacing: 8
    }
}
