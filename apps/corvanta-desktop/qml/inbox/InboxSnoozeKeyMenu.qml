// The snooze key menu over the list: the five snooze choices, in the controller's preset order;
// a choice or Escape closes it.
import QtQuick
import Corvanta.Ui

Rectangle {
    id: menu
    objectName: "inbox.snoozeKeyMenu"
    signal selected(int index)
    signal dismissed()
    readonly property var presets: [
        { preset: "laterToday", title: "Later Today", key: "1" },
        { preset: "tomorrow", title: "Tomorrow", key: "2" },
        { preset: "thisWeekend", title: "This Weekend", key: "3" },
        { preset: "nextWeek", title: "Next Week", key: "4" },
        { preset: "custom", title: "Pick Date…", key: "5" }
    ]
    width: 280
    height: column.implicitHeight + 24
    radius: 12
    color: Theme.cardBackground
    border.color: Theme.border
    focus: true
    Keys.onEscapePressed: menu.dismissed()
    Keys.onPressed: (event) => {
        const index = event.key - Qt.Key_1
        if (index >= 0 && index < presets.length) {
            menu.selected(index)
            event.accepted = true
        }
    }
    Column {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 2
        Text {
            text: "Snooze until"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            font.weight: Font.DemiBold
            color: Theme.textSecondary
            bottomPadding: 6
        }
        Repeater {
            model: menu.presets
            HoverableRow {
                required property var modelData
                required property int index
                objectName: "inbox.snoozeKeyMenu." + modelData.preset
                width: column.width
                height: 30
                onClicked: menu.selected(index)
                Text {
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.title
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.body
                    color: Theme.textPrimary
                }
                Text {
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.key
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: Theme.textTertiary
                }
            }
        }
    }
}
