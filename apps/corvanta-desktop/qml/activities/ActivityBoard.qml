// The activity board: the reminders strip (only with reminders) over three lanes. Each lane is
// (W − 48) / 3 wide within 270 and 380; a narrower area scrolls sideways, a wider one centres
// the lanes.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Activities

Rectangle {
    id: boardView
    required property ActivityBoardModel board
    objectName: "activities.kanban"
    color: Theme.cardBackground

    Rectangle {
        visible: strip.visible
        width: strip.width
        height: strip.height
        color: Theme.secondaryBackground
        opacity: 0.55
    }
    Item {
        id: strip
        visible: boardView.board.reminders.count > 0
        width: parent.width
        height: visible ? reminderCards.y + reminderCards.height : 0
        Row {
            id: stripHeader
            x: 12
            y: 12
            spacing: 8
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "bell"
                color: Theme.warning
                width: Theme.callout
                height: Theme.callout
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Reminders")
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                objectName: "activities.kanban.reminderCount"
                anchors.verticalCenter: parent.verticalCenter
                text: boardView.board.reminders.count
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                font.weight: Font.Medium
                color: Theme.textTertiary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Date-based, without an In Progress state")
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textTertiary
            }
        }
        // Reminders are few: one row of cards, scrolled sideways without indicators.
        Flickable {
            id: reminderCards
            y: stripHeader.y + stripHeader.height + 8
            width: parent.width
            height: cardsRow.height + 8
            contentWidth: cardsRow.width + 24
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Row {
                id: cardsRow
                x: 12
                spacing: 8
                Repeater {
                    model: boardView.board.reminders
                    ActivityBoardCard {
                        board: boardView.board
                        width: 270
                    }
                }
            }
        }
    }
    Rectangle {
        id: divider
        visible: strip.visible
        y: strip.height
        width: parent.width
        height: visible ? 1 : 0
        color: Theme.border
    }

    Flickable {
        id: lanesArea
        objectName: "activities.kanban.lanes"
        y: divider.y + divider.height
        width: parent.width
        height: parent.height - y
        clip: true
        readonly property real laneWidth: boardView.board.columnWidth(width)
        readonly property real rowWidth: 3 * laneWidth + 48
        contentWidth: Math.max(width, rowWidth)
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.horizontal: ScrollBar { policy: lanesArea.rowWidth > lanesArea.width + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

        Row {
            x: Math.max(0, (lanesArea.width - lanesArea.rowWidth) / 2) + 12
            y: 12
            spacing: 12
            Repeater {
                model: [
                    { lane: "todo", cards: boardView.board.todo },
                    { lane: "inProgress", cards: boardView.board.inProgress },
                    { lane: "done", cards: boardView.board.done }
                ]
                ActivityBoardColumn {
                    required property var modelData
                    board: boardView.board
                    lane: modelData.lane
                    cards: modelData.cards
                    canCreate: modelData.lane === "todo"
                    width: lanesArea.laneWidth
                    height: lanesArea.height - 24
                }
            }
        }
    }
}
