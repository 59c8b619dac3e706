// Content on a bordered card: padded, filled, rounded, outlined 1 point. All four looks are
// the caller's.
import QtQuick

Item {
    id: card
    required property real padding
    required property real cornerRadius
    required property color background
    required property color borderColor
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width + 2 * padding
    implicitHeight: holder.childrenRect.height + 2 * padding

    Rectangle {
        anchors.fill: parent
        radius: card.cornerRadius
        color: card.background
        border.width: 1
        border.color: card.borderColor
    }
    Item {
        id: holder
        anchors.fill: parent
        anchors.margins: card.padding
        clip: true
    }
}
