// The custom snooze date sheet: a date and time, starting at tomorrow 09:00 and never before
// now; "Snooze" picks it, "Cancel" or Escape closes it. Object names start with `namePrefix`.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Corvanta.Ui

Popup {
    id: sheet
    property string namePrefix: "snoozeDateSheet"
    objectName: namePrefix
    property bool shown: false
    signal picked(date value)
    signal cancelled()

    function tomorrowMorning() {
        const d = new Date()
        d.setDate(d.getDate() + 1)
        d.setHours(9, 0, 0, 0)
        return d
    }

    visible: shown
    parent: T.Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    onOpened: picker.date = tomorrowMorning()
    onClosed: if (sheet.shown) sheet.cancelled()
    background: Rectangle {
        radius: 12
        color: Theme.cardBackground
        border.color: Theme.border
    }
    contentItem: Column {
        spacing: 12
        Text {
            text: "Snooze until"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.body
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        DateTimePicker {
            id: picker
            objectName: sheet.namePrefix + ".picker"
            minimumDate: new Date()
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            PressableButton {
                objectName: sheet.namePrefix + ".cancel"
                hasBackground: false
                foreground: Theme.textSecondary
                text: "Cancel"
                onClicked: sheet.cancelled()
            }
            PressableButton {
                objectName: sheet.namePrefix + ".pick"
                text: "Snooze"
                onClicked: sheet.picked(picker.date)
            }
        }
    }
}
