// A card of the settings pages: its rows stacked without spacing on the card colour, inside a
// 1-pixel border with corners of radius 10; the rows are clipped to it.
import QtQuick
import Corvanta.Ui

Rectangle {
    id: card
    default property alias rows: column.data
    implicitHeight: column.implicitHeight
    color: Theme.cardBackground
    radius: 10
    border.width: 1
    border.color: Theme.border
    clip: true

    Column {
        id: column
        width: card.width
    }
}
