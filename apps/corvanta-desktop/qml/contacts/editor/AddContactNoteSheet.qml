// The new-note sheet: an optional title and the note's text. Save hands both back trimmed
// (`saved(title, content)`, an empty title meaning none) and is disabled while the text is
// blank; Cancel drops what was typed. Every opening starts empty.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui

Popup {
    id: sheet
    signal saved(string title, string content)
    readonly property bool canSave: contentField.text.trim().length > 0
    modal: true
    width: 380
    padding: 16
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { radius: 10; color: Theme.screenBackground; border.color: Theme.fieldBorder }
    onAboutToShow: { titleField.text = ""; contentField.text = ""; contentField.forceActiveFocus() }

    function save() {
        if (!canSave)
            return
        sheet.saved(titleField.text.trim(), contentField.text.trim())
        sheet.close()
    }

    contentItem: ColumnLayout {
        spacing: 12
        Text {
            text: "New note"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.title3
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        AdaptiveTextField {
            id: titleField
            objectName: "contact.note.titleField"
            Layout.fillWidth: true
            placeholderText: "Title (optional)"
            font.pixelSize: Theme.subheadline
        }
        TextArea {
            id: contentField
            objectName: "contact.note.contentField"
            Accessible.name: "Write a note"
            Layout.fillWidth: true
            Layout.minimumHeight: 4 * (font.pixelSize * 1.3) + 16
            Layout.maximumHeight: 12 * (font.pixelSize * 1.3) + 16
            placeholderText: "Write a note\u2026"
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            color: Theme.textPrimary
            placeholderTextColor: Theme.textTertiary
            padding: 8
            background: Rectangle {
                radius: 6
                color: Theme.fieldBackground
                border.width: contentField.activeFocus ? 2 : 1
                border.color: contentField.activeFocus ? Theme.accent : Theme.fieldBorder
            }
        }
        RowLayout {
            Layout.fillWidth: true
            PressableButton {
                objectName: "contact.note.cancel"
                text: "Cancel"
                fill: Theme.subtleFill
                foreground: Theme.textPrimary
                onClicked: sheet.close()
            }
            Item { Layout.fillWidth: true }
            PressableButton {
                objectName: "contact.note.save"
                text: "Save"
                enabled: sheet.canSave
                onClicked: sheet.save()
            }
        }
    }
}
