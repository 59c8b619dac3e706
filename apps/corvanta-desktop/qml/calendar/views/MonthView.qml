// One month as a grid of day cells under the weekday names: each cell lists its first events
// as chips and the rest as "+n more"; today has a ring, the chosen day a tint.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.CalendarViews

Item {
    id: root
    objectName: "calendar.month"

    property CalendarEventSet events: null
    // Any moment of the month to show.
    property date currentDate: new Date()
    // The shared clock's present: today's ring and weekday name.
    property date now: new Date()
    // 1 Sunday ... 7 Saturday; 0 keeps the system's first weekday.
    property int firstWeekday: 0
    property int maxVisibleEvents: 3
    property real cellMinHeight: 104

    signal eventTapped(string eventId)
    signal dateSelected(date day)

    readonly property real contentMargin: 16
    // Room for the grid's scroll bar right of the last column.
    readonly property real cellWidth: Math.max((width - 2 * contentMargin - 10) / 7, 10)
    // A chip's text row: the cell and the chip take 4 on each side, the colour bar and its gap 7.
    readonly property real chipTextWidth: Math.max(cellWidth - 8 - 8 - 7, 0)
    // The title beside the time when that leaves it room for a few words; in a narrower cell the
    // title has a line of its own under the time, so that it is never cut to a few letters.
    readonly property bool chipTitleBelowTime:
        chipTextWidth - timeProbe.advanceWidth - 4 < 6 * Theme.footnote
    // Every cell is as tall as the fullest one can be: the day number, the chips and the
    // overflow row, at least `cellMinHeight`, plus the padding.
    readonly property real cellHeight: Math.max(cellMinHeight,
                                                26 + 3 + maxVisibleEvents
                                                * ((chipTitleBelowTime ? 2 : 1) * lineProbe.implicitHeight + 6)
                                                + lineProbe.implicitHeight) + 8

    Text {
        id: lineProbe
        visible: false
        text: "Hg"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.footnote
        font.weight: Font.Medium
    }
    // About the widest start time a chip shows.
    TextMetrics {
        id: timeProbe
        text: Ui.shortTime(new Date(2000, 0, 1, 22, 58))
        font.family: Theme.fontFamily
        font.pixelSize: Theme.footnote
    }

    MonthViewModel {
        id: presenter
        events: root.events
        currentDate: root.currentDate
        now: root.now
        firstWeekday: root.firstWeekday
        maxVisibleEvents: root.maxVisibleEvents
    }

    Column {
        x: root.contentMargin
        y: root.contentMargin
        width: root.width - 2 * root.contentMargin
        height: root.height - 2 * root.contentMargin

        Row {
            id: weekdayHeader
            width: parent.width
            topPadding: 12
            bottomPadding: 12
            Repeater {
                model: presenter.weekdaySymbols
                delegate: Text {
                    required property var modelData
                    width: root.cellWidth
                    horizontalAlignment: Text.AlignHCenter
                    text: modelData.text
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.callout
                    font.weight: Font.DemiBold
                    color: modelData.isToday ? Theme.accent : Theme.textSecondary
                }
            }
        }

        Flickable {
            id: scroller
            width: parent.width
            height: Math.max(parent.height - weekdayHeader.height, 0)
            contentWidth: width
            contentHeight: grid.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

            Grid {
                id: grid
                columns: 7
                // The cells stay the same items while the month is shown: a selection
                // changes what they show in place, never the items under the pointer.
                Repeater {
                    model: presenter.cellModel
                    delegate: Item {
                        id: slot
                        required property int index
                        required property var blank
                        required property var identifier
                        required property var isToday
                        required property var isSelected
                        required property var accessibleName
                        required property var dayButtonName
                        required property var dayNumber
                        required property var chips
                        required property var overflow
                        required property var overflowText
                        required property var overflowName
                        width: root.cellWidth
                        height: root.cellHeight

                        Rectangle {
                            id: cell
                            visible: !slot.blank
                            objectName: slot.blank ? "" : slot.identifier || ""
                            anchors.fill: parent
                            radius: 8
                            color: slot.isSelected
                                   ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.05)
                                   : "transparent"
                            border.width: slot.isToday ? 2 : 1
                            border.color: slot.isToday
                                          ? Theme.accent
                                          : Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g,
                                                    Theme.textTertiary.b, 0.12)
                            Accessible.role: Accessible.Grouping
                            Accessible.name: slot.accessibleName || ""

                            Column {
                                x: 4
                                y: 4
                                width: parent.width - 8
                                height: parent.height - 8
                                spacing: 3
                                clip: true

                                // The day number; the whole row selects the day.
                                Item {
                                    objectName: "calendar.month.dayButton." + slot.index
                                    width: parent.width
                                    height: 26
                                    Accessible.role: Accessible.Button
                                    Accessible.name: slot.dayButtonName || ""
                                    scale: dayTap.pressed && !Theme.reduceMotion ? 0.96 : 1.0
                                    Text {
                                        width: 26
                                        height: 26
                                        horizontalAlignment: Text.AlignHCenter
                                        verticalAlignment: Text.AlignVCenter
                                        text: slot.dayNumber || ""
                                        textFormat: Text.PlainText
                                        font.family: Theme.fontFamily
                                        font.pixelSize: Theme.subheadline
                                        font.weight: slot.isToday ? Font.Bold : Font.Medium
                                        color: slot.isToday ? Theme.accent : Theme.textPrimary
                                    }
                                    TapHandler {
                                        id: dayTap
                                        onTapped: root.dateSelected(presenter.selectDay(slot.index))
                                    }
                                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                                }

                                Column {
                                    width: parent.width
                                    spacing: 2
                                    Repeater {
                                        model: slot.chips || []
                                        delegate: Rectangle {
                                            id: chip
                                            required property var modelData
                                            readonly property color eventColor:
                                                Theme.colorFromText(modelData.color)
                                            objectName: "calendar.month.event." + modelData.id
                                            width: parent.width
                                            height: chipRow.implicitHeight + 4
                                            radius: 4
                                            color: Qt.rgba(eventColor.r, eventColor.g, eventColor.b, 0.12)
                                            Accessible.role: Accessible.Button
                                            Accessible.name: modelData.accessibleName
                                            Accessible.description: qsTr("Opens the event details")
                                            scale: chipTap.pressed && !Theme.reduceMotion ? 0.96 : 1.0
                                            // The bar, then the time and the title on one
                                            // line, or the title on the line below the time.
                                            Item {
                                                id: chipRow
                                                readonly property bool timed: chip.modelData.timeText !== ""
                                                readonly property bool below: timed && root.chipTitleBelowTime
                                                x: 4
                                                y: 2
                                                // On a line of its own the time may take the
                                                // chip's right padding: a whole time then fits in
                                                // the cells of the smallest window.
                                                width: parent.width - (below ? 4 : 8)
                                                implicitHeight: below ? chipTime.height + chipTitle.height
                                                                      : chipTitle.height
                                                Rectangle {
                                                    width: 3
                                                    height: chipRow.implicitHeight
                                                    radius: 1.5
                                                    color: chip.eventColor
                                                }
                                                Text {
                                                    id: chipTime
                                                    x: 7
                                                    visible: chipRow.timed
                                                    // Its whole width, unless the chip is narrower.
                                                    width: Math.min(implicitWidth, Math.max(chipRow.width - 7, 0))
                                                    text: chip.modelData.timeText
                                                    textFormat: Text.PlainText
                                                    elide: Text.ElideRight
                                                    maximumLineCount: 1
                                                    font.family: Theme.fontFamily
                                                    font.pixelSize: Theme.footnote
                                                    color: Theme.textSecondary
                                                }
                                                Text {
                                                    id: chipTitle
                                                    objectName: "calendar.month.chipTitle"
                                                    x: chipRow.timed && !chipRow.below ? 7 + chipTime.width + 4 : 7
                                                    y: chipRow.below ? chipTime.height : 0
                                                    width: Math.max(chipRow.width - x - (chipRow.below ? 4 : 0), 0)
                                                    visible: width >= 1
                                                    text: chip.modelData.title
                                                    textFormat: Text.PlainText
                                                    elide: Text.ElideRight
                                                    maximumLineCount: 1
                                                    font.family: Theme.fontFamily
                                                    font.pixelSize: Theme.footnote
                                                    font.weight: Font.Medium
                                                    color: Theme.textPrimary
                                                }
                                            }
                                            TapHandler {
                                                id: chipTap
                                                onTapped: root.eventTapped(chip.modelData.id)
                                            }
                                            HoverHandler { cursorShape: Qt.PointingHandCursor }
                                        }
                                    }
                                    // "+n more": selects the day of the day's first event.
                                    Text {
                                        objectName: "calendar.month.overflow." + slot.index
                                        visible: (slot.overflow || 0) > 0
                                        width: parent.width
                                        leftPadding: 4
                                        rightPadding: 4
                                        text: slot.overflowText || ""
                                        textFormat: Text.PlainText
                                        font.family: Theme.fontFamily
                                        font.pixelSize: Theme.footnote
                                        font.weight: Font.Medium
                                        color: Theme.textSecondary
                                        Accessible.role: Accessible.Button
                                        Accessible.name: slot.overflowName || ""
                                        TapHandler {
                                            onTapped: root.dateSelected(presenter.selectOverflow(slot.index))
                                        }
                                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
