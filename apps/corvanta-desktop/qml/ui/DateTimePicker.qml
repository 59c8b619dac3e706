// The one date and time picker of the sheets: a month with its weekday row, and hour and
// minute tumblers unless `dateOnly`. Days before `minimumDate`'s day cannot be chosen, and a
// time before it moves up to it. Every change sets `date` and emits `picked`.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

Item {
    id: picker
    property date date: new Date()
    // A Date, or null for no minimum.
    property var minimumDate: null
    property bool dateOnly: false
    signal picked(date value)

    // The month on show.
    property int shownYear: date.getFullYear()
    property int shownMonth: date.getMonth()

    implicitWidth: 280
    implicitHeight: column.implicitHeight

    function dayBeforeMinimum(year, month, day) {
        if (!minimumDate)
            return false;
        const min = new Date(minimumDate.getFullYear(), minimumDate.getMonth(), minimumDate.getDate());
        return new Date(year, month, day) < min;
    }
    function choose(year, month, day, hours, minutes) {
        if (dayBeforeMinimum(year, month, day))
            return;
        let value = dateOnly ? new Date(year, month, day) : new Date(year, month, day, hours, minutes);
        if (minimumDate && value < minimumDate && !dateOnly)
            value = new Date(minimumDate.getTime());
        date = value;
        picked(value);
    }
    // The tumblers move their own index while they spin, which would drop a binding: set them
    // from every change of the date instead.
    onDateChanged: {
        hours.currentIndex = date.getHours();
        minutes.currentIndex = date.getMinutes();
    }
    function showMonth(offset) {
        const first = new Date(shownYear, shownMonth + offset, 1);
        shownYear = first.getFullYear();
        shownMonth = first.getMonth();
    }

    Column {
        id: column
        width: parent.width
        spacing: 8
        Item {
            width: parent.width
            height: 32
            PressableButton {
                objectName: "picker.previous"
                Accessible.name: "Previous month"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                hasBackground: false
                contentItem: SymbolIcon { name: "chevron.left"; color: Theme.textSecondary; implicitWidth: 14; implicitHeight: 14 }
                onClicked: picker.showMonth(-1)
            }
            Text {
                objectName: "picker.month"
                anchors.centerIn: parent
                // Mid-month: a zone between the one of the Date and the formatter's cannot
                // move it into the month before.
                text: Ui.monthYear(new Date(picker.shownYear, picker.shownMonth, 15))
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.callout
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            PressableButton {
                objectName: "picker.next"
                Accessible.name: "Next month"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                hasBackground: false
                contentItem: SymbolIcon { name: "chevron.right"; color: Theme.textSecondary; implicitWidth: 14; implicitHeight: 14 }
                onClicked: picker.showMonth(1)
            }
        }
        DayOfWeekRow {
            width: parent.width
            locale: grid.locale
            delegate: Text {
                required property string shortName
                text: shortName
                horizontalAlignment: Text.AlignHCenter
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textTertiary
            }
        }
        MonthGrid {
            id: grid
            objectName: "picker.grid"
            width: parent.width
            // Six rows of days; the grid does not size itself from its cells.
            height: 6 * 30 + 5 * spacing
            month: picker.shownMonth
            year: picker.shownYear
            delegate: Rectangle {
                id: cell
                required property int day
                required property int month
                required property int year
                readonly property bool inMonth: month === grid.month
                readonly property bool blocked: picker.dayBeforeMinimum(year, month, day)
                readonly property bool selected: picker.date.getFullYear() === year
                                                 && picker.date.getMonth() === month
                                                 && picker.date.getDate() === day
                objectName: "picker.day." + year + "-" + (month + 1) + "-" + day
                implicitHeight: 30
                radius: 6
                color: selected ? Theme.accent : "transparent"
                enabled: !blocked
                // Read as the day it picks, in full.
                Accessible.role: Accessible.Button
                Accessible.name: new Date(cell.year, cell.month, cell.day)
                                     .toLocaleDateString(Qt.locale(), Locale.LongFormat)
                Accessible.selected: cell.selected
                Accessible.onPressAction: picker.choose(cell.year, cell.month, cell.day,
                                                        picker.date.getHours(),
                                                        picker.date.getMinutes())
                Text {
                    anchors.centerIn: parent
                    text: cell.day
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.footnote
                    color: cell.selected ? "white"
                         : cell.blocked || !cell.inMonth ? Theme.labelDisabled : Theme.textPrimary
                }
                HoverHandler { cursorShape: cell.blocked ? Qt.ArrowCursor : Qt.PointingHandCursor }
                // The cell's own day, month and year: the Date the grid's `clicked` carries is
                // midnight in UTC or in local time depending on the Qt version, which names a
                // neighbouring day in zones more than 12 hours from UTC.
                TapHandler {
                    onTapped: picker.choose(cell.year, cell.month, cell.day,
                                            picker.date.getHours(), picker.date.getMinutes())
                }
            }
        }
        Row {
            objectName: "picker.time"
            visible: !picker.dateOnly
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 4
            Tumbler {
                id: hours
                objectName: "picker.hours"
                model: 24
                visibleItemCount: 3
                width: 48
                height: 90
                currentIndex: picker.date.getHours()
                delegate: Text {
                    required property int index
                    text: String(index).padStart(2, "0")
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.body
                    color: Theme.textPrimary
                    opacity: 1.0 - Math.abs(Tumbler.displacement) / 2
                }
                onMovingChanged: if (!moving) picker.choose(picker.date.getFullYear(), picker.date.getMonth(), picker.date.getDate(), currentIndex, picker.date.getMinutes())
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: ":"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                color: Theme.textPrimary
            }
            Tumbler {
                id: minutes
                objectName: "picker.minutes"
                model: 60
                visibleItemCount: 3
                width: 48
                height: 90
                currentIndex: picker.date.getMinutes()
                delegate: Text {
                    required property int index
                    text: String(index).padStart(2, "0")
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.body
                    color: Theme.textPrimary
                    opacity: 1.0 - Math.abs(Tumbler.displacement) / 2
                }
                onMovingChanged: if (!moving) picker.choose(picker.date.getFullYear(), picker.date.getMonth(), picker.date.getDate(), picker.date.getHours(), currentIndex)
            }
        }
    }
}
