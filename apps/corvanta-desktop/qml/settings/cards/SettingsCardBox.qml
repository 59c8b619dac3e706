// A settings card: its rows stacked on a rounded, outlined card.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui

Rectangle {
    id: card
    default property alias rows: column.data
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight
    radius: 10
    color: Theme.cardBackground
    border.width: 1
    border.color: Theme.border
    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0
    }
}
