// The reminders of the to-do list under a "Reminders" header with their number, as the
// activity list's rows (check circle, schedule line, pointing hand) that open the reminder,
// each with the colour menu. The sidebar shows it only while there is a reminder.
import QtQuick
import Corvanta.Ui
import Corvanta.Activities

Rectangle {
    id: block
    objectName: "sidebar.reminders"
    // The reminders ({id, ...}), in the sidebar's order: their number.
    property var activities: []
    // The rows' section (its further rows are the reminders); taps, completion and colour go
    // through it.
    required property ActivitySectionModel section
    // The colour menu of one row.
    function openMenu(zone, index) {
        colorMenu.zoneKind = zone
        colorMenu.rowIndex = index
        colorMenu.checkedColor = block.section.menuCheckedColor(zone, index)
        colorMenu.popup()
    }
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
            model: block.section.restRows
            delegate: ActivityRow {
                x: 4
                width: stack.width - 8
                section: block.section
                zoneKind: 3
                openMenu: block.openMenu
            }
        }
    }

    AppMenu {
        id: colorMenu
        objectName: "sidebar.reminders.colorMenu"
        property int zoneKind: 3
        property int rowIndex: 0
        property string checkedColor: ""
        Repeater {
            model: ["blue", "green", "orange", "purple", "red", "teal", "mint", "pink", "indigo"]
            AppMenuItem {
                required property string modelData
                objectName: "sidebar.reminders.color." + modelData
                checkable: true
                checked: colorMenu.checkedColor === modelData
                text: modelData.charAt(0).toUpperCase() + modelData.slice(1)
                onTriggered: block.section.setColor(colorMenu.zoneKind, colorMenu.rowIndex, modelData)
            }
        }
    }
}
