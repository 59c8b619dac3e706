// The main window's left column: the clock beside the activity timer, the Messages block with
// Inbox and Outbox, today's calendar, the to-dos and reminders with the activity groups, the
// update notice and the sync status. Everything else it shows comes from the `sidebar`
// controller.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Workspace
import Corvanta.Activities

Rectangle {
    id: root
    objectName: "sidebar"
    required property SidebarController sidebar
    property UpdateBanner banner: null
    // The saved-view store of the pinned views below the Outbox; none shows no views.
    property SavedViewStore savedViews: null
    // The clock row's activity timer and the application's minute clock; without a timer the row
    // shows the clock alone.
    property ActivityTimerController timer: null
    property AppTimePulse timePulse: null
    // The sync status row's model; none shows no row.
    property SyncStatusView syncStatus: null
    color: Theme.secondaryBackground
    clip: true

    Column {
        anchors.fill: parent
        SidebarClockRow {
            id: clockRow
            width: parent.width
            now: root.timePulse !== null ? root.timePulse.now : new Date()
            timer: root.timer
        }
        Rectangle { width: parent.width; height: 1; color: Theme.border }
        ScrollView {
            id: scroll
            width: parent.width
            height: parent.height - clockRow.height - 1 - updates.height - 1 - sync.height
            ScrollBar.vertical.policy: ScrollBar.AlwaysOff
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            contentWidth: availableWidth
            Column {
                x: 8
                y: 8
                width: scroll.availableWidth - 16
                SidebarHeader {
                    objectName: "sidebar.messages"
                    title: "Messages"
                    icon: "envelope"
                    onAction: root.sidebar.openMessagesHome()
                }
                MessagesSubRow {
                    objectName: "sidebar.inbox"
                    title: "Inbox"
                    icon: "tray.fill"
                    badge: root.sidebar.inboxBadge
                    onAction: root.sidebar.openInbox()
                }
                MessagesSubRow {
                    objectName: "sidebar.outbox"
                    title: "Outbox"
                    icon: "tray.full"
                    badge: root.sidebar.outboxBadge
                    onAction: root.sidebar.openOutbox()
                }
                SavedViewsSidebarSection {
                    store: root.savedViews
                }
                SectionSeparator {}
                Column {
                    objectName: "sidebar.calendar"
                    width: parent.width
                    spacing: 8
                    SidebarHeader {
                        title: "Calendar"
                        icon: "calendar"
                        countText: root.sidebar.calendarBadge
                        onAction: root.sidebar.openCalendar()
                    }
                    Repeater {
                        model: root.sidebar.calendarEvents
                        delegate: SidebarActivityRow {
                            required property var modelData
                            activity: modelData
                            isSelected: modelData.id === root.sidebar.selectedActivityId
                            onTapped: root.sidebar.selectActivityById(modelData.id)
                        }
                    }
                    Text {
                        objectName: "sidebar.calendar.hint"
                        visible: root.sidebar.calendarEvents.length === 0
                        x: 8
                        topPadding: 8
                        bottomPadding: 8
                        text: root.sidebar.calendarHint
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption
                        color: Theme.textSecondary
                    }
                }
                SectionSeparator {}
                Column {
                    objectName: "sidebar.activities"
                    width: parent.width
                    spacing: 8
                    SidebarHeader {
                        id: todosHeader
                        objectName: "sidebar.activities.dropTarget"
                        readonly property MessageDropTarget dropTarget: root.sidebar.todosDropTarget
                        title: "To-Dos & Reminders"
                        icon: "list.bullet.circle.fill"
                        countText: root.sidebar.todoCountText
                        onAction: root.sidebar.openActivityList()
                        // Dragged conversations and messages become to-dos of no group.
                        ThreadDropHighlight {
                            objectName: "sidebar.activities.dropHighlight"
                            z: -1
                            part: "fill"
                            isTargeted: todosHeader.dropTarget.targeted
                        }
                        ThreadDropHighlight {
                            z: 1
                            part: "outline"
                            isTargeted: todosHeader.dropTarget.targeted
                        }
                        DropArea {
                            objectName: "sidebar.activities.dropArea"
                            anchors.fill: parent
                            onEntered: (drag) => {
                                drag.accepted = todosHeader.dropTarget.accepts(drag.formats)
                                if (drag.accepted) todosHeader.dropTarget.enter()
                            }
                            onExited: todosHeader.dropTarget.exit()
                            onDropped: (drop) => {
                                let text = null
                                for (const type of todosHeader.dropTarget.textTypes) {
                                    if (drop.formats.indexOf(type) >= 0) {
                                        text = drop.getDataAsArrayBuffer(type)
                                        break
                                    }
                                }
                                drop.accepted = text !== null
                                                && todosHeader.dropTarget.drop(drop.formats, text)
                                if (!drop.accepted) todosHeader.dropTarget.exit()
                            }
                        }
                    }
                    SidebarRemindersSection {
                        visible: root.sidebar.dueReminders.length > 0
                        activities: root.sidebar.dueReminders
                        section: root.sidebar.remindersSection
                    }
                    Item {
                        width: parent.width
                        height: 26
                        Row {
                            x: 8
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4
                                SymbolIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "folder"
                                    color: Theme.textTertiary
                                    width: Theme.caption2
                                    height: Theme.caption2
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "Groups"
                                    textFormat: Text.PlainText
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.caption
                                    font.weight: Font.Medium
                                    color: Theme.textTertiary
                                }
                            }
                            GroupFilterToggle {
                                objectName: "sidebar.groupFilter"
                                anchors.verticalCenter: parent.verticalCenter
                                showActiveOnly: root.sidebar.showActiveGroupsOnly
                                onChosen: (value) => root.sidebar.showActiveGroupsOnly = value
                                ToolTip.text: "Show all groups, or only groups with in-progress items"
                            }
                        }
                        HoverableRow {
                            objectName: "sidebar.activities.new"
                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            width: 22
                            height: 22
                            cornerRadius: 8
                            Accessible.name: "New activity"
                            onClicked: root.sidebar.createNewActivity()
                            SymbolIcon {
                                anchors.centerIn: parent
                                name: "square.and.pencil"
                                color: Theme.textTertiary
                                width: Theme.callout
                                height: Theme.callout
                            }
                        }
                    }
                    // The activity groups, then the ungrouped activities.
                    Repeater {
                        model: root.sidebar.activitySections
                        delegate: Loader {
                            id: groupLoader
                            required property var section
                            width: parent.width
                            sourceComponent: section.isGroup ? groupSection : ungroupedSection
                            Component {
                                id: groupSection
                                ActivityGroupSection { section: groupLoader.section }
                            }
                            Component {
                                id: ungroupedSection
                                UngroupedActivitySection { section: groupLoader.section }
                            }
                        }
                    }
                }
            }
        }
        UpdateBannerView {
            id: updates
            banner: root.banner
        }
        Rectangle { width: parent.width; height: 1; color: Theme.border }
        Item {
            id: sync
            objectName: "sidebar.syncStatus"
            width: parent.width
            height: syncRow.item ? (syncRow.item as Item).implicitHeight : 28
            // The sync status row ("Corvanta.Outbox") over `syncStatus`.
            Loader {
                id: syncRow
                width: parent.width
                Component.onCompleted: {
                    if (root.syncStatus)
                        setSource("qrc:/qt/qml/Corvanta/Outbox/SidebarSyncStatusView.qml",
                                  { status: root.syncStatus })
                }
            }
        }
    }
}
