// The drag handle of one checklist row: a drag of at least 3 px reports the pointer's height in
// the checklist's coordinates; the accessibility actions step the row up or down.
import QtQuick
import QtQuick.Controls
import Corvanta.Ui

Rectangle {
    id: handle
    required property string itemId
    required property bool isDragging
    required property bool canMoveUp
    required property bool canMoveDown
    // The item the reported heights are measured in.
    required property Item space
    signal dragChanged(real y)
    signal dragEnded(real y)
    signal moveUp()
    signal moveDown()

    objectName: "activity.checklist.drag." + itemId
    width: 28
    height: 28
    radius: 6
    color: isDragging ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
                      : "transparent"
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Reorder checklist item")
    Accessible.onIncreaseAction: if (handle.canMoveDown) handle.moveDown()
    Accessible.onDecreaseAction: if (handle.canMoveUp) handle.moveUp()

    SymbolIcon {
        anchors.centerIn: parent
        name: "line.3.horizontal"
        width: Theme.caption
        height: Theme.caption
        color: handle.isDragging ? Theme.accent : Theme.textTertiary
    }
    MouseArea {
        id: area
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        hoverEnabled: true
        // The scrolling page must not take the drag over once the pointer moves.
        preventStealing: true
        property real startY: 0
        property bool moved: false
        function spaceY(mouse) { return handle.mapToItem(handle.space, mouse.x, mouse.y).y }
        onPressed: (mouse) => { startY = spaceY(mouse); moved = false }
        onPositionChanged: (mouse) => {
            const y = spaceY(mouse)
            if (!moved && Math.abs(y - startY) < 3)
                return
            moved = true
            handle.dragChanged(y)
        }
        onReleased: (mouse) => { if (moved) handle.dragEnded(spaceY(mouse)) }
        ToolTip.visible: containsMouse && !pressed
        ToolTip.text: qsTr("Drag to reorder")
        ToolTip.delay: 600
    }
}
