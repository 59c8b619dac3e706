// The calendar section: the header bar, a divider, then the content of the current mode; the
// new-event sheet over it while the controller asks for it. The controller loads the events of
// the visible range; the mode views draw them.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Calendar
import Corvanta.CalendarViews

Rectangle {
    id: screenView
    objectName: "calendar.screen"
    required property CalendarScreenController screen
    // The new-event sheet's controller.
    required property NewEventSheetController newEvent
    // The application's time pulse (its `now` moves every minute), when there is one.
    property AppTimePulse pulse: null
    color: Theme.cardBackground

    Component.onCompleted: screen.appear()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        CalendarHeader {
            Layout.fillWidth: true
            screen: screenView.screen
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.border }
        // The mode content: the agenda and day views over the flat list, the week and month
        // views over the day index, the week and month with the week-start setting.
        Loader {
            id: content
            objectName: "calendar.content"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            sourceComponent: [agenda, day, week, month][screenView.screen.viewMode]
            // A mode chosen with the mode buttons fades in, easing in and out over 0.2 s; a
            // day picked in a grid, and reduced motion, show the new mode at once.
            NumberAnimation on opacity {
                id: modeFade
                running: false
                from: 0
                to: 1
                duration: Theme.standardMs
                easing.type: Easing.InOutQuad
            }
        }
    }

    Connections {
        target: screenView.screen
        function onViewModeChanged() {
            modeFade.stop()
            if (screenView.screen.modeChangeAnimated && Theme.standardMs > 0)
                modeFade.restart()
            else
                content.opacity = 1
        }
    }

    readonly property date now: pulse !== null ? pulse.now : screen.now

    Component {
        id: agenda
        AgendaView {
            events: screenView.screen.eventSet
            currentDate: screenView.screen.currentDate
            now: screenView.now
            onEventTapped: (eventId) => screenView.screen.openEvent(eventId)
        }
    }
    Component {
        id: day
        DayView {
            events: screenView.screen.eventSet
            onSlotDoubleClicked: (start) => screenView.screen.newEventAt(start)
            currentDate: screenView.screen.currentDate
            now: screenView.now
            onEventTapped: (eventId) => screenView.screen.openEvent(eventId)
        }
    }
    Component {
        id: week
        WeekView {
            events: screenView.screen.eventSet
            onSlotDoubleClicked: (start) => screenView.screen.newEventAt(start)
            currentDate: screenView.screen.currentDate
            now: screenView.now
            firstWeekday: screenView.screen.firstWeekday
            onEventTapped: (eventId) => screenView.screen.openEvent(eventId)
            onDateSelected: (day) => screenView.screen.selectDate(day)
        }
    }
    Component {
        id: month
        MonthView {
            events: screenView.screen.eventSet
            currentDate: screenView.screen.currentDate
            now: screenView.now
            firstWeekday: screenView.screen.firstWeekday
            maxVisibleEvents: 3
            cellMinHeight: 104
            onEventTapped: (eventId) => screenView.screen.openEvent(eventId)
            onDateSelected: (day) => screenView.screen.selectDate(day)
        }
    }

    Popup {
        id: sheetPopup
        objectName: "calendar.newEventSheet"
        modal: true
        visible: screenView.screen.showNewEvent
        anchors.centerIn: parent
        width: Math.max(460, Math.min(520, screenView.width - 40))
        height: Math.max(420, Math.min(600, screenView.height - 40))
        padding: 0
        closePolicy: Popup.CloseOnEscape
        // A fresh sheet, over the hour of the slot that was double-clicked when there is one.
        onAboutToShow: {
            screenView.newEvent.reset()
            if (screenView.screen.hasNewEventStart) {
                const start = screenView.screen.newEventStart
                screenView.newEvent.startDate = start
                screenView.newEvent.endDate = new Date(start.getTime() + 3600 * 1000)
            }
        }
        onClosed: screenView.screen.showNewEvent = false
        contentItem: NewEventSheet {
            controller: screenView.newEvent
            onCloseRequested: sheetPopup.close()
        }
    }
}
