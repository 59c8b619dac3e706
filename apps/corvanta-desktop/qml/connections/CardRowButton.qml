// A clickable card row: a bordered card (padding 12, corners 10) whose content is a row with
// spacing 12, shrinking while pressed and brightening while hovered like the other buttons.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui

PressableButton {
    id: card
    default property alias content: row.data
    hasBackground: true
    fill: Theme.cardBackground
    cornerRadius: 10
    padding: 12
    leftPadding: 12
    rightPadding: 12
    implicitHeight: row.implicitHeight + 24

    contentItem: RowLayout {
        id: row
        spacing: 12
    }
    Rectangle {
        anchors.fill: parent
        radius: 10
        color: "transparent"
        border.width: 1
        border.color: Theme.border
    }
}
