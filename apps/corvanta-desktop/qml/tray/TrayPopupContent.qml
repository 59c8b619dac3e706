// The tray popup: header with quick add and "Open", the sync status line, a scrolling column
// of the focus timer, the assist deck's cards (while there are any), today's calendar, the
// unread conversations, the activities in flight and the command palette, and a footer with
// the settings and quitting. 360 wide; it grows with its content up to 560 high, beyond which
// the middle column scrolls. Every remote text is plain, on one line, elided.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Tray

Rectangle {
    id: root
    required property TrayPopup popup
    // The one-line sync status (empty: no line).
    property string syncText: ""
    readonly property int maxHeight: 560

    function fade(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    width: 360
    implicitHeight: Math.min(maxHeight, head.implicitHeight + foot.implicitHeight
                                        + column.implicitHeight + 26)
    height: implicitHeight
    color: Theme.secondaryBackground

    component RowText: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: Theme.fontFamily
    }
    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.border
    }
    component FlatButton: PressableButton {
        hasBackground: false
        padding: 0
        leftPadding: 0
        rightPadding: 0
        font.pixelSize: Theme.caption
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            id: head
            Layout.fillWidth: true
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 12
                spacing: 8
                SymbolIcon {
                    name: "square.grid.2x2"
                    color: Theme.accent
                    implicitWidth: Theme.subheadline
                    implicitHeight: Theme.subheadline
                }
                Text {
                    text: "Corvanta"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.footnote
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Item { Layout.fillWidth: true }
                FlatButton {
                    objectName: "tray.quickAdd"
                    text: "\u26A1 Quick Add"
                    onClicked: root.popup.openQuickAdd()
                    ToolTipArea { text: "Add a task or event from natural language" }
                }
                FlatButton {
                    objectName: "tray.open"
                    text: "Open"
                    onClicked: root.popup.openMain()
                }
            }
            RowText {
                objectName: "tray.sync"
                visible: root.syncText.length > 0
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.bottomMargin: 6
                text: root.syncText
                font.pixelSize: Theme.caption
                color: Theme.textSecondary
            }
            Divider {}
        }

        ScrollView {
            id: scroller
            objectName: "tray.scroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                id: column
                width: scroller.availableWidth
                spacing: 16

                Item { implicitHeight: 0 }

                // Focus timer.
                ColumnLayout {
                    objectName: "tray.timer"
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    spacing: 8
                    TraySectionHeader { symbol: "timer"; title: "Focus Timer"; openable: false }
                    PressableButton {
                        objectName: "tray.timer.start"
                        visible: !root.popup.hasSession
                        Layout.fillWidth: true
                        hasBackground: true
                        fill: root.fade(Theme.cardBackground, 0.4)
                        foreground: Theme.textPrimary
                        padding: 12
                        text: "\u25B6  Start a focus session"
                        font.weight: Font.Medium
                        onClicked: root.popup.startSession()
                    }
                    Rectangle {
                        objectName: "tray.timer.card"
                        visible: root.popup.hasSession
                        Layout.fillWidth: true
                        implicitHeight: sessionRow.implicitHeight + 24
                        radius: 8
                        color: root.fade(Theme.cardBackground, 0.4)
                        RowLayout {
                            id: sessionRow
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 12
                            ColumnLayout {
                                spacing: 2
                                Text {
                                    objectName: "tray.timer.elapsed"
                                    text: root.popup.elapsedText
                                    textFormat: Text.PlainText
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 24
                                    font.weight: Font.Light
                                    color: root.popup.sessionPaused ? "#FF9500" : "#34C759"
                                }
                                Text {
                                    objectName: "tray.timer.state"
                                    text: root.popup.sessionPaused ? "Paused" : "Running"
                                    textFormat: Text.PlainText
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.caption
                                    color: Theme.textTertiary
                                }
                            }
                            Item { Layout.fillWidth: true }
                            // A Row, not the layout: the buttons are made anew as the session
                            // pauses and resumes, and a Qt 6.4 layout asked for its size in
                            // between reads a freed one.
                            Row {
                                spacing: 12
                                Repeater {
                                    model: [
                                        { key: "toggle",
                                          symbol: root.popup.sessionPaused ? "play.fill" : "pause.circle",
                                          tip: root.popup.sessionPaused ? "Resume" : "Pause" },
                                        { key: "stop", symbol: "stop.circle.fill", tip: "Stop" }
                                    ]
                                    delegate: Rectangle {
                                        required property var modelData
                                        objectName: "tray.timer." + modelData.key
                                        Accessible.role: Accessible.Button
                                        Accessible.name: modelData.tip
                                        Accessible.focusable: true
                                        Accessible.onPressAction: {
                                            if (modelData.key === "stop")
                                                root.popup.stopSession()
                                            else if (root.popup.sessionPaused)
                                                root.popup.resumeSession()
                                            else
                                                root.popup.pauseSession()
                                        }
                                        implicitWidth: 28
                                        implicitHeight: 28
                                        radius: 14
                                        color: root.fade(Theme.cardBackground, 0.6)
                                        SymbolIcon {
                                            anchors.centerIn: parent
                                            name: parent.modelData.symbol
                                            color: Theme.textSecondary
                                            implicitWidth: Theme.caption
                                            implicitHeight: Theme.caption
                                        }
                                        ToolTipArea { text: parent.modelData.tip }
                                        TapHandler {
                                            onTapped: {
                                                if (parent.modelData.key === "stop")
                                                    root.popup.stopSession()
                                                else if (root.popup.sessionPaused)
                                                    root.popup.resumeSession()
                                                else
                                                    root.popup.pauseSession()
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                // The assist deck's cards, only while it holds some (a new block each time
                // cards arrive).
                Divider {
                    objectName: "tray.assist.divider"
                    visible: assistBlock.active
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                }
                Loader {
                    id: assistBlock
                    objectName: "tray.assist.block"
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    active: root.popup.assist !== null && root.popup.assist.count > 0
                    visible: active
                    sourceComponent: TrayPopupAssistSection { assist: root.popup.assist }
                }

                Divider { objectName: "tray.calendar.divider"; Layout.leftMargin: 12; Layout.rightMargin: 12 }

                // Today's calendar.
                ColumnLayout {
                    objectName: "tray.calendar"
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    spacing: 8
                    TraySectionHeader {
                        objectName: "tray.calendar.header"
                        symbol: "calendar"
                        title: "Today"
                        onOpen: root.popup.openCalendar()
                    }
                    TrayLoadingRow { visible: !root.popup.calendarLoaded; text: "Loading calendar\u2026" }
                    TrayNote {
                        objectName: "tray.calendar.empty"
                        visible: root.popup.calendarLoaded && root.popup.calendarRows.length === 0
                                 && root.popup.nextEvent.id === undefined
                        text: "No more events scheduled today."
                    }
                    Column {
                        id: calendarRowsColumn
                        Layout.fillWidth: true
                        spacing: 8
                        visible: calendarRowsRepeater.count > 0
                        Repeater {
                            id: calendarRowsRepeater
                            objectName: "tray.calendar.rows"
                            model: root.popup.calendarLoaded ? root.popup.calendarRows : []
                            delegate: EventRow { width: calendarRowsColumn.width }
                        }
                    }
                    TrayNote {
                        objectName: "tray.calendar.more"
                        visible: root.popup.calendarLoaded && root.popup.calendarMore > 0
                        tertiary: true
                        Layout.leftMargin: 4
                        text: "+ " + root.popup.calendarMore + " more today"
                    }
                    Divider {
                        visible: root.popup.calendarLoaded && root.popup.nextEvent.id !== undefined
                        Layout.topMargin: 4
                        Layout.bottomMargin: 4
                    }
                    Text {
                        visible: root.popup.calendarLoaded && root.popup.nextEvent.id !== undefined
                        text: "NEXT"
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption2
                        font.weight: Font.DemiBold
                        color: Theme.textTertiary
                    }
                    Loader {
                        objectName: "tray.calendar.next"
                        Layout.fillWidth: true
                        active: root.popup.calendarLoaded && root.popup.nextEvent.id !== undefined
                        visible: active
                        sourceComponent: EventRow { modelData: root.popup.nextEvent }
                    }
                }

                Divider { Layout.leftMargin: 12; Layout.rightMargin: 12 }

                // Unread conversations.
                ColumnLayout {
                    objectName: "tray.inbox"
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    spacing: 8
                    TraySectionHeader {
                        objectName: "tray.inbox.header"
                        symbol: "envelope"
                        title: "Unread"
                        onOpen: root.popup.openInbox()
                        Text {
                            objectName: "tray.inbox.count"
                            visible: root.popup.inboxLoaded && root.popup.unreadCount > 0
                            text: String(root.popup.unreadCount)
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.caption
                            color: Theme.textTertiary
                        }
                    }
                    TrayLoadingRow { visible: !root.popup.inboxLoaded; text: "Loading mail\u2026" }
                    TrayNote {
                        objectName: "tray.inbox.empty"
                        visible: root.popup.inboxLoaded && root.popup.inboxRows.length === 0
                        text: "Inbox zero \u2014 nothing unread."
                    }
                    Column {
                        id: inboxRowsColumn
                        Layout.fillWidth: true
                        spacing: 8
                        visible: inboxRowsRepeater.count > 0
                        Repeater {
                            id: inboxRowsRepeater
                            objectName: "tray.inbox.rows"
                            model: root.popup.inboxLoaded ? root.popup.inboxRows : []
                            delegate: Item {
                                id: threadRow
                                required property var modelData
                                objectName: "tray.inbox.row"
                                width: inboxRowsColumn.width
                                implicitHeight: Math.max(32, threadLabel.implicitHeight + 8)
                                Accessible.role: Accessible.Button
                                Accessible.name: modelData.accessibleName
                                RowLayout {
                                    id: threadLabel
                                    anchors.fill: parent
                                    anchors.topMargin: 4
                                    anchors.bottomMargin: 4
                                    spacing: 10
                                    Rectangle {
                                        Layout.alignment: Qt.AlignTop
                                        Layout.topMargin: 5
                                        Layout.leftMargin: 2
                                        Layout.rightMargin: 3
                                        implicitWidth: 7
                                        implicitHeight: 7
                                        radius: 3.5
                                        color: Theme.accent
                                    }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 2
                                        RowText {
                                            text: threadRow.modelData.senders
                                            font.pixelSize: Theme.footnote
                                            font.weight: Font.DemiBold
                                            color: Theme.textPrimary
                                        }
                                        RowLayout {
                                            spacing: 6
                                            RowText {
                                                text: threadRow.modelData.subject
                                                font.pixelSize: Theme.caption
                                                color: Theme.textSecondary
                                            }
                                            Text {
                                                text: Ui.relativeTime(threadRow.modelData.timestamp)
                                                textFormat: Text.PlainText
                                                font.family: Theme.fontFamily
                                                font.pixelSize: Theme.caption2
                                                color: Theme.textTertiary
                                            }
                                        }
                                    }
                                }
                                TapHandler { onTapped: root.popup.openThread(threadRow.modelData.id) }
                            }
                        }
                    }
                }

                Divider { Layout.leftMargin: 12; Layout.rightMargin: 12 }

                // Activities in flight.
                ColumnLayout {
                    objectName: "tray.activities"
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    spacing: 8
                    TraySectionHeader {
                        objectName: "tray.activities.header"
                        symbol: "bolt.fill"
                        title: "Active"
                        onOpen: root.popup.openActivities()
                    }
                    TrayLoadingRow { visible: !root.popup.activitiesLoaded; text: "Loading activities\u2026" }
                    TrayNote {
                        objectName: "tray.activities.empty"
                        visible: root.popup.activitiesLoaded && root.popup.activityRows.length === 0
                        text: "Nothing in-flight right now."
                    }
                    Column {
                        id: activityRowsColumn
                        Layout.fillWidth: true
                        spacing: 8
                        visible: activityRowsRepeater.count > 0
                        Repeater {
                            id: activityRowsRepeater
                            objectName: "tray.activities.rows"
                            model: root.popup.activitiesLoaded ? root.popup.activityRows : []
                            delegate: Item {
                                id: activityRow
                                required property var modelData
                                objectName: "tray.activities.row"
                                Accessible.role: Accessible.Button
                                Accessible.name: modelData.title
                                Accessible.description: modelData.subtitle
                                Accessible.focusable: true
                                Accessible.onPressAction: root.popup.openActivity(activityRow.modelData.id)
                                width: activityRowsColumn.width
                                implicitHeight: activityLabel.implicitHeight + 8
                                RowLayout {
                                    id: activityLabel
                                    anchors.fill: parent
                                    anchors.topMargin: 4
                                    anchors.bottomMargin: 4
                                    spacing: 10
                                    SymbolIcon {
                                        Layout.preferredWidth: 16
                                        implicitHeight: Theme.caption
                                        name: activityRow.modelData.symbol
                                        color: ({ "blue": "#007AFF", "green": "#34C759", "red": "#FF3B30",
                                                  "orange": "#FF9500" })[activityRow.modelData.tone]
                                               || Theme.textSecondary
                                    }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 2
                                        RowText {
                                            text: activityRow.modelData.title
                                            font.pixelSize: Theme.footnote
                                            font.weight: Font.Medium
                                            color: Theme.textPrimary
                                        }
                                        RowText {
                                            text: activityRow.modelData.subtitle
                                            font.pixelSize: Theme.caption
                                            color: Theme.textSecondary
                                        }
                                    }
                                }
                                TapHandler { onTapped: root.popup.openActivity(activityRow.modelData.id) }
                            }
                        }
                    }
                    TrayNote {
                        objectName: "tray.activities.more"
                        visible: root.popup.activitiesLoaded && root.popup.activitiesMore > 0
                        tertiary: true
                        Layout.leftMargin: 4
                        text: "+ " + root.popup.activitiesMore + " more active"
                    }
                }

                Divider { Layout.leftMargin: 12; Layout.rightMargin: 12 }

                // Command palette.
                ColumnLayout {
                    objectName: "tray.palette"
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    Layout.bottomMargin: 12
                    spacing: 8
                    TraySectionHeader { symbol: "command"; title: "Quick Actions"; openable: false }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: searchRow.implicitHeight + 12
                        radius: 6
                        color: root.fade(Theme.cardBackground, 0.5)
                        RowLayout {
                            id: searchRow
                            anchors.fill: parent
                            anchors.leftMargin: 8
                            anchors.rightMargin: 8
                            spacing: 6
                            SymbolIcon {
                                name: "magnifyingglass"
                                color: Theme.textTertiary
                                implicitWidth: Theme.caption
                                implicitHeight: Theme.caption
                            }
                            TextField {
                                objectName: "tray.palette.search"
                                Accessible.name: "Search commands"
                                Layout.fillWidth: true
                                placeholderText: "Search commands"
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.caption
                                color: Theme.textPrimary
                                placeholderTextColor: Theme.textTertiary
                                background: null
                                padding: 0
                                text: root.popup.searchText
                                onTextEdited: root.popup.searchText = text
                                onAccepted: root.popup.submitSearch()
                            }
                        }
                    }
                    Column {
                        id: commandRowsColumn
                        Layout.fillWidth: true
                        spacing: 8
                        visible: commandRowsRepeater.count > 0
                        Repeater {
                            id: commandRowsRepeater
                            objectName: "tray.palette.rows"
                            model: root.popup.commandRows
                            delegate: Item {
                                id: commandRow
                                required property var modelData
                                objectName: "tray.palette.row"
                                Accessible.role: Accessible.Button
                                Accessible.name: modelData.title
                                Accessible.focusable: true
                                Accessible.onPressAction: root.popup.runCommand(commandRow.modelData.id)
                                width: commandRowsColumn.width
                                implicitHeight: commandLabel.implicitHeight + 8
                                RowLayout {
                                    id: commandLabel
                                    anchors.fill: parent
                                    anchors.topMargin: 4
                                    anchors.bottomMargin: 4
                                    spacing: 10
                                    SymbolIcon {
                                        Layout.preferredWidth: 16
                                        implicitHeight: Theme.caption
                                        name: commandRow.modelData.icon
                                        color: Theme.textSecondary
                                    }
                                    RowText {
                                        text: commandRow.modelData.title
                                        font.pixelSize: Theme.footnote
                                        font.weight: Font.Medium
                                        color: Theme.textPrimary
                                    }
                                    Rectangle {
                                        visible: commandRow.modelData.shortcut.length > 0
                                        implicitWidth: keys.implicitWidth + 12
                                        implicitHeight: keys.implicitHeight + 4
                                        radius: 4
                                        color: root.fade(Theme.cardBackground, 0.5)
                                        Text {
                                            id: keys
                                            anchors.centerIn: parent
                                            text: commandRow.modelData.shortcut
                                            textFormat: Text.PlainText
                                            font.family: "monospace"
                                            font.pixelSize: 10
                                            font.weight: Font.Medium
                                            color: Theme.textTertiary
                                        }
                                    }
                                }
                                TapHandler { onTapped: root.popup.runCommand(commandRow.modelData.id) }
                            }
                        }
                    }
                    TrayNote {
                        objectName: "tray.palette.none"
                        visible: root.popup.noMatchText.length > 0
                        tertiary: true
                        text: root.popup.noMatchText
                    }
                }
            }
        }

        ColumnLayout {
            id: foot
            Layout.fillWidth: true
            spacing: 0
            Divider {}
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                FlatButton {
                    objectName: "tray.settings"
                    text: "Settings"
                    foreground: Theme.textSecondary
                    onClicked: root.popup.openSettings()
                }
                Item { Layout.fillWidth: true }
                FlatButton {
                    objectName: "tray.quit"
                    text: "Quit Corvanta"
                    foreground: Theme.textSecondary
                    onClicked: root.popup.quitApplication()
                }
            }
        }
    }

    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: root.popup.quitApplication()
    }

    component EventRow: Item {
        id: eventRow
        required property var modelData
        objectName: "tray.calendar.row"
        Layout.fillWidth: true
        implicitHeight: Math.max(32, eventLabel.implicitHeight + 8)
        Accessible.role: Accessible.Button
        Accessible.name: modelData.accessibleName
        RowLayout {
            id: eventLabel
            anchors.fill: parent
            anchors.topMargin: 4
            anchors.bottomMargin: 4
            spacing: 10
            Rectangle {
                Layout.fillHeight: true
                implicitWidth: 3
                radius: 1.5
                color: eventRow.modelData.color
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                RowText {
                    text: eventRow.modelData.title
                    font.pixelSize: Theme.footnote
                    font.weight: Font.Medium
                    color: Theme.textPrimary
                }
                RowLayout {
                    spacing: 6
                    Text {
                        text: eventRow.modelData.time
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption
                        color: Theme.textSecondary
                    }
                    Text {
                        visible: eventRow.modelData.location.length > 0
                        text: "\u00B7"
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.caption
                        color: Theme.textTertiary
                    }
                    RowText {
                        visible: eventRow.modelData.location.length > 0
                        text: eventRow.modelData.location
                        font.pixelSize: Theme.caption
                        color: Theme.textTertiary
                    }
                }
            }
        }
        TapHandler { onTapped: root.popup.openEvent(eventRow.modelData.id) }
    }
}
