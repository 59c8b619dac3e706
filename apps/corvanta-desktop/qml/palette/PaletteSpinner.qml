// The palette's small progress indicator: a circular-arrows symbol that turns while shown
// (still while motion is reduced).
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui

SymbolIcon {
    id: spinner
    property color tint: "gray"
    name: "arrow.triangle.2.circlepath"
    color: tint
    Layout.preferredWidth: 16
    Layout.preferredHeight: 16
    implicitWidth: 16
    implicitHeight: 16
    RotationAnimator on rotation {
        running: spinner.visible && !Theme.reduceMotion
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
    }
}
