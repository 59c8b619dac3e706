// The activity list by group or by status: section headers and activity rows from one
// flattened model, the current section's header pinned at the top until the next one pushes
// it out. A group header's handle drags the group; group headers take group drops (before
// above 20 points, after from there).
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Activities

Item {
    id: listView
    required property ActivitySectionListModel sections
    objectName: "activities.list"
    readonly property real headerHeight: 36

    component SectionHeader: Rectangle {
        id: header
        property int entryIndex: -1
        property string sectionTitle
        property int sectionCount
        property string accent
        property string groupId
        property int dropPlacement: -1
        property bool interactive: true
        height: listView.headerHeight
        color: Theme.cardBackground
        ActivityPalette { id: palette }
        Row {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Rectangle {
                visible: header.accent !== ""
                anchors.verticalCenter: parent.verticalCenter
                width: 9
                height: 9
                radius: 4.5
                color: palette.color(header.accent)
            }
            SymbolIcon {
                visible: header.accent === ""
                anchors.verticalCenter: parent.verticalCenter
                name: "folder.fill"
                color: Theme.textSecondary
                width: Theme.caption
                height: Theme.caption
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: header.sectionTitle
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                objectName: "activities.section.count"
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 8
                text: header.sectionCount
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                font.weight: Font.Medium
                color: Theme.textTertiary
            }
        }
        Item {
            id: handle
            objectName: "activities.section.handle"
            visible: header.groupId !== ""
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 28
            height: 24
            // Alt+Up and Alt+Down move the group as a drag does, for the keyboard and a
            // screen reader.
            activeFocusOnTab: header.interactive
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Reorder ") + header.sectionTitle
            Accessible.description: qsTr("Alt+Up or Alt+Down moves the group")
            Accessible.focusable: header.interactive
            Keys.onPressed: event => {
                if (!(event.modifiers & Qt.AltModifier))
                    return;
                if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                    listView.sections.moveGroupStep(header.entryIndex, event.key === Qt.Key_Up ? -1 : 1);
                    event.accepted = true;
                }
            }
            Rectangle {
                anchors.fill: parent
                visible: handle.activeFocus
                radius: 4
                color: "transparent"
                border.width: 2
                border.color: Theme.accent
            }
            SymbolIcon {
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: 1
                name: "line.3.horizontal"
                color: Theme.textTertiary
                width: Theme.caption
                height: Theme.caption
            }
            ToolTip.visible: handleArea.containsMouse && !handleArea.drag.active
            ToolTip.text: qsTr("Drag to reorder group")
            MouseArea {
                id: handleArea
                anchors.fill: parent
                enabled: header.interactive
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                drag.target: groupDrag
            }
            Item {
                id: groupDrag
                width: 1
                height: 1
                Drag.active: handleArea.drag.active
                Drag.dragType: Drag.Automatic
                Drag.supportedActions: Qt.MoveAction
                Drag.mimeData: ({ "com.corvanta.activity-group": listView.sections.groupDragText(header.entryIndex) })
                Drag.imageSource: "image://activitydrag/group/" + encodeURIComponent(header.sectionTitle)
            }
        }
        DropArea {
            anchors.fill: parent
            enabled: header.interactive && header.groupId !== ""
            keys: ["com.corvanta.activity-group"]
            onEntered: drag => drag.accepted = listView.sections.headerDragMove(header.entryIndex, drag.formats, drag.y, drag.source !== null)
            onPositionChanged: drag => listView.sections.headerDragMove(header.entryIndex, drag.formats, drag.y, drag.source !== null)
            onExited: listView.sections.headerDragExit(header.entryIndex)
            onDropped: drop => {
                const data = {};
                for (const f of drop.formats)
                    data[f] = drop.getDataAsString(f);
                if (listView.sections.headerDrop(header.entryIndex, data, drop.y, drop.source !== null))
                    drop.acceptProposedAction();
            }
        }
        Rectangle {
            objectName: "activities.section.dropBefore"
            visible: header.dropPlacement === 0
            width: parent.width
            height: 2
            color: Theme.accent
        }
        Rectangle {
            objectName: "activities.section.dropAfter"
            visible: header.dropPlacement === 1
            y: parent.height - 2
            width: parent.width
            height: 2
            color: Theme.accent
        }
    }

    ListView {
        id: list
        anchors.fill: parent
        clip: true
        model: listView.sections
        reuseItems: false
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        delegate: Loader {
            id: entry
            required property int index
            required property var model
            width: list.width
            sourceComponent: model.kind === "header" ? headerComponent : rowComponent
            Component {
                id: headerComponent
                SectionHeader {
                    objectName: "activities.section." + entry.model.sectionId
                    width: list.width
                    entryIndex: entry.index
                    sectionTitle: entry.model.sectionTitle
                    sectionCount: entry.model.sectionCount
                    accent: entry.model.accent
                    groupId: entry.model.groupId
                    dropPlacement: entry.model.dropPlacement
                }
            }
            Component {
                id: rowComponent
                Column {
                    width: list.width
                    Item {
                        width: parent.width
                        height: row.height
                        ActivityListRow {
                            id: row
                            width: parent.width
                            section: listView.sections.rowActions
                            zoneKind: 3
                            index: entry.index
                            activityId: entry.model.activityId
                            title: entry.model.title
                            leading: entry.model.leading
                            checked: entry.model.checked
                            generating: entry.model.generating
                            statusSymbol: entry.model.statusSymbol
                            overdue: entry.model.overdue
                            scheduleText: entry.model.scheduleText
                            nowMarker: entry.model.nowMarker
                            messageCountText: entry.model.messageCountText
                            recurrenceText: entry.model.recurrenceText
                            progress: entry.model.progress
                            rowColor: entry.model.rowColor
                            selected: entry.model.selected
                            activityType: entry.model.activityType
                            storedStatus: entry.model.storedStatus
                            effectiveStatus: entry.model.effectiveStatus
                            statusLabel: entry.model.statusLabel
                            highPriority: entry.model.highPriority
                            source: entry.model.source
                            kindColor: entry.model.kindColor
                        }
                    }
                    Rectangle { width: parent.width; height: 1; color: Theme.border }
                }
            }
        }
    }

    // The pinned header: the section of the topmost entry, pushed up by the next header.
    SectionHeader {
        id: pinned
        objectName: "activities.section.pinned"
        readonly property int topIndex: list.indexAt(8, list.contentY + 1)
        readonly property int headerIndex: { listView.sections.count; return listView.sections.headerIndexFor(topIndex); }
        readonly property int nextIndex: listView.sections.nextHeaderAfter(topIndex)
        readonly property var info: { pinned.headerIndex; listView.sections.count; return listView.sections.headerAt(pinned.headerIndex); }
        readonly property Item nextItem: { list.contentY; return nextIndex >= 0 ? list.itemAtIndex(nextIndex) : null; }
        visible: headerIndex >= 0 && list.contentY > 0
        interactive: false
        width: list.width
        y: nextItem ? Math.min(0, nextItem.y - list.contentY - height) : 0
        entryIndex: headerIndex
        sectionTitle: info.sectionTitle || ""
        sectionCount: info.sectionCount || 0
        accent: info.accent || ""
        groupId: info.groupId || ""
    }
}
