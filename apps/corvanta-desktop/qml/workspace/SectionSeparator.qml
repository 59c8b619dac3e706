// The thin line between the sidebar's blocks.
import QtQuick

Item {
    width: parent ? parent.width : 0
    height: 17
    Rectangle {
        x: 8
        y: 8
        width: parent.width - 16
        height: 1
        color: Qt.rgba(0.5, 0.5, 0.5, 0.2)
    }
}
