// A tooltip shown while the pointer rests on the parent item.
import QtQuick
import QtQuick.Controls.Basic

HoverHandler {
    id: area
    property string text: ""
    readonly property ToolTip tip: ToolTip {
        parent: area.parent
        text: area.text
        visible: area.hovered && area.text.length > 0
        delay: 250
    }
}
