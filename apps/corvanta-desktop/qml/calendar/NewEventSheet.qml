// The new-event sheet: title, calendar, all-day, start, end and location over the sheet's
// controller; Create stores the event and the sheet closes when the controller says so. With no
// enabled calendar the body is an empty state instead of the form.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Calendar

Rectangle {
    id: sheet
    objectName: "calendar.newEvent"
    required property NewEventSheetController controller
    signal closeRequested
    Accessible.role: Accessible.Dialog
    Accessible.name: qsTr("New Event")
    color: Theme.appBackground
    implicitWidth: 520
    implicitHeight: 560

    Connections {
        target: sheet.controller
        function onDismissRequested() { sheet.closeRequested(); }
    }

    component Field: TextField {
        Layout.fillWidth: true
        Accessible.name: placeholderText
        font.pixelSize: Theme.subheadline
        color: Theme.textPrimary
        placeholderTextColor: Theme.textTertiary
        background: Rectangle {
            radius: 6
            color: Theme.fieldBackground
            border.width: 1
            border.color: Theme.fieldBorder
        }
    }

    component Caption: Text {
        textFormat: Text.PlainText
        font.pixelSize: Theme.footnote
        font.weight: Font.DemiBold
        color: Theme.textSecondary
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Text {
            Layout.fillWidth: true
            Layout.margins: 16
            text: qsTr("New Event")
            textFormat: Text.PlainText
            font.pixelSize: Theme.title3
            font.weight: Font.Bold
            color: Theme.textPrimary
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.border }

        ScrollView {
            id: form
            objectName: "calendar.newEvent.form"
            visible: sheet.controller.hasCalendars
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true
            ColumnLayout {
                width: form.availableWidth
                spacing: 12
                Item { Layout.preferredHeight: 4 }
                ColumnLayout {
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    spacing: 6
                    Caption { text: "TITLE" }
                    Field {
                        objectName: "calendar.newEvent.title"
                        placeholderText: qsTr("Event title")
                        text: sheet.controller.title
                        onTextEdited: sheet.controller.title = text
                        onAccepted: sheet.controller.createEvent()
                    }
                }
                ColumnLayout {
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    spacing: 6
                    Caption { text: "CALENDAR" }
                    AppDropdown {
                        objectName: "calendar.newEvent.calendar"
                        Layout.fillWidth: true
                        options: sheet.controller.calendars
                        selection: sheet.controller.selectedCalendarId
                        onActivated: (value) => sheet.controller.selectedCalendarId = value
                    }
                }
                RowLayout {
                    Layout.leftMargin: 16
                    spacing: 8
                    Switch {
                        Accessible.onPressAction: if (enabled) { toggle(); toggled(); clicked() }
                        objectName: "calendar.newEvent.allDay"
                        Accessible.name: qsTr("All-day")
                        checked: sheet.controller.allDay
                        onToggled: sheet.controller.allDay = checked
                    }
                    Text {
                        text: qsTr("All-day")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.subheadline
                        color: Theme.textPrimary
                    }
                }
                ColumnLayout {
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    spacing: 12
                    ColumnLayout {
                        spacing: 6
                        Caption { text: "STARTS" }
                        DateTimePicker {
                            objectName: "calendar.newEvent.start"
                            date: sheet.controller.startDate
                            dateOnly: sheet.controller.allDay
                            onPicked: (value) => sheet.controller.startDate = value
                        }
                    }
                    ColumnLayout {
                        spacing: 6
                        Caption { text: "ENDS" }
                        DateTimePicker {
                            objectName: "calendar.newEvent.end"
                            date: sheet.controller.endDate
                            minimumDate: sheet.controller.startDate
                            dateOnly: sheet.controller.allDay
                            onPicked: (value) => sheet.controller.endDate = value
                        }
                    }
                }
                ColumnLayout {
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    spacing: 6
                    Caption { text: "LOCATION" }
                    Field {
                        objectName: "calendar.newEvent.location"
                        placeholderText: qsTr("Optional")
                        Accessible.name: qsTr("Location")
                        Accessible.description: placeholderText
                        text: sheet.controller.location
                        onTextEdited: sheet.controller.location = text
                    }
                }
                Item { Layout.preferredHeight: 4 }
            }
        }
        ColumnLayout {
            objectName: "calendar.newEvent.empty"
            visible: !sheet.controller.hasCalendars
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 16
            spacing: 8
            Item { Layout.fillHeight: true }
            SymbolIcon {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Theme.largeTitle
                Layout.preferredHeight: Theme.largeTitle
                name: "calendar.badge.exclamationmark"
                color: Theme.accent
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Connect a calendar to create events.")
                textFormat: Text.PlainText
                font.pixelSize: Theme.subheadline
                color: Theme.textSecondary
            }
            Item { Layout.fillHeight: true }
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.border }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 8
            Item { Layout.fillWidth: true }
            Button {
                Accessible.onPressAction: if (enabled) clicked()
                objectName: "calendar.newEvent.cancel"
                text: qsTr("Cancel")
                onClicked: sheet.closeRequested()
            }
            Button {
                Accessible.onPressAction: if (enabled) clicked()
                objectName: "calendar.newEvent.create"
                text: qsTr("Create")
                enabled: sheet.controller.canCreate
                highlighted: true
                onClicked: sheet.controller.createEvent()
            }
        }
    }
    Shortcut {
        sequence: "Escape"
        onActivated: sheet.closeRequested()
    }
}
