// A tooltip shown while the pointer rests on the parent item. Its text is plain: callers pass
// names and addresses from mail.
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
        // Tips quote user text (titles): shown as typed, never as markup.
        contentItem: Text {
            text: area.tip.text
            textFormat: Text.PlainText
            font: area.tip.font
            wrapMode: Text.Wrap
            color: area.tip.palette.toolTipText
        }
    }
}
