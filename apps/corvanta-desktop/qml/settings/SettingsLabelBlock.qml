// A row's label: the title over its description (2 apart), and an optional note below (the
// approval note, an error) in `noteColor`. Every text is plain and wraps.
import QtQuick
import Corvanta.Ui

Column {
    id: block
    property string title
    property string description
    property string note
    property color noteColor: Theme.warning
    spacing: 2

    Text {
        objectName: "settings.rowTitle"
        width: block.width
        text: block.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.footnote
        font.weight: Font.Medium
        color: Theme.textPrimary
    }
    Text {
        objectName: "settings.rowDescription"
        width: block.width
        visible: text.length > 0
        text: block.description
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption
        color: Theme.textSecondary
    }
    Text {
        objectName: "settings.rowNote"
        width: block.width
        visible: text.length > 0
        text: block.note
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption
        font.weight: Font.Medium
        color: block.noteColor
    }
}
