// One day as a 24-hour timeline under its all-day chips: timed events side by side in columns
// where they overlap, the current-time line on today, the current hour scrolled near the top.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.CalendarViews

Item {
    id: root
    objectName: "calendar.day"

    property CalendarEventSet events: null
    // Any moment of the day to show.
    property date currentDate: new Date()
    // The shared clock's present: the current-time line and the scroll.
    property date now: new Date()
    property bool reduceMotion: Theme.reduceMotion

    signal eventTapped(string eventId)
    // A double click on an hour of the grid: a new event starting at that hour.
    signal slotDoubleClicked(date start)

    readonly property real hourHeight: 60
    readonly property real timeColumnWidth: 60
    readonly property real allDayRowHeight: 26
    readonly property real contentMargin: 16

    DayViewModel {
        id: presenter
        events: root.events
        currentDate: root.currentDate
        now: root.now
        eventAreaWidth: Math.max(timeline.width - root.timeColumnWidth, 0)
    }

    function scrollToCurrentHour() {
        const hour = presenter.scrollHour
        if (hour < 0) {
            return
        }
        const target = Math.min(hour * root.hourHeight,
                                Math.max(timeline.contentHeight - timeline.height, 0))
        scrollAnimation.stop()
        if (root.reduceMotion) {
            timeline.contentY = target
        } else {
            scrollAnimation.to = target
            scrollAnimation.start()
        }
    }

    Component.onCompleted: Qt.callLater(scrollToCurrentHour)
    onCurrentDateChanged: Qt.callLater(scrollToCurrentHour)

    NumberAnimation {
        id: scrollAnimation
        target: timeline
        property: "contentY"
        duration: 250
        easing.type: Easing.InOutQuad
    }

    Column {
        x: root.contentMargin
        y: root.contentMargin
        width: root.width - 2 * root.contentMargin
        height: root.height - 2 * root.contentMargin

        // The all-day chips, fixed above the timeline, wrapping onto further lines.
        Item {
            id: allDayRow
            objectName: "calendar.day.allDayRow"
            visible: presenter.allDayChips.length > 0
            width: parent.width
            height: visible ? chips.implicitHeight + 8 : 0
            Text {
                width: root.timeColumnWidth
                height: root.allDayRowHeight
                rightPadding: 8
                horizontalAlignment: Text.AlignRight
                verticalAlignment: Text.AlignVCenter
                text: qsTr("All day")
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.textSecondary
            }
            WrappingRow {
                id: chips
                objectName: "calendar.day.allDayChips"
                x: root.timeColumnWidth + 8 + 4
                width: parent.width - x
                height: implicitHeight
                spacing: 4
                lineSpacing: 4
                Repeater {
                    model: presenter.allDayChips
                    delegate: Rectangle {
                        id: chip
                        required property var modelData
                        objectName: "calendar.day.allDayEvent." + modelData.id
                        implicitWidth: Math.min(chipText.implicitWidth + 16, chips.width)
                        implicitHeight: root.allDayRowHeight
                        radius: 4
                        color: Theme.colorFromText(modelData.color)
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.accessibleName
                        Accessible.description: qsTr("Opens the event details")
                        scale: chipTap.pressed && !Theme.reduceMotion ? 0.96 : 1.0
                        Text {
                            id: chipText
                            anchors.fill: parent
                            leftPadding: 8
                            rightPadding: 8
                            verticalAlignment: Text.AlignVCenter
                            text: chip.modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.footnote
                            font.weight: Font.DemiBold
                            color: "white"
                        }
                        TapHandler {
                            id: chipTap
                            onTapped: root.eventTapped(chip.modelData.id)
                        }
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                    }
                }
            }
        }

        Flickable {
            id: timeline
            objectName: "calendar.day.timeline"
            width: parent.width
            height: Math.max(parent.height - allDayRow.height, 0)
            contentWidth: width
            contentHeight: 24 * root.hourHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

            // Hour labels, each centred on the line where its hour begins.
            Item {
                width: root.timeColumnWidth
                height: 24 * root.hourHeight
                Repeater {
                    model: 24
                    delegate: Text {
                        required property int index
                        width: root.timeColumnWidth
                        rightPadding: 8
                        horizontalAlignment: Text.AlignRight
                        y: Math.max(index * root.hourHeight - height / 2, 0)
                        text: (index < 10 ? "0" : "") + index + ":00"
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.subheadline
                        color: Theme.textSecondary
                    }
                }
            }

            Item {
                id: dayColumn
                objectName: "calendar.day.column"
                x: root.timeColumnWidth
                width: timeline.width - root.timeColumnWidth
                height: 24 * root.hourHeight
                Column {
                    Repeater {
                        model: 24
                        delegate: Rectangle {
                            required property int index
                            objectName: "day-hour-" + index
                            width: dayColumn.width
                            height: root.hourHeight
                            color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g,
                                           Theme.textTertiary.b, 0.05)
                            border.width: 0.5
                            border.color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g,
                                                  Theme.textTertiary.b, 0.15)
                            TapHandler {
                                objectName: "calendar.day.slot." + parent.index
                                onDoubleTapped: {
                                    const d = root.currentDate
                                    root.slotDoubleClicked(new Date(d.getFullYear(), d.getMonth(),
                                                                    d.getDate(), parent.index))
                                }
                            }
                        }
                    }
                }
                Repeater {
                    model: presenter.blocks
                    delegate: Item {
                        id: block
                        required property var modelData
                        objectName: "calendar.day.event." + modelData.id
                        x: modelData.x
                        y: modelData.y
                        width: modelData.width
                        height: modelData.height
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.accessibleName
                        Accessible.description: qsTr("Opens the event details")
                        scale: blockTap.pressed && !Theme.reduceMotion ? 0.96 : 1.0

                        Rectangle {
                            objectName: "shadow"
                            x: 0
                            y: 1
                            width: parent.width
                            height: parent.height
                            radius: 6
                            color: "black"
                            opacity: 0.15
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 6
                            clip: true
                            color: Theme.colorFromText(block.modelData.color)
                            Rectangle {
                                anchors.fill: parent
                                radius: 6
                                color: "white"
                                opacity: blockHover.hovered && !blockTap.pressed ? 0.06 : 0
                            }
                            Column {
                                x: 8
                                y: 8
                                width: parent.width - 16
                                spacing: 4
                                Text {
                                    width: parent.width
                                    text: block.modelData.title
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.subheadline
                                    font.weight: Font.DemiBold
                                    color: "white"
                                }
                                Text {
                                    width: parent.width
                                    text: block.modelData.timeText
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.footnote
                                    color: Qt.rgba(1, 1, 1, 0.9)
                                }
                                Row {
                                    visible: block.modelData.hasLocation
                                    spacing: 4
                                    SymbolIcon {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 12
                                        height: 12
                                        name: "location.fill"
                                        color: Qt.rgba(1, 1, 1, 0.8)
                                    }
                                    Text {
                                        text: block.modelData.location
                                        textFormat: Text.PlainText
                                        font.family: Theme.fontFamily
                                        font.pixelSize: Theme.footnote
                                        color: Qt.rgba(1, 1, 1, 0.8)
                                    }
                                }
                                Text {
                                    visible: block.modelData.description !== ""
                                    width: parent.width
                                    text: block.modelData.description
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 3
                                    elide: Text.ElideRight
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.caption
                                    color: Qt.rgba(1, 1, 1, 0.8)
                                }
                            }
                        }
                        TapHandler {
                            id: blockTap
                            onTapped: root.eventTapped(block.modelData.id)
                        }
                        HoverHandler {
                            id: blockHover
                            cursorShape: Qt.PointingHandCursor
                        }
                    }
                }
            }

            // The current-time line; its circle sits on the border of the two columns.
            Row {
                objectName: "calendar.day.nowLine"
                visible: presenter.nowLine.visible
                z: 100
                x: root.timeColumnWidth - 4
                y: presenter.nowLine.y - 4
                Rectangle { width: 8; height: 8; radius: 4; color: "red" }
                Rectangle {
                    width: Math.max(timeline.width - root.timeColumnWidth - 4, 0)
                    height: 2
                    anchors.verticalCenter: parent.verticalCenter
                    color: "red"
                }
            }
        }
    }
}
