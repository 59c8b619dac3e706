// The custom snooze date sheet: a date and time from now on, starting at tomorrow 09:00 (fixed
// when it opens); "Snooze" or Return picks it while it lies ahead, "Cancel" or Escape closes it.
// It does not close itself: the owner hides it on both answers.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Corvanta.Ui

Popup {
    id: sheet
    objectName: "inbox.snoozeDateSheet"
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
    padding: 16
    width: 380
    // Re-read on each tick, so that a picked time that passed disables "Snooze".
    property date now: new Date()
    readonly property bool canPick: picker.date.getTime() > sheet.now.getTime()
    Timer { interval: 1000; repeat: true; running: sheet.visible; onTriggered: sheet.now = new Date() }
    closePolicy: Popup.CloseOnEscape
    onAboutToShow: sheet.now = new Date()
    onOpened: picker.date = tomorrowMorning()
    onClosed: if (sheet.shown) sheet.cancelled()
    background: Rectangle {
        radius: 12
        color: Theme.cardBackground
        border.color: Theme.border
    }
    contentItem: Column {
        spacing: 12
        Keys.onReturnPressed: if (sheet.canPick) sheet.picked(picker.date)
        Keys.onEnterPressed: if (sheet.canPick) sheet.picked(picker.date)
        Text {
            objectName: "inbox.snoozeDateSheet.title"
            text: "Snooze until…"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.title3
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        DateTimePicker {
            id: picker
            objectName: "inbox.snoozeDateSheet.picker"
            minimumDate: new Date()
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            PressableButton {
                objectName: "inbox.snoozeDateSheet.cancel"
                hasBackground: false
                foreground: Theme.textSecondary
                text: "Cancel"
                onClicked: sheet.cancelled()
            }
            PressableButton {
                objectName: "inbox.snoozeDateSheet.pick"
                enabled: sheet.canPick
                text: "Snooze"
                onClicked: sheet.picked(picker.date)
            }
        }
    }
}
