// The reminders of the to-do list under a "Reminders" header with their number, as activity
// rows that open the reminder. The sidebar shows it only while there is a reminder.
import QtQuick
import Corvanta.Ui

Rectangle {
    id: block
    objectName: "sidebar.reminders"
    // Activity rows ({id, title, status, timeText}), in the sidebar's order.
    property var activities: []
    property string selectedActivityId: ""
    signal activityTapped(string id)
    width: parent ? parent.width : implicitWidth
    height: stack.implicitHeight + 8
    radius: 6
    color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.06)

    Column {
        id: stack
        y: 4
        width: parent.width
        spacing: 4
        Row {
            x: 8
            topPadding: 4
            width: parent.width - 16
            spacing: 6
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "bell"
                color: Theme.warning
                width: Theme.caption
                height: Theme.caption
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Reminders"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                objectName: "sidebar.reminders.count"
                anchors.verticalCenter: parent.verticalCenter
                text: String(block.activities.length)
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                font.weight: Font.Medium
                color: Theme.textTertiary
            }
        }
        Repeater {
            model: block.activities
            delegate: SidebarActivityRow {
                required property var modelData
                width: stack.width
                activity: modelData
                isSelected: block.selectedActivityId.length > 0
                            && modelData.id === block.selectedActivityId
                onTapped: block.activityTapped(modelData.id)
            }
        }
    }
}
