// One activity on the board, in a lane or in the reminders strip: kind, group chip, priority
// flag and spinner; the title; the schedule with its status badge. A click opens it (the list's
// click handling), the menu moves it, and it drags onto a column. User text is plain text.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Activities

Item {
    id: card
    required property ActivityBoardModel board
    required property string activityId
    required property string kindSymbol
    required property color kindColor
    required property string title
    required property string dragTitle
    required property string groupName
    required property bool highPriority
    required property bool generating
    required property string scheduleSymbol
    required property string scheduleLabel
    required property bool metaWarning
    required property string statusBadge
    required property string statusColor
    required property bool selected
    required property string accessibleLabel
    required property var menuLanes

    objectName: "activities.card." + activityId
    implicitHeight: content.implicitHeight + 24
    Accessible.role: Accessible.Button
    Accessible.name: accessibleLabel

    ActivityPalette { id: palette }

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: Theme.cardBackground
        border.width: card.selected ? 2 : 1
        border.color: card.selected ? Theme.accent : Theme.border
    }

    MouseArea {
        id: press
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        drag.target: dragSource
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                menu.popup();
            else
                card.board.open(card.activityId, mouse.modifiers);
        }
    }
    Item {
        id: dragSource
        width: 1
        height: 1
        Drag.active: press.drag.active
        Drag.dragType: Drag.Automatic
        Drag.supportedActions: Qt.MoveAction
        Drag.mimeData: ({ "com.corvanta.activity": card.board.dragText(card.activityId) })
        Drag.imageSource: "image://activitydrag/activity/" + encodeURIComponent(card.dragTitle)
    }

    Column {
        id: content
        x: 12
        y: 12
        width: card.width - 24
        spacing: 8
        Item {
            width: parent.width
            height: Math.max(kind.height, chip.height, 14)
            SymbolIcon {
                id: kind
                anchors.verticalCenter: parent.verticalCenter
                name: card.kindSymbol
                color: card.kindColor
                width: Theme.caption
                height: Theme.caption
            }
            Rectangle {
                id: chip
                visible: card.groupName !== ""
                objectName: "activities.card.group"
                x: kind.width + 6
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(chipText.implicitWidth + 12, parent.width - kind.width - 40)
                height: chipText.implicitHeight + 4
                radius: height / 2
                color: Theme.subtleFill
                Text {
                    id: chipText
                    anchors.centerIn: parent
                    width: parent.width - 12
                    text: card.groupName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption2
                    font.weight: Font.Medium
                    color: Theme.textSecondary
                }
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                SymbolIcon {
                    objectName: "activities.card.priority"
                    visible: card.highPriority
                    name: "flag.fill"
                    color: Theme.danger
                    width: Theme.caption
                    height: Theme.caption
                    ToolTip.visible: flagHover.hovered
                    ToolTip.text: qsTr("High priority")
                    HoverHandler { id: flagHover }
                }
                BusyIndicator {
                    visible: card.generating
                    running: card.generating
                    width: 14
                    height: 14
                }
            }
        }
        Text {
            objectName: "activities.card.title"
            width: parent.width
            text: card.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Item {
            width: parent.width
            height: Math.max(schedule.implicitHeight, badge.visible ? badge.height : 0)
            readonly property color meta: card.metaWarning ? Theme.warning : Theme.textTertiary
            SymbolIcon {
                id: scheduleIcon
                objectName: "activities.card.scheduleSymbol"
                anchors.verticalCenter: parent.verticalCenter
                name: card.scheduleSymbol
                color: parent.meta
                width: Theme.caption2
                height: Theme.caption2
            }
            Text {
                id: schedule
                objectName: "activities.card.schedule"
                x: scheduleIcon.width + 6
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - x - (badge.visible ? badge.width + 6 : 0)
                text: card.scheduleLabel
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: parent.meta
            }
            Badge {
                id: badge
                objectName: "activities.card.badge"
                visible: card.statusBadge !== ""
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: card.statusBadge
                foreground: palette.color(card.statusColor)
                background: palette.alpha(palette.color(card.statusColor), 0.14)
            }
        }
    }

    Menu {
        id: menu
        MenuItem {
            text: qsTr("Open")
            onTriggered: card.board.open(card.activityId, 0)
        }
        MenuSeparator {}
        Repeater {
            model: card.menuLanes
            MenuItem {
                required property string modelData
                text: qsTr("Move to %1").arg(card.board.laneInfo(modelData).title)
                onTriggered: card.board.move(card.activityId, modelData)
            }
        }
    }
}
