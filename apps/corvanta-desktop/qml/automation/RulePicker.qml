// The editor's pickers: the Basic combo box with the kit's chevron symbol in place of the
// style's bitmap, and plain-text entries (account and label names are outside text). Each entry
// carries its title as the button's own text too, so that it has an accessible name.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

ComboBox {
    id: picker
    textRole: "title"
    valueRole: "value"
    Accessible.name: displayText
    font.family: Theme.fontFamily
    font.pixelSize: Theme.footnote
    indicator: SymbolIcon {
        x: picker.width - width - 8
        y: (picker.height - height) / 2
        width: 14
        height: 14
        name: "chevron.up.chevron.down"
        color: Theme.textSecondary
    }
    contentItem: Text {
        leftPadding: 8
        rightPadding: 28
        text: picker.displayText
        textFormat: Text.PlainText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        font: picker.font
        color: Theme.textPrimary
    }
    background: Rectangle {
        implicitWidth: 140
        implicitHeight: 34
        radius: 6
        color: Theme.fieldBackground
        border.width: picker.activeFocus ? 2 : 1
        border.color: picker.activeFocus ? Theme.accent : Theme.fieldBorder
    }
    delegate: ItemDelegate {
        id: entry
        required property var modelData
        required property int index
        objectName: "rule.choice"
        width: ListView.view ? ListView.view.width : implicitWidth
        text: modelData.title
        highlighted: picker.highlightedIndex === index
        contentItem: Text {
            text: entry.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: picker.font
            color: Theme.textPrimary
        }
    }
}
