// A labelled optional date of the contact editor: "Add" while absent; the day (yyyy-MM-dd, its
// UTC day), a button opening a date picker, and a clear button while present. The model (`editor`) takes addDate, enterDate and
// clearDate and commits each at once. A typed day is stored as soon as it is whole and real,
// without Return or Tab; one that is not ("2026-02-30", "2026-02-") is refused with a message
// under the row, the stored day stays, and the field shows it again once left.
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
    // The "Add" button's title ("Add", or "Add birthday" in the sheet).
    property string addTitle: "Add"
    property bool showsLabel: true
    property string clearHelp: "Clear date"
    readonly property bool present: { editor.revision; return editor.hasDate(field) }
    // Why the last typed day was refused; "" while there is nothing to say.
    property string error: ""
    spacing: 12

    function storedText() {
        row.editor.revision;
        return row.editor.dateText(row.field);
    }
    function finishTyping() {
        if (day.text === row.storedText()) {
            return;
        }
        row.error = row.editor.enterDate(row.field, day.text);
        if (row.error !== "")
            day.text = Qt.binding(row.storedText);
    }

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
        Accessible.name: row.label
        visible: row.present
        Layout.preferredWidth: 140
        text: row.storedText()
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
        onTextEdited: row.error = acceptableInput ? row.editor.enterDate(row.field, text) : ""
        // Leaving the field ends the typing also for a partial day, for which the field sends
        // no editingFinished.
        onAccepted: row.finishTyping()
        onActiveFocusChanged: if (!activeFocus) row.finishTyping()
    }
    PressableButton {
        id: pickButton
        objectName: "contact.date.pick." + row.field
        visible: row.present
        Accessible.name: "Choose " + row.label.toLowerCase()
        hasBackground: false
        padding: 2
        leftPadding: 2
        rightPadding: 2
        contentItem: SymbolIcon {
            implicitWidth: Theme.subheadline
            implicitHeight: Theme.subheadline
            name: "calendar"
            color: Theme.textSecondary
        }
        onClicked: picker.open()
    }
    // The picker opens on the stored day; a day picked is stored at once, as a typed one is.
    Popup {
        id: picker
        objectName: "contact.date.picker." + row.field
        parent: pickButton
        x: pickButton.width - width
        y: pickButton.height + 4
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
            onPicked: (value) => {
                row.error = row.editor.enterDate(row.field, Qt.formatDate(value, "yyyy-MM-dd"));
                picker.close();
            }
        }
        onAboutToShow: {
            const parts = row.storedText().split("-");
            if (parts.length === 3)
                dayPicker.date = new Date(Number(parts[0]), Number(parts[1]) - 1,
                                          Number(parts[2]), 12);
        }
    }
    PressableButton {
        objectName: "contact.date.clear." + row.field
        Accessible.name: row.clearHelp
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
    Text {
        objectName: "contact.date.error." + row.field
        visible: row.error !== ""
        Layout.fillWidth: true
        text: row.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption
        color: Theme.danger
    }
    Item {
        visible: row.error === ""
        Layout.fillWidth: true
    }
}
