// The text field of forms: padded 8, on the field background with a 1-point outline, corner
// radius 6, in both appearances. Its text is plain.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

TextField {
    id: field
    padding: 8
    font.family: Theme.fontFamily
    font.pixelSize: Theme.body
    color: Theme.textPrimary
    placeholderTextColor: Theme.textTertiary
    selectionColor: Theme.accent
    selectedTextColor: "white"
    // Read by a screen reader as the field's name; a field with a label beside it names itself.
    Accessible.name: placeholderText
    background: Rectangle {
        implicitWidth: 200
        radius: 6
        color: Theme.fieldBackground
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Theme.accent : Theme.fieldBorder
    }
}
