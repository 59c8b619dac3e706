// A list row's highlight: the accent at 10 % when selected, a faint fill while hovered, clear
// otherwise; the whole row takes clicks and shows the pointing hand. Rows always animate.
// A screen reader finds it as a button (selected with the row) that it can press; the owner
// gives it its name (`Accessible.name`), what the row reads.
import QtQuick
import Corvanta.Ui

Item {
    id: row
    property bool isSelected: false
    property real cornerRadius: 6
    readonly property bool hovered: hover.hovered
    default property alias content: holder.data
    signal clicked()

    Accessible.role: Accessible.Button
    Accessible.selectable: true
    Accessible.selected: isSelected
    Accessible.onPressAction: row.clicked()

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Rectangle {
        objectName: "row.highlight"
        anchors.fill: parent
        radius: row.cornerRadius
        color: row.isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
             : row.hovered ? Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.05)
             : "transparent"
        Behavior on color { ColorAnimation { duration: Theme.quickMsAlways; easing.type: Easing.OutQuad } }
    }
    Item {
        id: holder
        anchors.fill: parent
    }
    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: row.clicked()
    }
}
