// A date the user may leave unset. Unset: one "Add <label>" button. Set: the label, the day
// (its UTC calendar date) with a picker, and a button that clears it. Dates are stored as
// 12:00 UTC of the chosen day, so the day is the same in every time zone. `value` is seconds
// since 1970, NaN while unset; every change is reported through `edited`.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui

Item {
    id: dateRow
    required property string label
    property real value: NaN
    readonly property bool isSet: !isNaN(value)
    signal edited(real value)

    implicitHeight: isSet ? setRow.implicitHeight : addButton.implicitHeight
    implicitWidth: isSet ? setRow.implicitWidth : addButton.implicitWidth

    // Noon UTC of the UTC calendar day of `date`.
    function noonUtc(date) {
        return Date.UTC(date.getUTCFullYear(), date.getUTCMonth(), date.getUTCDate(), 12) / 1000;
    }
    // The UTC calendar day of `seconds`, written in the local form.
    function dayText(seconds) {
        const d = new Date(seconds * 1000);
        return new Date(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate(), 12)
            .toLocaleDateString(Qt.locale(), "MMMM d, yyyy");
    }

    PressableButton {
        id: addButton
        objectName: "date.add"
        visible: !dateRow.isSet
        hasBackground: false
        text: "Add " + dateRow.label.toLowerCase()
        // Today is the user's own calendar day, stored like any chosen day.
        onClicked: {
            const now = new Date();
            dateRow.edited(Date.UTC(now.getFullYear(), now.getMonth(), now.getDate(), 12) / 1000);
        }
    }
    RowLayout {
        id: setRow
        visible: dateRow.isSet
        anchors.left: parent.left
        anchors.right: parent.right
        Text {
            text: dateRow.label
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.body
            color: Theme.textPrimary
        }
        Item { Layout.fillWidth: true }
        PressableButton {
            id: dayButton
            objectName: "date.day"
            hasBackground: true
            fill: Theme.strongFill
            foreground: Theme.textPrimary
            text: dateRow.isSet ? dateRow.dayText(dateRow.value) : ""
            onClicked: picker.open()
        }
        PressableButton {
            objectName: "date.clear"
            hasBackground: false
            text: "✕"
            foreground: Theme.textSecondary
            onClicked: dateRow.edited(NaN)
            ToolTipArea { text: "Clear " + dateRow.label.toLowerCase() }
        }
    }
    Popup {
        id: picker
        parent: dayButton
        y: dayButton.height + 4
        padding: 8
        DateTimePicker {
            id: dayPicker
            dateOnly: true
            // The picker's day is a local calendar day; it becomes that day at noon UTC.
            onPicked: (value) => {
                dateRow.edited(Date.UTC(value.getFullYear(), value.getMonth(), value.getDate(),
                                        12) / 1000);
                picker.close();
            }
        }
        onAboutToShow: {
            const d = new Date(dateRow.value * 1000);
            dayPicker.date = new Date(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate(), 12);
        }
    }
}
