// A small indeterminate progress ring in one colour; still while motion is reduced.
import QtQuick
import Corvanta.Ui

Item {
    id: spinner
    property color color: Theme.textSecondary
    implicitWidth: 16
    implicitHeight: 16
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.color: spinner.color
        border.width: Math.max(1.5, spinner.width / 8)
        opacity: 0.3
    }
    Item {
        id: arm
        anchors.fill: parent
        Rectangle {
            width: Math.max(3, spinner.width / 4)
            height: width
            radius: width / 2
            x: (arm.width - width) / 2
            y: 0
            color: spinner.color
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: spinner.visible && !Theme.reduceMotion
        }
    }
}
