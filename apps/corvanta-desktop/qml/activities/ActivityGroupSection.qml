// One activity group of the sidebar: the header (collapse, rename, reorder, delete, the group
// drag and drop target) and, unless collapsed, its open rows, the rest toggle with the further
// rows, or the placeholder. Everything it changes goes through the section model.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Activities

Rectangle {
    id: root
    required property ActivitySectionModel section
    objectName: "activity.group." + section.groupId
    width: parent ? parent.width : 0
    implicitHeight: stack.implicitHeight + 8
    radius: 6
    color: section.contentDropTarget ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
                                     : "transparent"

    Column {
        id: stack
        y: 4
        width: parent.width
        spacing: 6

        Item {
            id: header
            objectName: "activity.group.header"
            // A screen reader finds the header as the group's button; its press collapses or
            // opens the group as a click does.
            Accessible.role: Accessible.Button
            Accessible.name: root.section.name
            Accessible.focusable: true
            Accessible.onPressAction: root.section.toggleCollapsed()
            width: parent.width
            height: 32

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                cursorShape: Qt.PointingHandCursor
                // A single click collapses once no second click follows; a double click
                // renames instead.
                onClicked: mouse => {
                    if (mouse.button === Qt.RightButton)
                        headerMenu.popup();
                    else
                        singleClick.restart();
                }
                onDoubleClicked: {
                    singleClick.stop();
                    root.section.startRename();
                }
            }
            Timer {
                id: singleClick
                interval: Application.styleHints.mouseDoubleClickInterval
                onTriggered: root.section.toggleCollapsed()
            }

            Row {
                x: 8
                width: parent.width - 16
                height: parent.height
                spacing: 6
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron.right"
                    rotation: root.section.collapsed ? 0 : 90
                    color: Theme.systemSecondary
                    width: 10
                    height: 10
                    Behavior on rotation { NumberAnimation { duration: Theme.springMs } }
                }
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "folder.fill"
                    color: Theme.systemSecondary
                    width: 14
                    height: Theme.caption
                }
                Text {
                    objectName: "activity.group.name"
                    visible: !root.section.editingName
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 10 - 14 - 28 - badge.width - 36
                    text: root.section.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.callout
                    color: Theme.textPrimary
                }
                TextField {
                    id: nameField
                    objectName: "activity.group.nameField"
                    Accessible.name: qsTr("Group name")
                    visible: root.section.editingName
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 10 - 14 - 28 - badge.width - 36
                    placeholderText: qsTr("Group name")
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.callout
                    font.weight: Font.DemiBold
                    text: root.section.draftName
                    onTextEdited: root.section.draftName = text
                    onAccepted: root.section.commitRename()
                    Keys.onEscapePressed: root.section.cancelRename()
                }
                CountBadge {
                    id: badge
                    objectName: "activity.group.badge"
                    visible: root.section.inProgressCount > 0
                    width: visible ? implicitWidth : 0
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "circle.fill"
                    text: String(root.section.inProgressCount)
                    tint: Theme.success
                    ToolTip.visible: badgeHover.hovered
                    ToolTip.text: root.section.inProgressCount + qsTr(" in progress")
                    HoverHandler { id: badgeHover }
                }
                Item {
                    id: handle
                    objectName: "activity.group.handle"
                    width: 28
                    height: 24
                    anchors.verticalCenter: parent.verticalCenter
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Reorder ") + root.section.name
                    Keys.onPressed: event => {
                        if (event.modifiers & Qt.AltModifier) {
                            if (event.key === Qt.Key_Up) {
                                root.section.moveUp();
                                event.accepted = true;
                            } else if (event.key === Qt.Key_Down) {
                                root.section.moveDown();
                                event.accepted = true;
                            }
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
                        color: Theme.systemSecondary
                        width: Theme.caption2
                        height: Theme.caption2
                    }
                    ToolTip.visible: handleArea.containsMouse && !handleArea.drag.active
                    ToolTip.text: qsTr("Drag to reorder group")
                    MouseArea {
                        id: handleArea
                        anchors.fill: parent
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
                        Drag.mimeData: ({ "com.corvanta.activity-group":
                                              "{\"groupId\":\"" + root.section.groupId + "\"}" })
                        Drag.imageSource: "image://activitydrag/group/"
                                          + encodeURIComponent(root.section.name)
                    }
                }
            }

            ActivityDropZone {
                anchors.fill: parent
                section: root.section
                zoneKind: 0
            }

            // Where a hovering group would land.
            Rectangle {
                objectName: "activity.group.lineBefore"
                visible: root.section.groupDropPlacement === 0
                width: parent.width
                height: 2
                anchors.top: parent.top
                color: Theme.accent
            }
            Rectangle {
                objectName: "activity.group.lineAfter"
                visible: root.section.groupDropPlacement === 1
                width: parent.width
                height: 2
                anchors.bottom: parent.bottom
                color: Theme.accent
            }

            Menu {
                id: headerMenu
                MenuItem {
                    text: root.section.collapsed ? qsTr("Expand") : qsTr("Collapse")
                    onTriggered: root.section.toggleCollapsed()
                }
                MenuItem {
                    text: qsTr("Rename")
                    onTriggered: root.section.startRename()
                }
                MenuSeparator {}
                MenuItem {
                    text: qsTr("Move Up")
                    enabled: root.section.canMoveUp
                    onTriggered: root.section.moveUp()
                }
                MenuItem {
                    text: qsTr("Move Down")
                    enabled: root.section.canMoveDown
                    onTriggered: root.section.moveDown()
                }
                MenuSeparator {}
                MenuItem {
                    text: qsTr("Delete Group")
                    onTriggered: root.section.deleteGroup()
                }
            }
        }

        ActivitySectionContent {
            visible: !root.section.collapsed
            section: root.section
            placeholderText: qsTr("Drop activities here")
        }
    }

    Connections {
        target: root.section
        function onFocusNameField() {
            nameField.forceActiveFocus();
            nameField.selectAll();
        }
    }
}
