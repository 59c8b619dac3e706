// A labelled single-line field of the contact editor, bound to one working-copy field of the
// editor's controller: focusing it moves the editor's focus there (every move commits), Return
// commits. Its identifier is "contact.detail." and the field's name.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.ContactEditor

RowLayout {
    id: row
    property ContactEditor editor
    property string field: ""
    property string label: ""
    // The header's name fields: no label, the title font.
    property bool isName: false
    readonly property alias input: input
    spacing: 12

    // The fixed width lines up the fields of all rows; a longer label goes on to a second line.
    Text {
        objectName: "contact.detail.label." + row.field
        visible: !row.isName
        Layout.preferredWidth: 120
        text: row.label
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.subheadline
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }
    TextField {
        id: input
        objectName: "contact.detail." + row.field
        Accessible.name: row.label
        Layout.fillWidth: true
        placeholderText: row.label
        text: { row.editor.revision; return row.editor.fieldText(row.field) }
        font.family: Theme.fontFamily
        font.pixelSize: row.isName ? Theme.title2 : Theme.subheadline
        font.weight: row.isName ? Font.DemiBold : Font.Normal
        color: Theme.textPrimary
        placeholderTextColor: Theme.textTertiary
        selectionColor: Theme.accent
        selectedTextColor: "white"
        topPadding: 6
        bottomPadding: 6
        leftPadding: 8
        rightPadding: 8
        background: Rectangle {
            radius: 6
            color: Theme.cardBackground
            border.width: input.activeFocus ? 1.5 : 1
            border.color: input.activeFocus ? Theme.accent : Theme.fieldBorder
        }
        // A value too long for the field shows its beginning until it is edited (a text set
        // from outside puts the cursor, and the view, at its end).
        onTextChanged: if (!activeFocus) cursorPosition = 0
        Component.onCompleted: cursorPosition = 0
        onTextEdited: row.editor.setFieldText(row.field, text)
        onAccepted: row.editor.submit()
        onActiveFocusChanged: {
            if (activeFocus)
                row.editor.focusedField = row.field
            else if (row.editor.focusedField === row.field)
                row.editor.focusedField = ""
        }
    }
}
