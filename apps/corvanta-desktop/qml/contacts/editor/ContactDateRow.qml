// A labelled optional date of the contact editor (or the new-contact sheet): "Add" while
// absent; the day (yyyy-MM-dd, its UTC day) and a clear button while present. The model
// (`editor`) takes addDate, setDate and clearDate; the editor commits each at once.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui

RowLayout {
    id: row
    property var editor
    property string field: ""
    property string label: ""
    // The "Add" button's title ("Add", or "Add birthday" in the sheet).
    property string addTitle: "Add"
    property bool showsLabel: true
    property string clearHelp: "Clear date"
    readonly property bool present: { editor.revision; return editor.hasDate(field) }
    spacing: 12

    Text {
        visible: row.showsLabel
        Layout.preferredWidth: 120
        text: row.label
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.subheadline
        color: Theme.textSecondary
    }
    PressableButton {
        objectName: "contact.date.add." + row.field
        visible: !row.present
        text: "+  " + row.addTitle
        fill: Theme.subtleFill
        foreground: Theme.textPrimary
        onClicked: row.editor.addDate(row.field)
    }
    TextField {
        id: day
        objectName: "contact.date." + row.field
        visible: row.present
        Layout.preferredWidth: 140
        text: { row.editor.revision; return row.editor.dateText(row.field) }
        inputMask: "9999-99-99"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.subheadline
        color: Theme.textPrimary
        topPadding: 6
        bottomPadding: 6
        leftPadding: 8
        rightPadding: 8
        background: Rectangle {
            radius: 6
            color: Theme.cardBackground
            border.width: day.activeFocus ? 1.5 : 1
            border.color: day.activeFocus ? Theme.accent : Theme.fieldBorder
        }
        function pick() {
            const parts = text.split("-")
            if (parts.length === 3)
                row.editor.setDate(row.field, parseInt(parts[0], 10), parseInt(parts[1], 10),
                                   parseInt(parts[2], 10))
        }
        onAccepted: pick()
        onEditingFinished: pick()
    }
    PressableButton {
        objectName: "contact.date.clear." + row.field
        visible: row.present
        hasBackground: false
        padding: 2
        leftPadding: 2
        rightPadding: 2
        contentItem: SymbolIcon {
            implicitWidth: Theme.subheadline
            implicitHeight: Theme.subheadline
            name: "xmark.circle.fill"
            color: Theme.textSecondary
        }
        ToolTipArea { text: row.clearHelp }
        onClicked: row.editor.clearDate(row.field)
    }
    Item { Layout.fillWidth: true }
}
