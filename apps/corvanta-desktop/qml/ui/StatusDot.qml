// A coloured dot, `size` across.
import QtQuick

Rectangle {
    property real size: 8
    width: size
    height: size
    radius: size / 2
}
