// The one date and time picker of the sheets: a month with its weekday row, and hour and
// minute tumblers unless `dateOnly`, on the clock of the application's times (Ui.shortTime):
// 12 hours and a day period where the locale writes "6:05 PM", 24 hours where it writes
// "18:05". A tumbler turns by dragging, by the mouse wheel (a notch a step) and by a click on a
// value it shows. Days before `minimumDate`'s day cannot be chosen, and a time before it moves
// up to it. An hour the clocks skip on the day (spring forward) is shown dimmed and passed over
// by every turn; a time that falls in it is read one hour on, 2:30 as 3:30. Every change sets
// `date` and emits `picked`.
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
    // The local time of that wall-clock reading; one the clocks skip becomes the one an hour or
    // two on, as the reading of a typed time does ("2:30" in the gap is 3:30). How a Date itself
    // resolves a skipped time differs between versions (some go back an hour): not relied on.
    function localTime(year, month, day, hours, minutes) {
        for (let later = 0; later <= 3; ++later) {
            const value = new Date(year, month, day, hours + later, minutes);
            if (value.getHours() === (hours + later) % 24 && value.getMinutes() === minutes)
                return value;
        }
        return new Date(year, month, day, hours, minutes);
    }
    // Whether the hour (0 to 23) is on the clock of the shown date's day at all.
    function hourExists(hour) {
        const y = date.getFullYear(), m = date.getMonth(), d = date.getDate();
        for (const minute of [0, 30, 59]) {
            const value = new Date(y, m, d, hour, minute);
            if (value.getDate() === d && value.getHours() === hour)
                return true;
        }
        return false;
    }
    function choose(year, month, day, hours, minutes) {
        if (dayBeforeMinimum(year, month, day))
            return;
        let value = dateOnly ? new Date(year, month, day) : localTime(year, month, day, hours, minutes);
        if (minimumDate && value < minimumDate && !dateOnly)
            value = new Date(minimumDate.getTime());
        date = value;
        picked(value);
    }
    // The clock of the locale, read once.
    readonly property var clock: Ui.timeOfDayClock()
    readonly property bool twelveHour: clock.twelveHour

    // The hour of the day the hour and period tumblers show.
    function shownHour() {
        return twelveHour ? hours.currentIndex + 12 * period.currentIndex : hours.currentIndex;
    }
    function chooseTime(hour, minute) {
        choose(date.getFullYear(), date.getMonth(), date.getDate(), hour, minute);
        // A time moved up to the minimum, or an unchanged one, sets the tumblers back.
        showTime();
    }
    // The tumblers move their own index while they spin, which would drop a binding: set them
    // from every change of the date instead.
    function showTime() {
        hours.currentIndex = twelveHour ? date.getHours() % 12 : date.getHours();
        period.currentIndex = date.getHours() >= 12 ? 1 : 0;
        minutes.currentIndex = date.getMinutes();
    }
    onDateChanged: showTime()
    Component.onCompleted: showTime()

    // One tumbler of the clock: `label(index)` is the text of a value, `skipped(index)` whether
    // it cannot be chosen (drawn dimmed). A wheel notch turns it a step (up to the value above),
    // a click on a value shown turns it there; a turn passes over skipped values in its
    // direction. Each turn, and the end of a drag, calls `turned`.
    component ClockTumbler: Tumbler {
        id: tumbler
        property var label: (index) => String(index)
        property var skipped: (index) => false
        // What a screen reader calls it ("Hour").
        property string spokenName
        signal turned()
        visibleItemCount: 3
        width: 48
        height: 90
        function placed(index) {
            return wrap ? (index % count + count) % count : Math.max(0, Math.min(count - 1, index));
        }
        // The value `index` names, or past it in the direction from `from` while it is skipped;
        // `from` itself when there is none.
        function reachable(index, from) {
            const step = index < from ? -1 : 1;
            for (let tries = 0; tries < count; ++tries, index += step) {
                const target = placed(index);
                if (!skipped(target))
                    return target;
                if (!wrap && target !== index)
                    break;
            }
            return from;
        }
        function turnTo(index) {
            const target = reachable(index, currentIndex);
            if (target !== currentIndex) {
                currentIndex = target;
                turned();
            }
        }
        // A drag that ends on a skipped value goes on to the next one in its direction `step`
        // (back the other way at the end of a tumbler that does not wrap).
        function settle(step) {
            if (skipped(currentIndex)) {
                let target = reachable(currentIndex + step, currentIndex);
                if (target === currentIndex)
                    target = reachable(currentIndex - step, currentIndex);
                currentIndex = target;
            }
            turned();
        }
        // Spelled out: inside an inline component the delegate is not wrapped by itself.
        delegate: Component {
            Text {
                id: value
                required property int index
                text: tumbler.label(index)
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                readonly property bool skipped: tumbler.skipped(index)
                color: skipped ? Theme.labelDisabled : Theme.textPrimary
                opacity: 1.0 - Math.abs(Tumbler.displacement) / 2
                // A value takes a click (the pointer's part below): read as the value it turns to.
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: tumbler.turnTo(value.index)
                enabled: !skipped
            }
        }
        // The pointer's part, over the view: a drag turns the tumbler a step for each row the
        // pointer moves (up brings the later values), a click on a row above or below the
        // middle one turns to the value shown there, a wheel notch turns a step (towards the
        // person: the next value). Read as the tumbler's name and its value, and turned a step by
        // a screen reader too (the control's own role is the style's).
        MouseArea {
            id: pointer
            anchors.fill: parent
            z: 1
            cursorShape: Qt.PointingHandCursor
            Accessible.role: Accessible.SpinBox
            Accessible.name: tumbler.spokenName
            Accessible.description: tumbler.label(tumbler.currentIndex)
            Accessible.onIncreaseAction: tumbler.turnTo(tumbler.currentIndex + 1)
            Accessible.onDecreaseAction: tumbler.turnTo(tumbler.currentIndex - 1)
            readonly property real row: tumbler.height / tumbler.visibleItemCount
            property real pressY: 0
            property int pressIndex: 0
            property bool dragging: false
            // The way the drag turns: 1 to the later values, -1 to the earlier ones.
            property int dragStep: 1
            // Touchpads send small steps: a step for each notch's worth (120).
            property real wheelRest: 0
            onPressed: (mouse) => {
                pressY = mouse.y;
                pressIndex = tumbler.currentIndex;
                dragging = false;
            }
            onPositionChanged: (mouse) => {
                if (!dragging && Math.abs(mouse.y - pressY) < Qt.styleHints.startDragDistance)
                    return;
                dragging = true;
                const rows = Math.round((pressY - mouse.y) / row);
                dragStep = pressY >= mouse.y ? 1 : -1;
                const count = tumbler.count;
                tumbler.currentIndex = tumbler.wrap
                    ? ((pressIndex + rows) % count + count) % count
                    : Math.max(0, Math.min(count - 1, pressIndex + rows));
            }
            onReleased: (mouse) => {
                if (dragging) {
                    dragging = false;
                    tumbler.settle(dragStep);
                } else {
                    tumbler.turnTo(tumbler.currentIndex + Math.round((mouse.y - height / 2) / row));
                }
            }
            onCanceled: if (dragging) { dragging = false; tumbler.settle(dragStep); }
            onWheel: (wheel) => {
                wheelRest += wheel.angleDelta.y;
                const steps = Math.trunc(wheelRest / 120);
                if (steps !== 0) {
                    wheelRest -= steps * 120;
                    tumbler.turnTo(tumbler.currentIndex - steps);
                }
            }
        }
        onMovingChanged: if (!moving && !pointer.dragging) settle(1)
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
                // neighbouring day in zones more than 12 hours from UTC. The press is the
                // cell's alone: a handler that only watches it lets Qt Quick hand the same click
                // to the handlers of whatever lies under a sheet the picker is in.
                TapHandler {
                    gesturePolicy: TapHandler.ReleaseWithinBounds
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
            layoutDirection: picker.clock.periodFirst ? Qt.RightToLeft : Qt.LeftToRight
            Row {
                spacing: 4
                layoutDirection: Qt.LeftToRight
                ClockTumbler {
                    id: hours
                    objectName: "picker.hours"
                    spokenName: "Hour"
                    model: picker.twelveHour ? 12 : 24
                    label: (index) => picker.twelveHour ? String(index === 0 ? 12 : index)
                                     : picker.clock.paddedHour ? String(index).padStart(2, "0")
                                                               : String(index)
                    skipped: (index) => !picker.hourExists(picker.twelveHour
                                                           ? index + 12 * period.currentIndex : index)
                    onTurned: picker.chooseTime(picker.shownHour(), minutes.currentIndex)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: ":"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.body
                    color: Theme.textPrimary
                }
                ClockTumbler {
                    id: minutes
                    objectName: "picker.minutes"
                    spokenName: "Minute"
                    model: 60
                    label: (index) => String(index).padStart(2, "0")
                    onTurned: picker.chooseTime(picker.shownHour(), currentIndex)
                }
            }
            ClockTumbler {
                id: period
                objectName: "picker.period"
                spokenName: "AM or PM"
                visible: picker.twelveHour
                model: 2
                width: 56
                label: (index) => index === 0 ? picker.clock.am : picker.clock.pm
                onTurned: picker.chooseTime(picker.shownHour(), minutes.currentIndex)
            }
        }
    }
}
