// The three presentations of the activity list: the board (recommended, always in the accent
// colour) and the two sectioned lists. `selection` is the mode's raw value; choosing a segment
// sets it.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

Rectangle {
    id: groupingToggle
    property string selection: "kanban"
    signal chosen(string mode)

    objectName: "activities.grouping"
    implicitWidth: segments.implicitWidth + 4
    implicitHeight: segments.implicitHeight + 4
    radius: 6
    color: Qt.rgba(Theme.systemSecondary.r, Theme.systemSecondary.g, Theme.systemSecondary.b, 0.08)
    border.width: 1
    border.color: Qt.rgba(Theme.systemSecondary.r, Theme.systemSecondary.g, Theme.systemSecondary.b, 0.1)
    clip: true
    ToolTip.visible: hover.hovered
    ToolTip.delay: 800
    ToolTip.text: qsTr("Kanban is the recommended workspace view")
    HoverHandler { id: hover }

    Row {
        id: segments
        x: 2
        y: 2
        Repeater {
            model: [
                { mode: "kanban", icon: "rectangle.split.3x1.fill", label: qsTr("Kanban"), tip: qsTr("Recommended") },
                { mode: "group", icon: "", label: qsTr("By Group"), tip: qsTr("Alternate list view") },
                { mode: "status", icon: "", label: qsTr("By Status"), tip: qsTr("Alternate list view") }
            ]
            PressableButton {
                id: segment
                required property var modelData
                readonly property bool isSelected: groupingToggle.selection === modelData.mode
                readonly property bool isKanban: modelData.mode === "kanban"
                objectName: "activities.view." + modelData.mode
                Accessible.name: modelData.label
                hasBackground: false
                padding: 0
                leftPadding: 0
                rightPadding: 0
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: modelData.tip
                // The host writes the mode; `selection` stays bound to it, so the pills follow
                // a mode changed anywhere else too.
                onClicked: {
                    if (!isSelected)
                        groupingToggle.chosen(modelData.mode);
                }
                readonly property color ink: isSelected ? "white"
                                             : isKanban ? Theme.accent : Theme.systemSecondary
                background: Rectangle {
                    radius: 4
                    color: segment.isSelected ? (segment.isKanban ? Theme.accent : Theme.labelSecondary)
                           : segment.isKanban ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
                                              : "transparent"
                    Behavior on color {
                        enabled: !Theme.reduceMotion
                        ColorAnimation { duration: 200; easing.type: Easing.InOutQuad }
                    }
                }
                contentItem: Row {
                    spacing: 5
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 6
                    bottomPadding: 6
                    SymbolIcon {
                        visible: segment.isKanban
                        anchors.verticalCenter: parent.verticalCenter
                        name: segment.modelData.icon || "circle"
                        color: segment.ink
                        width: Theme.caption
                        height: Theme.caption
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: segment.modelData.label
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.footnote
                        font.weight: segment.isSelected || segment.isKanban ? Font.DemiBold : Font.Normal
                        color: segment.ink
                    }
                }
            }
        }
    }
}
