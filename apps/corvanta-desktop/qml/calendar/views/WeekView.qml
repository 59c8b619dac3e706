// One week as a time grid: day headers, the all-day row, 24 hour rows with the timed events
// as stacked blocks, the current-time line and the list of a group of overlapping events.
// Everything shown comes from the presenter; the view reports taps only.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.CalendarViews

Item {
    id: root
    objectName: "calendar.week"

    property CalendarEventSet events: null
    // Any moment of the week to show.
    property date currentDate: new Date()
    // The shared clock's present: today's accents, the current-time line, the scroll.
    property date now: new Date()
    // 1 Sunday ... 7 Saturday; 0 keeps the system's first weekday.
    property int firstWeekday: 0
    property bool reduceMotion: Theme.reduceMotion
    // The overlap list shown, or null: {id, headerDate, rows}.
    property var overlapSelection: null

    signal eventTapped(string eventId)
    signal dateSelected(date day)
    // A double click on an hour of a day column: a new event starting at that hour.
    signal slotDoubleClicked(date start)

    readonly property real hourHeight: 60
    readonly property real timeColumnWidth: 60
    readonly property real allDayChipHeight: 18
    readonly property real columnPadding: 5
    readonly property real contentMargin: 16
    readonly property real gridWidth: Math.max(width - 2 * contentMargin, 0)
    readonly property int dayCount: presenter.days.length
    // Room for the grid's scroll bar right of the last column.
    readonly property real scrollBarReserve: 10
    readonly property real dayWidth: dayCount > 0
                                     ? (gridWidth - timeColumnWidth - scrollBarReserve) / dayCount : 0

    WeekViewModel {
        id: presenter
        events: root.events
        currentDate: root.currentDate
        now: root.now
        firstWeekday: root.firstWeekday
        dayColumnWidth: root.dayWidth
    }

    function openBlock(block) {
        if (block.groupSize < 2) {
            root.eventTapped(block.id)
        } else {
            root.overlapSelection = presenter.overlapSelection(block.groupIds)
        }
    }

    // The hour one before the current one at the top, when the week holds today.
    function scrollToCurrentHour() {
        const hour = presenter.scrollHour
        if (hour < 0) {
            return
        }
        const target = Math.min(hour * root.hourHeight,
                                Math.max(grid.contentHeight - grid.height, 0))
        scrollAnimation.stop()
        if (root.reduceMotion) {
            grid.contentY = target
        } else {
            scrollAnimation.to = target
            scrollAnimation.start()
        }
    }

    // The sheet follows the selection; closing it by any means clears the selection.
    onOverlapSelectionChanged: {
        if (overlapSelection !== null) {
            overlapSheet.open()
        } else {
            overlapSheet.close()
        }
    }

    Component.onCompleted: Qt.callLater(scrollToCurrentHour)
    onCurrentDateChanged: Qt.callLater(scrollToCurrentHour)

    NumberAnimation {
        id: scrollAnimation
        target: grid
        property: "contentY"
        duration: 200
        easing.type: Easing.InOutQuad
    }

    Column {
        x: root.contentMargin
        width: root.gridWidth
        height: root.height

        // Header row: a blank cell over the hour labels, then one cell per day.
        Row {
            id: header
            width: parent.width
            height: 64
            Item { width: root.timeColumnWidth; height: 1 }
            Repeater {
                model: presenter.days
                delegate: Item {
                    id: headerCell
                    required property var modelData
                    required property int index
                    objectName: "calendar.week.header." + index
                    width: root.dayWidth
                    height: header.height
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.weekday + " " + modelData.dayNumber
                    scale: headerTap.pressed && !Theme.reduceMotion ? 0.96 : 1.0
                    Column {
                        anchors.centerIn: parent
                        spacing: 4
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: headerCell.modelData.weekday
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.subheadline
                            font.weight: Font.Medium
                            color: headerCell.modelData.isToday ? Theme.accent : Theme.textSecondary
                        }
                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 36
                            height: 36
                            radius: 18
                            color: headerCell.modelData.isToday ? Theme.accent : "transparent"
                            Text {
                                anchors.centerIn: parent
                                text: headerCell.modelData.dayNumber
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.title3
                                font.weight: Font.DemiBold
                                color: headerCell.modelData.isToday ? "white" : Theme.textPrimary
                            }
                        }
                    }
                    TapHandler {
                        id: headerTap
                        onTapped: root.dateSelected(headerCell.modelData.date)
                    }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                }
            }
        }
        Item { width: 1; height: 8 }

        // All-day row: as tall as the busiest day's chips; absent without all-day events.
        Row {
            id: allDayRow
            objectName: "calendar.week.allDayRow"
            visible: presenter.allDayRowHeight > 0
            width: parent.width
            height: presenter.allDayRowHeight
            Text {
                width: root.timeColumnWidth + 8
                rightPadding: 8
                horizontalAlignment: Text.AlignRight
                text: qsTr("All day")
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textSecondary
            }
            Repeater {
                model: presenter.allDayColumns
                delegate: Item {
                    id: allDayColumn
                    required property var modelData
                    width: root.dayCount > 0
                           ? (allDayRow.width - root.timeColumnWidth - 8 - root.scrollBarReserve)
                             / root.dayCount : 0
                    height: allDayRow.height
                    Column {
                        x: root.columnPadding
                        width: parent.width - 2 * root.columnPadding
                        spacing: 2
                        Repeater {
                            model: allDayColumn.modelData
                            delegate: Rectangle {
                                id: chip
                                required property var modelData
                                objectName: "calendar.week.allDayEvent." + modelData.id
                                width: parent.width
                                height: root.allDayChipHeight
                                radius: 4
                                color: Theme.colorFromText(modelData.color)
                                Accessible.role: Accessible.Button
                                Accessible.name: modelData.accessibleName
                                Accessible.description: qsTr("Opens the event details")
                                Text {
                                    anchors.fill: parent
                                    leftPadding: 4
                                    rightPadding: 4
                                    verticalAlignment: Text.AlignVCenter
                                    text: chip.modelData.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.caption
                                    color: "white"
                                }
                                TapHandler { onTapped: root.eventTapped(chip.modelData.id) }
                                HoverHandler { cursorShape: Qt.PointingHandCursor }
                            }
                        }
                    }
                }
            }
        }
        Item { width: 1; height: allDayRow.visible ? 6 : 0 }

        // The time grid, scrolling under the header.
        Flickable {
            id: grid
            objectName: "calendar.week.grid"
            width: parent.width
            height: Math.max(root.height - header.height - 8
                             - (allDayRow.visible ? allDayRow.height + 6 : 0), 0)
            contentWidth: width
            contentHeight: 24 * root.hourHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

            Row {
                // Hour labels.
                Column {
                    width: root.timeColumnWidth
                    Repeater {
                        model: 24
                        delegate: Item {
                            id: hourRow
                            required property int index
                            objectName: "week-hour-" + index
                            width: root.timeColumnWidth
                            height: root.hourHeight
                            Text {
                                anchors.right: parent.right
                                anchors.top: parent.top
                                rightPadding: 8
                                // On the locale's clock, as the events' own times are.
                                text: Ui.hourOfDay(hourRow.index)
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.subheadline
                                color: Theme.textSecondary
                            }
                        }
                    }
                }
                // Day columns.
                Repeater {
                    model: presenter.days
                    delegate: Item {
                        id: dayColumn
                        required property var modelData
                        required property int index
                        objectName: "calendar.week.column." + index
                        width: root.dayWidth
                        height: 24 * root.hourHeight
                        Column {
                            Repeater {
                                model: 24
                                delegate: Rectangle {
                                    id: slot
                                    required property int index
                                    objectName: "calendar.week.slot." + dayColumn.index + "." + index
                                    width: dayColumn.width
                                    height: root.hourHeight
                                    TapHandler {
                                        onDoubleTapped: {
                                            const d = dayColumn.modelData.date
                                            root.slotDoubleClicked(new Date(d.getFullYear(),
                                                                            d.getMonth(),
                                                                            d.getDate(),
                                                                            slot.index))
                                        }
                                    }
                                    color: dayColumn.modelData.isToday
                                           ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.03)
                                           : Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g,
                                                     Theme.textTertiary.b, 0.05)
                                    border.width: 0.5
                                    border.color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g,
                                                          Theme.textTertiary.b, 0.15)
                                }
                            }
                        }
                        Repeater {
                            model: presenter.blockColumns[dayColumn.index] || []
                            delegate: Item {
                                id: block
                                required property var modelData
                                readonly property bool grouped: modelData.groupSize >= 2
                                objectName: "calendar.week.event." + modelData.id
                                x: modelData.x
                                y: modelData.y
                                z: modelData.stackIndex
                                width: modelData.width
                                height: modelData.height
                                Accessible.role: Accessible.Button
                                Accessible.name: modelData.accessibleName
                                Accessible.description: modelData.accessibleHint
                                Accessible.ignored: modelData.accessibleHidden
                                scale: blockTap.pressed && !Theme.reduceMotion ? 0.96 : 1.0

                                // Shadow, offset one point left and down.
                                Rectangle {
                                    objectName: "shadow"
                                    x: -1
                                    y: 1
                                    width: parent.width
                                    height: parent.height
                                    radius: 4
                                    color: "black"
                                    opacity: block.grouped ? 0.24 : 0.08
                                }
                                Rectangle {
                                    anchors.fill: parent
                                    radius: 4
                                    clip: true
                                    color: Theme.colorFromText(block.modelData.color)
                                    border.width: 0.75
                                    border.color: Qt.rgba(1, 1, 1, block.grouped ? 0.32 : 0.12)
                                    Rectangle {
                                        anchors.fill: parent
                                        radius: 4
                                        color: "white"
                                        opacity: blockHover.hovered && !blockTap.pressed ? 0.06 : 0
                                    }
                                    Column {
                                        x: 6
                                        y: 4
                                        width: parent.width - 12
                                        spacing: 1
                                        Text {
                                            width: parent.width
                                            text: block.modelData.title
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            maximumLineCount: 1
                                            font.family: Theme.fontFamily
                                            font.pixelSize: Theme.caption
                                            color: "white"
                                        }
                                        Row {
                                            width: parent.width
                                            spacing: 4
                                            Text {
                                                id: startText
                                                text: block.modelData.startText
                                                textFormat: Text.PlainText
                                                font.family: Theme.fontFamily
                                                font.pixelSize: Theme.caption2
                                                color: Qt.rgba(1, 1, 1, 0.85)
                                            }
                                            Item {
                                                width: Math.max(parent.width - startText.width
                                                                - badge.width - 8, 0)
                                                height: 1
                                            }
                                            Rectangle {
                                                id: badge
                                                objectName: "calendar.week.badge." + block.modelData.id
                                                visible: block.modelData.badge !== ""
                                                width: visible ? badgeText.implicitWidth + 8 : 0
                                                height: badgeText.implicitHeight
                                                radius: height / 2
                                                color: Qt.rgba(0, 0, 0, 0.22)
                                                Accessible.name: block.modelData.badgeName
                                                Text {
                                                    id: badgeText
                                                    anchors.centerIn: parent
                                                    text: block.modelData.badge
                                                    textFormat: Text.PlainText
                                                    font.family: Theme.fontFamily
                                                    font.pixelSize: Theme.caption2
                                                    color: "white"
                                                }
                                            }
                                        }
                                    }
                                }
                                TapHandler {
                                    id: blockTap
                                    onTapped: root.openBlock(block.modelData)
                                }
                                HoverHandler {
                                    id: blockHover
                                    cursorShape: Qt.PointingHandCursor
                                }
                            }
                        }
                    }
                }
            }

            // The current-time line over today's column, starting on its left edge.
            Row {
                objectName: "calendar.week.nowLine"
                visible: presenter.nowLine.visible
                z: 100
                readonly property real lineDayWidth:
                    (grid.width - root.timeColumnWidth - root.scrollBarReserve) / 7
                x: root.timeColumnWidth + lineDayWidth * presenter.nowLine.dayIndex - 4
                y: presenter.nowLine.y - 4
                Rectangle { width: 8; height: 8; radius: 4; color: "red" }
                Rectangle {
                    width: Math.max(parent.lineDayWidth - 8, 0)
                    height: 2
                    anchors.verticalCenter: parent.verticalCenter
                    color: "red"
                }
            }
        }
    }

    // The list of a group of overlapping events.
    Popup {
        id: overlapSheet
        parent: root
        modal: true
        width: 460
        height: Math.min(Math.max(sheetHeader.implicitHeight + 1
                                  + sheetList.contentHeight + 24, 260), 520)
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        padding: 0
        onClosed: root.overlapSelection = null
        background: Rectangle {
            color: Theme.cardBackground
            radius: 10
            border.width: 1
            border.color: Theme.border
        }

        contentItem: Column {
            objectName: "calendar.week.overlapSheet"
            Accessible.role: Accessible.Dialog
            Accessible.name: qsTr("Overlapping events")
            Item {
                id: sheetHeader
                width: 460
                implicitHeight: titleBlock.implicitHeight + 24
                height: implicitHeight
                Column {
                    id: titleBlock
                    x: 12
                    y: 12
                    spacing: 4
                    Text {
                        text: qsTr("Overlapping events")
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.title3
                        color: Theme.textPrimary
                    }
                    Text {
                        objectName: "calendar.week.overlapSheet.date"
                        text: root.overlapSelection ? root.overlapSelection.headerDate : ""
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption
                        color: Theme.textSecondary
                    }
                }
                Rectangle {
                    objectName: "calendar.week.overlapSheet.close"
                    x: parent.width - 12 - width
                    y: 12
                    width: 28
                    height: 28
                    radius: 14
                    color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.12)
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Close")
                    SymbolIcon {
                        anchors.centerIn: parent
                        width: 14
                        height: 14
                        name: "xmark"
                        color: Theme.textSecondary
                    }
                    // Mouse areas take the press for themselves: nothing under the sheet
                    // sees a click that closes it.
                    MouseArea {
                        id: closeArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.overlapSelection = null
                    }
                    ToolTip.visible: closeArea.containsMouse
                    ToolTip.text: qsTr("Close")
                }
            }
            Rectangle { width: 460; height: 1; color: Theme.border }
            ListView {
                id: sheetList
                width: 460
                height: overlapSheet.height - sheetHeader.height - 1
                clip: true
                spacing: 8
                topMargin: 12
                bottomMargin: 12
                model: root.overlapSelection ? root.overlapSelection.rows : []
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    objectName: "calendar.week.overlapEvent." + modelData.id
                    x: 12
                    width: 460 - 24
                    height: rowContent.implicitHeight + 24
                    radius: 10
                    color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.08)
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.accessibleName
                    Accessible.description: qsTr("Opens the event details")
                    Row {
                        id: rowContent
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 12
                        Rectangle {
                            width: 5
                            height: rowText.implicitHeight
                            radius: 4
                            color: Theme.colorFromText(row.modelData.color)
                        }
                        Column {
                            id: rowText
                            width: parent.width - 5 - chevron.width - 36
                            spacing: 4
                            Text {
                                width: parent.width
                                text: row.modelData.title
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.subheadline
                                color: Theme.textPrimary
                            }
                            Text {
                                width: parent.width
                                text: row.modelData.calendarName !== ""
                                      ? row.modelData.timeRange + "  " + qsTr("·") + "  "
                                        + row.modelData.calendarName
                                      : row.modelData.timeRange
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.caption
                                color: Theme.textSecondary
                            }
                            Row {
                                visible: row.modelData.location !== ""
                                width: parent.width
                                spacing: 4
                                SymbolIcon {
                                    width: 12
                                    height: 12
                                    name: "location"
                                    color: Theme.textSecondary
                                }
                                Text {
                                    width: parent.width - 16
                                    text: row.modelData.location
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.caption
                                    color: Theme.textSecondary
                                }
                            }
                        }
                        Item { width: 12; height: 1 }
                        SymbolIcon {
                            id: chevron
                            anchors.verticalCenter: parent.verticalCenter
                            width: 12
                            height: 12
                            name: "chevron.right"
                            color: Theme.textTertiary
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            // Clearing the selection removes this row: keep what is needed.
                            const view = root
                            const id = row.modelData.id
                            view.overlapSelection = null
                            view.eventTapped(id)
                        }
                    }
                }
            }
        }
    }
}
