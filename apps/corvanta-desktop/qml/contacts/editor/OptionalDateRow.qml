// A date the user may leave unset. Unset: one "Add <label>" button. Set: the label, the day
// (its UTC calendar date) with a picker, and a button that clears it. Dates are stored as
// 12:00 UTC of the chosen day, so the day is the same in every time zone. `value` is seconds
// since 1970, NaN while unset; every change is reported through `edited`. The new-contact sheet
// draws its birthday and anniversary with it; `namePrefix` names its controls.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui

Item {
    id: dateRow
    required property string label
    property string namePrefix: "date"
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
        objectName: dateRow.namePrefix + ".add"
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
            Accessible.name: dateRow.label
            objectName: dateRow.namePrefix + ".day"
            hasBackground: true
            fill: Theme.strongFill
            foreground: Theme.textPrimary
            text: dateRow.isSet ? dateRow.dayText(dateRow.value) : ""
            onClicked: picker.open()
        }
        PressableButton {
            objectName: dateRow.namePrefix + ".clear"
            Accessible.name: "Clear " + dateRow.label.toLowerCase()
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
            onClicked: dateRow.edited(NaN)
            ToolTipArea { text: "Clear " + dateRow.label.toLowerCase() }
        }
    }
    Popup {
        id: picker
        objectName: dateRow.namePrefix + ".picker"
        parent: dayButton
        // Opens under the day, towards the row's start, and stays inside the window.
        x: dayButton.width - width
        y: dayButton.height + 4
        margins: 8
        padding: 8
        background: Rectangle {
            color: Theme.cardBackground
            border.color: Theme.border
            radius: 10
        }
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
