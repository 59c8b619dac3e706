// The highlight of a drop target for dragged conversations and messages: a rounded wash of the
// accent colour behind the content and an accent outline in front, while a drag hovers. Placed
// as the first and last child of the target so that it lies behind and over the content.
import QtQuick
import Corvanta.Ui

Item {
    id: highlight
    property bool isTargeted: false
    // "fill" draws the wash, "outline" the line.
    property string part: "fill"
    anchors.fill: parent
    Rectangle {
        anchors.fill: parent
        radius: 6
        color: highlight.part === "fill" && highlight.isTargeted
               ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16) : "transparent"
        border.width: highlight.part === "outline" ? 1.5 : 0
        border.color: highlight.part === "outline" && highlight.isTargeted ? Theme.accent
                                                                           : "transparent"
    }
}
