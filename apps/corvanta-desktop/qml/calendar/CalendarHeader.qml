// The calendar screen's header bar: Previous, Today and Next; the title (agenda, day) or the
// pickers (week: week-numbering year and week; month: month and year); New Event; the mode
// buttons. It keeps no state: everything is read from and written to the screen's controller.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Calendar

Rectangle {
    id: header
    objectName: "calendar.header"
    required property CalendarScreenController screen
    readonly property var modeNames: ["Agenda", "Day", "Week", "Month"]
    readonly property var modeSymbols: ["list.bullet", "calendar.day.timeline.left", "calendar",
                                        "calendar.circle"]
    color: Theme.screenBackground
    implicitHeight: row.implicitHeight + 20

    component NavButton: Item {
        id: nav
        property string symbol
        property string tip
        signal clicked
        implicitWidth: 28
        implicitHeight: 28
        SymbolIcon {
            anchors.centerIn: parent
            width: Theme.subheadline
            height: Theme.subheadline
            name: nav.symbol
            color: Theme.textPrimary
        }
        Accessible.role: Accessible.Button
        Accessible.name: nav.tip
        Accessible.onPressAction: nav.clicked()
        ToolTipArea { text: nav.tip }
        TapHandler { onTapped: nav.clicked() }
    }

    // Navigation, title or pickers and New Event, then the modes: below them, at the right,
    // when the screen is too narrow for one line.
    GridLayout {
        id: row
        readonly property bool stacked: width < main.implicitWidth + modesBox.implicitWidth
                                                + columnSpacing
        anchors.fill: parent
        anchors.margins: 10
        columns: stacked ? 1 : 2
        columnSpacing: 16
        rowSpacing: 8

        RowLayout {
            id: main
            Layout.fillWidth: true
            spacing: 16

            RowLayout {
                spacing: 8
                NavButton {
                    objectName: "calendar.header.previous"
                    symbol: "chevron.left"
                    tip: qsTr("Previous")
                    onClicked: header.screen.step(-1)
                }
                Rectangle {
                    objectName: "calendar.header.today"
                    implicitWidth: todayLabel.implicitWidth + 24
                    implicitHeight: todayLabel.implicitHeight + 12
                    radius: 6
                    color: header.screen.showingToday
                           ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.10) : "transparent"
                    border.width: 1
                    border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.30)
                    Text {
                        id: todayLabel
                        anchors.centerIn: parent
                        text: qsTr("Today")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnote
                        font.weight: Font.Medium
                        color: Theme.textPrimary
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: todayLabel.text
                    Accessible.description: qsTr("Go to today")
                    Accessible.onPressAction: header.screen.goToToday()
                    ToolTipArea { text: qsTr("Go to today") }
                    TapHandler { onTapped: header.screen.goToToday() }
                }
                NavButton {
                    objectName: "calendar.header.next"
                    symbol: "chevron.right"
                    tip: qsTr("Next")
                    onClicked: header.screen.step(1)
                }
            }

            // Agenda and day: the title over "Upcoming Agenda" or the weekday.
            ColumnLayout {
                objectName: "calendar.header.title"
                visible: header.screen.viewMode <= 1
                spacing: 2
                Text {
                    objectName: "calendar.header.titleText"
                    text: header.screen.titleText
                    textFormat: Text.PlainText
                    // The period shown, read first: "December 2026", then what it lists.
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    font.pixelSize: Theme.title2
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Text {
                    text: header.screen.subtitleText
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    font.pixelSize: Theme.subheadline
                    color: Theme.textSecondary
                }
            }
            // Week: the week-numbering year, then the week.
            RowLayout {
                objectName: "calendar.header.weekPickers"
                visible: header.screen.viewMode === 2
                spacing: 8
                AppDropdown {
                    objectName: "calendar.header.weekYear"
                    Layout.preferredWidth: 90
                    style: "toolbar"
                    placeholder: "\u2014"
                    options: header.screen.yearOptions
                    selection: header.screen.weekYearSelection
                    onActivated: (value) => header.screen.pickWeekYear(value)
                }
                AppDropdown {
                    objectName: "calendar.header.week"
                    Layout.preferredWidth: 200
                    style: "toolbar"
                    placeholder: "\u2014"
                    options: header.screen.weekOptions
                    selection: header.screen.weekSelection
                    onActivated: (value) => header.screen.pickWeek(value)
                }
            }
            // Month: the month, then the year.
            RowLayout {
                objectName: "calendar.header.monthPickers"
                visible: header.screen.viewMode === 3
                spacing: 8
                AppDropdown {
                    objectName: "calendar.header.month"
                    Layout.preferredWidth: 130
                    style: "toolbar"
                    placeholder: "\u2014"
                    options: header.screen.monthOptions
                    selection: header.screen.monthSelection
                    onActivated: (value) => header.screen.pickMonth(value)
                }
                AppDropdown {
                    objectName: "calendar.header.year"
                    Layout.preferredWidth: 90
                    style: "toolbar"
                    placeholder: "\u2014"
                    options: header.screen.yearOptions
                    selection: header.screen.yearSelection
                    onActivated: (value) => header.screen.pickYear(value)
                }
            }

            Item { Layout.fillWidth: true }

            Item {
                objectName: "calendar.header.newEvent"
                enabled: header.screen.canCreateEvent
                opacity: enabled ? 1 : 0.4
                implicitWidth: newLabel.implicitWidth + 8
                implicitHeight: newLabel.implicitHeight + 8
                RowLayout {
                    id: newLabel
                    anchors.centerIn: parent
                    spacing: 4
                    SymbolIcon {
                        Layout.preferredWidth: Theme.footnote
                        Layout.preferredHeight: Theme.footnote
                        name: "plus"
                        color: Theme.textPrimary
                    }
                    Text {
                        text: qsTr("New Event")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnote
                        font.weight: Font.Medium
                        color: Theme.textPrimary
                    }
                }
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("New Event")
                Accessible.description: qsTr("Create a new event")
                Accessible.onPressAction: {
                    if (enabled)
                        header.screen.showNewEvent = true
                }
                ToolTipArea { text: qsTr("Create a new event") }
                TapHandler { onTapped: header.screen.showNewEvent = true }
            }
        }

        // The four modes; only the current one is filled with the accent.
        Rectangle {
            id: modesBox
            objectName: "calendar.header.modes"
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            radius: 10
            color: Qt.rgba(0.5, 0.5, 0.55, 0.12)
            implicitWidth: modes.implicitWidth + 8
            implicitHeight: modes.implicitHeight + 8
            RowLayout {
                id: modes
                anchors.centerIn: parent
                spacing: 4
                Repeater {
                    model: header.modeNames
                    delegate: Rectangle {
                        id: modeButton
                        required property int index
                        required property string modelData
                        readonly property bool current: header.screen.viewMode === index
                        objectName: "calendar.header.mode." + modelData
                        radius: 8
                        color: current ? Theme.accent : "transparent"
                        // A mode chosen here eases over 0.2 s; a day picked in a grid does not.
                        Behavior on color {
                            enabled: header.screen.modeChangeAnimated
                            ColorAnimation { duration: Theme.standardMs; easing.type: Easing.InOutQuad }
                        }
                        implicitWidth: modeLabel.implicitWidth + 28
                        implicitHeight: modeLabel.implicitHeight + 16
                        RowLayout {
                            id: modeLabel
                            anchors.centerIn: parent
                            spacing: 6
                            SymbolIcon {
                                Layout.preferredWidth: Theme.footnote
                                Layout.preferredHeight: Theme.footnote
                                name: header.modeSymbols[modeButton.index]
                                color: modeButton.current ? "white" : Theme.textPrimary
                            }
                            Text {
                                text: modeButton.modelData
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.footnote
                                font.weight: Font.Medium
                                color: modeButton.current ? "white" : Theme.textPrimary
                            }
                        }
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modeButton.modelData
                        Accessible.selectable: true
                        Accessible.selected: modeButton.current
                        Accessible.onPressAction: header.screen.chooseMode(modeButton.index)
                        ToolTipArea { text: modeButton.modelData }
                        TapHandler { onTapped: header.screen.chooseMode(modeButton.index) }
                    }
                }
            }
        }
    }
}
