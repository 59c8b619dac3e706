// The "Scheduling" section of the properties panel: all-day, start and end of an event; the
// schedule menu, duration (tasks), due date and due line of a task or reminder; then the repeat
// controls. Every change is saved at once through the panel's model.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.ActivityEditors

ColumnLayout {
    id: section
    objectName: "activity.scheduling"
    required property ActivityPropertiesModel model
    readonly property bool isEvent: model.activityType === "event"
    spacing: 12

    component Caption: Text {
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption
        font.weight: Font.DemiBold
        color: Theme.textSecondary
    }
    // A date field that opens the shared picker.
    component DateField: Rectangle {
        id: field
        property date value
        property bool dateOnly: false
        property var minimumDate: null
        signal picked(date value)
        // A button reading the date; its press opens the picker, as a click does.
        Accessible.role: Accessible.Button
        Accessible.name: fieldText.text
        Accessible.focusable: true
        Accessible.onPressAction: pickerPopup.open()
        Layout.fillWidth: true
        implicitHeight: fieldText.implicitHeight + 12
        radius: 6
        color: Theme.fieldBackground
        border.width: 1
        border.color: Theme.fieldBorder
        Text {
            id: fieldText
            anchors.verticalCenter: parent.verticalCenter
            x: 8
            // The time on the locale's clock, as in every other view.
            text: Qt.formatDateTime(field.value, "ddd d MMM yyyy")
                  + (field.dateOnly || !field.value ? "" : ", " + Ui.shortTime(field.value))
            textFormat: Text.PlainText
            font.pixelSize: Theme.footnote
            color: Theme.textPrimary
        }
        TapHandler { onTapped: pickerPopup.open() }
        Popup {
            id: pickerPopup
            objectName: field.objectName + ".popup"
            y: field.height + 4
            // Pushed inside the window when the field sits near its edge.
            margins: 8
            padding: 8
            // Takes the keyboard while open, so that Escape closes it and changes nothing.
            focus: true
            background: Rectangle {
                color: Theme.cardBackground
                border.color: Theme.border
                radius: 10
            }
            DateTimePicker {
                objectName: field.objectName + ".picker"
                date: field.value
                dateOnly: field.dateOnly
                minimumDate: field.minimumDate
                onPicked: (value) => field.picked(value)
            }
        }
    }

    Text {
        text: qsTr("Scheduling")
        textFormat: Text.PlainText
        font.pixelSize: Theme.body
        font.weight: Font.Bold
        color: Theme.textPrimary
    }

    // An event: all-day, start, end.
    RowLayout {
        visible: section.isEvent
        spacing: 8
        Switch {
            Accessible.onPressAction: if (enabled) { toggle(); toggled(); clicked() }
            objectName: "activity.scheduling.allDay"
            Accessible.name: qsTr("All Day Event")
            checked: section.model.allDay
            onToggled: section.model.setAllDay(checked)
        }
        Text {
            text: qsTr("All Day Event")
            textFormat: Text.PlainText
            font.pixelSize: Theme.footnote
            font.weight: Font.Medium
            color: Theme.textPrimary
        }
    }
    ColumnLayout {
        visible: section.isEvent
        Layout.fillWidth: true
        spacing: 6
        Caption { text: qsTr("Starts") }
        DateField {
            objectName: "activity.scheduling.start"
            value: section.model.startDate
            dateOnly: section.model.allDay
            onPicked: (value) => section.model.setStartDate(value)
        }
    }
    ColumnLayout {
        visible: section.isEvent && !section.model.allDay
        Layout.fillWidth: true
        spacing: 6
        Caption { text: qsTr("Ends") }
        DateField {
            objectName: "activity.scheduling.end"
            value: section.model.endDate
            onPicked: (value) => section.model.setEndDate(value)
        }
    }

    // A task or reminder: the schedule, the duration, the due date.
    ColumnLayout {
        visible: !section.isEvent
        Layout.fillWidth: true
        spacing: 6
        Caption { text: section.model.scheduleCaption }
        AppDropdown {
            objectName: "activity.scheduling.timeframe"
            Layout.fillWidth: true
            options: section.model.timeframeOptions.map((label, i) => ({ value: i, label: label }))
            selection: section.model.timeframe
            onActivated: (value) => section.model.chooseTimeframe(value)
        }
    }
    ColumnLayout {
        visible: section.model.activityType === "task"
        Layout.fillWidth: true
        spacing: 6
        Caption { text: qsTr("Duration") }
        AppDropdown {
            objectName: "activity.scheduling.duration"
            Layout.fillWidth: true
            options: section.model.durationOptions.map(d => ({ value: d.minutes, label: d.label }))
            selection: null
            placeholder: section.model.durationLabel
            onActivated: (value) => section.model.chooseDuration(value)
        }
    }
    ColumnLayout {
        // "Specific Date...": the picker instead of the due line.
        visible: !section.isEvent && section.model.timeframe === 6
        Layout.fillWidth: true
        spacing: 6
        Caption { text: qsTr("Due Date") }
        DateField {
            objectName: "activity.scheduling.dueDate"
            value: section.model.dueDate
            dateOnly: section.model.activityType === "reminder"
            onPicked: (value) => section.model.pickDueDate(value)
        }
    }
    RowLayout {
        visible: !section.isEvent && section.model.timeframe !== 6 && section.model.hasDueDate
        spacing: 6
        SymbolIcon {
            Layout.preferredWidth: Theme.caption
            Layout.preferredHeight: Theme.caption
            name: "bell.badge"
            color: Theme.textSecondary
        }
        Text {
        objectName: "activity.scheduling.dueLine"
        text: (section.model.activityType === "reminder" ? qsTr("Remind ") : qsTr("Due "))
              + Qt.formatDateTime(section.model.dueDate, "ddd, MMM d")
              + (section.model.activityType === "reminder" || !section.model.dueDate
                 ? "" : ", " + Ui.shortTime(section.model.dueDate))
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption
        color: Theme.textSecondary
        }
    }

    ActivityPropertiesRepeats {
        visible: section.model.showsRepeats
        Layout.fillWidth: true
        model: section.model
    }
}
