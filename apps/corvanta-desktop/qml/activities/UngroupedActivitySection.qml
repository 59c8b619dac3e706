// The activities of no group, after the last group: a header that is a drop zone (lit while
// something droppable hovers over it or the placeholder), the rows and the rest toggle.
import QtQuick
import Corvanta.Ui
import Corvanta.Activities

Column {
    id: root
    required property ActivitySectionModel section
    objectName: "activity.ungrouped"
    width: parent ? parent.width : 0
    spacing: 6

    Rectangle {
        objectName: "activity.ungrouped.header"
        width: parent.width
        height: label.implicitHeight + 8
        radius: 6
        color: root.section.contentDropTarget
               ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16) : "transparent"
        border.width: 1.5
        border.color: root.section.contentDropTarget ? Theme.accent : "transparent"
        Text {
            id: label
            x: 8
            y: 4
            text: qsTr("Ungrouped")
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.callout
            color: Theme.systemSecondary
        }
        ActivityDropZone {
            anchors.fill: parent
            section: root.section
            zoneKind: 0
        }
    }
    ActivitySectionContent {
        section: root.section
        placeholderText: qsTr("Drop messages here to create a to-do")
    }
}
