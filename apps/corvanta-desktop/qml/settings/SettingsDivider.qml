// The line between two rows of a card, inset 12 on both sides (or on the leading side only).
import QtQuick
import Corvanta.Ui

Item {
    property bool leadingOnly: false
    width: parent ? parent.width : 0
    height: 1
    Rectangle {
        x: 12
        width: parent.width - (parent.leadingOnly ? 12 : 24)
        height: 1
        color: Theme.border
    }
}
