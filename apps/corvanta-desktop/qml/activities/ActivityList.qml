// The activity list screen ("To-Dos"): the header (tabs, counts, search, New Group, New
// activity), the filter bar (chips, the grouping control's place, more filters, the selection
// group), then the displayed list or the empty state. Delete/Backspace and Escape reach the
// selection only from the list itself, never from the search field. User text is plain text.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Activities

Rectangle {
    id: screen
    objectName: "activities.screen"
    required property ActivityListController controller
    // The grouping switch and the board or sections: by default the controller's
    // `presentation` (board, sections, New Group sheet) when it has one; the flat displayed
    // list shows in place of a view not given.
    readonly property ActivityListPresentation presentation: controller.presentation
    property Component groupingControl: presentation ? presentationToggle : null
    property Component boardComponent: presentation ? presentationBoard : null
    property Component sectionsComponent: presentation ? presentationSections : null
    color: Theme.screenBackground

    function rgba(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The header band.
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: header.implicitHeight + 24
            color: screen.rgba(Theme.systemSecondary, 0.05)
            ColumnLayout {
                id: header
                anchors.fill: parent
                anchors.margins: 12
                spacing: 12

                // The tabs and counts, then search, New Group and New; on two lines when the
                // screen is too narrow for one.
                GridLayout {
                    id: titleBar
                    readonly property bool stacked: header.width < titleStart.implicitWidth
                                                    + titleEnd.implicitWidth + columnSpacing
                    Layout.fillWidth: true
                    columns: stacked ? 1 : 2
                    columnSpacing: 16
                    rowSpacing: 10
                    RowLayout {
                        id: titleStart
                        spacing: 16
                        Repeater {
                            model: [
                                { key: "inbox", symbol: "tray.fill", title: "Inbox", current: false },
                                { key: "todos", symbol: "list.bullet.circle.fill", title: "To-Dos", current: true }
                            ]
                            Column {
                                id: sectionTab
                                required property var modelData
                                objectName: "activities.tab." + modelData.key
                                spacing: 4
                                Accessible.role: Accessible.PageTab
                                Accessible.name: modelData.title
                                Accessible.focusable: true
                                Accessible.selectable: true
                                Accessible.selected: modelData.current
                                Accessible.onPressAction: modelData.current ? screen.controller.showActivityList()
                                                                            : screen.controller.showInbox()
                                readonly property color tint: modelData.current ? Theme.accent : Theme.labelSecondary
                                Row {
                                    spacing: 6
                                    SymbolIcon {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: sectionTab.modelData.symbol
                                        color: sectionTab.tint
                                        width: Theme.title2
                                        height: Theme.title2
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: sectionTab.modelData.title
                                        textFormat: Text.PlainText
                                        color: sectionTab.tint
                                        font.family: Theme.fontFamily
                                        font.pixelSize: Theme.title
                                        font.weight: Font.DemiBold
                                    }
                                }
                                Rectangle {
                                    width: parent.width
                                    height: 3
                                    radius: 1.5
                                    color: sectionTab.modelData.current ? Theme.accent : "transparent"
                                }
                                TapHandler {
                                    onTapped: sectionTab.modelData.current ? screen.controller.showActivityList()
                                                                : screen.controller.showInbox()
                                }
                            }
                        }
                        Row {
                            objectName: "activities.counts"
                            Layout.leftMargin: 8
                            spacing: 6
                            Repeater {
                                model: [
                                    { t: "" + screen.controller.totalCount, c: Theme.textSecondary, b: true },
                                    { t: "total", c: Theme.labelSecondary, b: false },
                                    { t: "\u2022", c: Theme.labelTertiary, b: false },
                                    { t: "" + screen.controller.taskCount, c: Theme.accent, b: true },
                                    { t: "tasks", c: Theme.accent, b: false },
                                    { t: "\u2022", c: Theme.labelTertiary, b: false },
                                    { t: "" + screen.controller.reminderCount, c: Theme.accent, b: true },
                                    { t: "reminders", c: Theme.accent, b: false }
                                ]
                                Text {
                                    required property var modelData
                                    required property int index
                                    objectName: "activities.count." + index
                                    text: modelData.t
                                    textFormat: Text.PlainText
                                    color: modelData.c
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.callout
                                    font.weight: modelData.b ? Font.DemiBold : Font.Normal
                                }
                            }
                        }
                    }
                    RowLayout {
                        id: titleEnd
                        Layout.fillWidth: true
                        spacing: 16
                        Item { visible: !titleBar.stacked; Layout.fillWidth: true }
                        // The search field: the line's free width when on a line of its own.
                        Rectangle {
                            Layout.fillWidth: titleBar.stacked
                            Layout.preferredWidth: 250
                            Layout.preferredHeight: searchRow.implicitHeight + 16
                            radius: 6
                            color: screen.rgba(Theme.systemSecondary, 0.1)
                            RowLayout {
                                id: searchRow
                                anchors.fill: parent
                                anchors.margins: 8
                                spacing: 6
                                SymbolIcon {
                                    name: "magnifyingglass"
                                    color: Theme.labelTertiary
                                    Layout.preferredWidth: 14
                                    Layout.preferredHeight: 14
                                }
                                TextField {
                                    id: search
                                    objectName: "activities.search"
                                    Layout.fillWidth: true
                                    placeholderText: "Search activities..."
                                    Accessible.name: "Search activities"
                                    placeholderTextColor: Theme.labelTertiary
                                    color: Theme.textPrimary
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.footnote
                                    background: null
                                    padding: 0
                                    text: screen.controller.searchText
                                    onTextEdited: screen.controller.searchText = text
                                }
                                SymbolIcon {
                                    objectName: "activities.search.clear"
                                    Accessible.role: Accessible.Button
                                    Accessible.name: "Clear search"
                                    Accessible.focusable: true
                                    Accessible.onPressAction: screen.controller.clearSearch()
                                    visible: screen.controller.searchText.length > 0
                                    name: "xmark.circle.fill"
                                    color: Theme.labelTertiary
                                    Layout.preferredWidth: 14
                                    Layout.preferredHeight: 14
                                    TapHandler { onTapped: screen.controller.clearSearch() }
                                    ToolTipArea { text: "Clear search" }
                                }
                            }
                        }
                        PressableButton {
                            objectName: "activities.newGroup"
                            text: "New Group"
                            hasBackground: true
                            fill: screen.rgba(Theme.accent, 0.12)
                            foreground: Theme.accent
                            cornerRadius: 6
                            font.pixelSize: Theme.callout
                            font.weight: Font.Medium
                            onClicked: screen.controller.requestNewGroup()
                            ToolTipArea { text: "New Group" }
                        }
                        PressableButton {
                            objectName: "activities.new"
                            hasBackground: true
                            cornerRadius: 6
                            padding: 8
                            leftPadding: 8
                            rightPadding: 8
                            contentItem: SymbolIcon {
                                name: "square.and.pencil"
                                color: "white"
                                implicitWidth: Theme.callout
                                implicitHeight: Theme.callout
                            }
                            Accessible.name: "New activity"
                            onClicked: screen.controller.newActivity()
                            ToolTipArea { text: "New activity (Shift+Ctrl+N)" }
                        }
                    }
                }

                // The filter bar: the chips; the grouping and more filters; the selection
                // group. Each part goes below the one before when the line has no room for it.
                GridLayout {
                    id: filterBar
                    objectName: "activities.filterBar"
                    readonly property real chipsWidth: filterChips.implicitWidth
                    readonly property real middleWidth: filterMiddle.implicitWidth
                    Layout.fillWidth: true
                    columns: chipsWidth + middleWidth + filterEnd.implicitWidth + 2 * columnSpacing
                             <= header.width ? 3
                             : chipsWidth + middleWidth + columnSpacing <= header.width ? 2 : 1
                    columnSpacing: 8
                    rowSpacing: 8
                    RowLayout {
                        id: filterChips
                        spacing: 8
                        ActivityListFilterChip {
                            objectName: "activities.chip.tasks"
                            title: "Tasks"
                            icon: "checkmark.circle"
                            isActive: screen.controller.showTasks
                            onToggled: screen.controller.toggleTasks()
                        }
                        ActivityListFilterChip {
                            objectName: "activities.chip.reminders"
                            title: "Reminders"
                            icon: "bell"
                            isActive: screen.controller.showReminders
                            onToggled: screen.controller.toggleReminders()
                        }
                        ActivityListFilterChip {
                            objectName: "activities.chip.completed"
                            title: screen.controller.completedChipTitle
                            icon: "checkmark.circle.fill"
                            isActive: screen.controller.showCompleted
                            onToggled: screen.controller.toggleCompleted()
                        }
                    }
                    RowLayout {
                        id: filterMiddle
                        Layout.fillWidth: true
                        spacing: 8
                        Loader {
                            active: screen.groupingControl !== null
                            // The control carries its own help ("Kanban is the recommended …").
                            sourceComponent: screen.groupingControl
                        }
                        Item { Layout.minimumWidth: 8; Layout.fillWidth: true }
                        Rectangle {
                            id: moreFilters
                            objectName: "activities.moreFilters"
                            Accessible.role: Accessible.ButtonMenu
                            Accessible.name: screen.controller.moreFiltersLabel
                            Accessible.focusable: true
                            Accessible.onPressAction: moreMenu.popup(moreFilters, 0, moreFilters.height)
                            implicitWidth: moreRow.implicitWidth + 24
                            implicitHeight: moreRow.implicitHeight + 12
                            radius: 6
                            color: screen.rgba(Theme.systemSecondary, 0.1)
                            Row {
                                id: moreRow
                                anchors.centerIn: parent
                                spacing: 4
                                SymbolIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "ellipsis.circle"
                                    color: Theme.labelSecondary
                                    width: 14
                                    height: 14
                                }
                                Text {
                                    objectName: "activities.moreFilters.label"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: screen.controller.moreFiltersLabel
                                    textFormat: Text.PlainText
                                    color: Theme.labelSecondary
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.footnote
                                }
                                SymbolIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "chevron.down"
                                    color: Theme.labelSecondary
                                    width: Theme.caption2
                                    height: Theme.caption2
                                }
                            }
                            TapHandler { onTapped: moreMenu.popup(moreFilters, 0, moreFilters.height) }
                            Menu {
                                id: moreMenu
                                MenuItem {
                                    objectName: "activities.moreFilters.snoozed"
                                    text: "Snoozed"
                                    onTriggered: screen.controller.chooseSnoozedFilter()
                                }
                                MenuSeparator { visible: screen.controller.showsClearFilters; height: visible ? implicitHeight : 0 }
                                MenuItem {
                                    visible: screen.controller.showsClearFilters
                                    height: visible ? implicitHeight : 0
                                    text: "Clear More Filters"
                                    onTriggered: screen.controller.clearMoreFilters()
                                }
                            }
                        }
                        SymbolIcon {
                            objectName: "activities.clearFilters"
                            Accessible.role: Accessible.Button
                            Accessible.name: "Clear more filters"
                            Accessible.focusable: true
                            Accessible.onPressAction: screen.controller.clearMoreFilters()
                            visible: screen.controller.showsClearFilters
                            name: "xmark.circle.fill"
                            color: Theme.labelTertiary
                            Layout.preferredWidth: 16
                            Layout.preferredHeight: 16
                            TapHandler { onTapped: screen.controller.clearMoreFilters() }
                            ToolTipArea { text: "Clear more filters" }
                        }
                    }
                    // On a line of its own only while there is a selection.
                    RowLayout {
                        id: filterEnd
                        visible: filterBar.columns === 3 || screen.controller.hasSelection
                        Layout.fillWidth: true
                        Layout.columnSpan: filterBar.columns === 2 ? 2 : 1
                        spacing: 8
                        Item { Layout.fillWidth: true }

                        // The selection group.
                        Row {
                            objectName: "activities.selectionGroup"
                            visible: screen.controller.hasSelection
                            spacing: 8
                            Text {
                                objectName: "activities.selectedCount"
                                anchors.verticalCenter: parent.verticalCenter
                                text: screen.controller.selectedCountText
                                textFormat: Text.PlainText
                                color: Theme.labelSecondary
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.caption
                                font.weight: Font.Medium
                            }
                            PressableButton {
                                objectName: "activities.bulk.complete"
                                text: "Mark Complete"
                                cornerRadius: 6
                                onClicked: screen.controller.completeSelected()
                                ToolTipArea { text: "Mark Complete (Shift+Ctrl+D)" }
                            }
                            PressableButton {
                                objectName: "activities.bulk.unsnooze"
                                visible: screen.controller.offersUnsnooze
                                text: "Unsnooze"
                                cornerRadius: 6
                                fill: screen.rgba(Theme.accent, 0.12)
                                foreground: Theme.accent
                                onClicked: screen.controller.unsnoozeSelected()
                            }
                            PressableButton {
                                id: snoozeButton
                                objectName: "activities.bulk.snooze"
                                visible: !screen.controller.offersUnsnooze
                                text: "Snooze"
                                cornerRadius: 6
                                fill: screen.rgba(Theme.accent, 0.12)
                                foreground: Theme.accent
                                onClicked: snoozeMenu.popup(snoozeButton, 0, snoozeButton.height)
                                ToolTipArea { text: "Snooze (Ctrl+Alt+Z)" }
                                Menu {
                                    id: snoozeMenu
                                    Repeater {
                                        model: ["Later Today", "Tomorrow", "This Weekend", "Next Week"]
                                        MenuItem {
                                            required property string modelData
                                            required property int index
                                            text: modelData
                                            onTriggered: screen.controller.snoozeSelectedPreset(index)
                                        }
                                    }
                                    MenuItem {
                                        objectName: "activities.bulk.snooze.custom"
                                        text: "Pick Date…"
                                        onTriggered: snoozeDateSheet.shown = true
                                    }
                                }
                            }
                            PressableButton {
                                objectName: "activities.bulk.delete"
                                text: "Delete"
                                cornerRadius: 6
                                fill: screen.rgba(Theme.accent, 0.12)
                                foreground: Theme.accent
                                onClicked: screen.controller.deleteSelected()
                                ToolTipArea { text: "Delete (Backspace)" }
                            }
                            PressableButton {
                                objectName: "activities.bulk.clear"
                                text: "Clear"
                                cornerRadius: 6
                                fill: screen.rgba(Theme.accent, 0.12)
                                foreground: Theme.accent
                                onClicked: screen.controller.clearSelection()
                                ToolTipArea { text: "Clear selection (Esc)" }
                            }
                        }
                    }
                }
            }
        }

        // The sync error banner, while there is a latest error.
        ErrorBanner {
            objectName: "activities.syncError"
            Layout.fillWidth: true
            visible: screen.controller.syncErrorText.length > 0
            message: screen.controller.syncErrorText
            dismissAction: function() { screen.controller.dismissSyncError() }
            retryAction: screen.controller.offersSyncRetry ? function() { screen.controller.retrySync() } : null
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.border
        }

        // The content.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            // The board (kanban) or the sections (group, status) when their views are given;
            // each gets the controller as `controller`.
            readonly property Component grouped: screen.controller.groupingMode === 0
                                                 ? screen.boardComponent : screen.sectionsComponent
            Loader {
                id: groupedView
                objectName: "activities.grouped"
                anchors.fill: parent
                active: parent.grouped !== null && !screen.controller.isEmpty
                sourceComponent: parent.grouped
                onLoaded: if (item.hasOwnProperty("controller")) item.controller = screen.controller
                // Delete/Backspace and Escape from the board or the sections, as from the list.
                Keys.onPressed: event => {
                    if (screen.controller.handleListKey(event.key))
                        event.accepted = true;
                }
                Connections {
                    target: screen.controller
                    enabled: groupedView.active
                    function onRowTapped() { groupedView.forceActiveFocus() }
                }
            }
            ListView {
                id: list
                objectName: "activities.list"
                anchors.fill: parent
                anchors.margins: 12
                visible: !screen.controller.isEmpty && !groupedView.active
                focus: true
                clip: true
                spacing: 6
                model: screen.controller.rows
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: ActivityListRow {
                    section: screen.controller
                    zoneKind: 3
                    width: ListView.view.width
                }
                // A click on a row gives the list the keys.
                Connections {
                    target: screen.controller
                    function onRowTapped() { list.forceActiveFocus() }
                }
                Keys.onPressed: event => {
                    if (screen.controller.handleListKey(event.key))
                        event.accepted = true;
                }
            }
            EmptyStatePlaceholder {
                objectName: "activities.empty"
                anchors.fill: parent
                visible: screen.controller.isEmpty
                systemImage: "list.bullet.circle"
                title: screen.controller.searchEmptyState ? "No to-dos or reminders" : "Nothing in your queue"
                message: screen.controller.searchEmptyState ? "No to-dos or reminders match your search."
                                                            : "Start one now, or drag a message in from the Inbox."
                actionTitle: screen.controller.searchEmptyState ? "" : "New activity"
                action: screen.controller.searchEmptyState ? null : function() { screen.controller.newActivity() }
            }
        }
    }

    Component {
        id: presentationToggle
        ActivityGroupingToggle {
            selection: screen.presentation.grouping
            onChosen: mode => screen.presentation.grouping = mode
        }
    }
    Component {
        id: presentationBoard
        ActivityBoard { board: screen.presentation.board }
    }
    Component {
        id: presentationSections
        ActivitySectionedList { sections: screen.presentation.sections }
    }
    // The New Group sheet over the screen, opened by the header's New Group.
    Loader {
        objectName: "activities.newGroupHost"
        anchors.fill: parent
        active: screen.presentation !== null && screen.presentation !== undefined
        sourceComponent: Item {
            NewGroupSheet { sheet: screen.presentation.newGroupSheet }
        }
    }

    // Deleting several activities waits for this confirmation.
    Dialog {
        objectName: "activities.deleteConfirmation"
        anchors.centerIn: parent
        modal: true
        width: 420
        visible: screen.controller.pendingDeleteCount > 0
        title: "Delete Activities"
        closePolicy: Popup.CloseOnEscape
        onRejected: screen.controller.cancelDelete()
        contentItem: Text {
            text: screen.controller.deleteConfirmationText
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.body
            wrapMode: Text.WordWrap
        }
        footer: DialogButtonBox {
            Button {
                Accessible.onPressAction: if (enabled) clicked()
                objectName: "activities.deleteConfirmation.cancel"
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                Accessible.onPressAction: if (enabled) clicked()
                objectName: "activities.deleteConfirmation.delete"
                text: "Delete"
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: screen.controller.confirmDelete()
            }
        }
    }
    // The custom snooze date of the selection.
    SnoozeDateSheet {
        id: snoozeDateSheet
        namePrefix: "activities.snoozeDateSheet"
        onPicked: value => {
            shown = false
            screen.controller.snoozeSelectedUntil(value)
        }
        onCancelled: shown = false
    }
}
