// One activity group of the sidebar (or the ungrouped activities): its name with the number
// in progress, the in-progress activities and, behind a toggle, the remaining to-dos. The
// collapsed state is the sidebar's persisted one.
import QtQuick
import Corvanta.Ui

Column {
    id: section
    required property var section
    required property var sidebar
    property bool showingRest: false
    readonly property bool collapsed: section.section.collapsed
    width: parent ? parent.width : 0
    spacing: 2

    HoverableRow {
        width: parent.width
        height: 26
        cornerRadius: 8
        onClicked: if (!section.section.isUngrouped)
                       section.sidebar.setGroupCollapsed(section.section.groupId, !section.collapsed)
        Row {
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: section.collapsed ? "chevron.right" : "chevron.down"
                color: Theme.textTertiary
                width: Theme.caption2
                height: Theme.caption2
            }
            Text {
                objectName: "group.name"
                anchors.verticalCenter: parent.verticalCenter
                text: section.section.name
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                font.weight: Font.DemiBold
                color: Theme.textSecondary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: section.section.openCount.length > 0
                text: section.section.openCount
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption2
                color: Theme.accent
            }
        }
    }
    Repeater {
        model: section.collapsed ? [] : section.section.open
        delegate: SidebarActivityRow {
            required property var modelData
            activity: modelData
            isSelected: modelData.id === section.sidebar.selectedActivityId
            onTapped: section.sidebar.selectActivityById(modelData.id)
        }
    }
    HoverableRow {
        visible: !section.collapsed && section.section.rest.length > 0
        width: parent.width
        height: 22
        cornerRadius: 8
        onClicked: section.showingRest = !section.showingRest
        Text {
            x: 32
            anchors.verticalCenter: parent.verticalCenter
            text: (section.showingRest ? "Hide " : "Show ") + section.section.rest.length + " to do"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption2
            color: Theme.textTertiary
        }
    }
    Repeater {
        model: section.collapsed || !section.showingRest ? [] : section.section.rest
        delegate: SidebarActivityRow {
            required property var modelData
            activity: modelData
            isSelected: modelData.id === section.sidebar.selectedActivityId
            onTapped: section.sidebar.selectActivityById(modelData.id)
        }
    }
}
