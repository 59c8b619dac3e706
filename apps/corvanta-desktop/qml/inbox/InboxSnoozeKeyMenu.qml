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
        { preset: "laterToday", title: "Later today", symbol: "clock", key: "1" },
        { preset: "tomorrow", title: "Tomorrow", symbol: "sun.max", key: "2" },
        { preset: "thisWeekend", title: "This weekend", symbol: "beach.umbrella", key: "3" },
        { preset: "nextWeek", title: "Next week", symbol: "calendar", key: "4" },
        { preset: "custom", title: "Pick a date…", symbol: "calendar.badge.clock", key: "5" }
    ]
    width: 280
    height: column.implicitHeight + 32
    radius: 10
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
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 2
        Text {
            text: "Snooze"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.title3
            font.weight: Font.DemiBold
            color: Theme.textPrimary
            bottomPadding: 6
        }
        Repeater {
            model: menu.presets
            HoverableRow {
                id: presetRow
                required property var modelData
                required property int index
                objectName: "inbox.snoozeKeyMenu." + modelData.preset
                Accessible.name: modelData.title
                width: column.width
                height: 30
                onClicked: menu.selected(index)
                Row {
                    x: 4
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Text {
                        width: 18
                        anchors.verticalCenter: parent.verticalCenter
                        horizontalAlignment: Text.AlignHCenter
                        text: presetRow.modelData.key
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption
                        color: Theme.textTertiary
                    }
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: 14
                        name: presetRow.modelData.symbol
                        color: Theme.textSecondary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: presetRow.modelData.title
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.body
                        color: Theme.textPrimary
                    }
                }
            }
        }
        Rectangle {
            width: column.width
            height: 1
            color: Theme.border
        }
        HoverableRow {
            objectName: "inbox.snoozeKeyMenu.cancel"
            Accessible.name: "Cancel"
            width: column.width
            height: 30
            onClicked: menu.dismissed()
            Text {
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                text: "Cancel"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                color: Theme.textSecondary
            }
        }
    }
}
