// A coloured dot, `size` across. Its size is its implicit one, so that a layout it sits in
// keeps it `size` across (a layout lays an item out at its implicit size).
import QtQuick

Rectangle {
    property real size: 8
    implicitWidth: size
    implicitHeight: size
    radius: size / 2
}
