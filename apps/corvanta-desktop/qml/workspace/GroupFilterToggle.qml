// "All" | "Open": which activity groups the sidebar lists. Writing the selected value again
// changes nothing.
import QtQuick
import Corvanta.Ui

Rectangle {
    id: toggle
    property bool showActiveOnly: false
    signal chosen(bool showActiveOnly)
    implicitWidth: row.implicitWidth + 4
    implicitHeight: row.implicitHeight + 4
    radius: height / 2
    color: Qt.rgba(0.5, 0.5, 0.5, 0.12)
    Accessible.role: Accessible.Grouping
    Accessible.name: "Group filter"
    Accessible.description: showActiveOnly ? "Open groups only" : "All groups"
    readonly property string accessibleValue: Accessible.description

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 2
        Repeater {
            model: [{ title: "All", value: false }, { title: "Open", value: true }]
            delegate: Rectangle {
                id: segment
                required property var modelData
                readonly property bool selected: toggle.showActiveOnly === modelData.value
                objectName: "filter." + modelData.title
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData.title
                Accessible.checkable: true
                Accessible.checked: selected
                Accessible.focusable: true
                Accessible.onPressAction: toggle.chosen(segment.modelData.value)
                width: label.implicitWidth + 16
                height: label.implicitHeight + 6
                radius: height / 2
                color: selected ? Theme.accent : "transparent"
                Behavior on color { ColorAnimation { duration: Theme.springMs } }
                Text {
                    id: label
                    anchors.centerIn: parent
                    text: segment.modelData.title
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption2
                    font.weight: Font.DemiBold
                    color: segment.selected ? "white" : Theme.textTertiary
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: toggle.chosen(segment.modelData.value) }
            }
        }
    }
}
