// The page's switch: the Basic control drawn with the theme's colours, so that on and off read
// in the light and the dark appearance alike.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

Switch {
    Accessible.onPressAction: if (enabled) { toggle(); toggled(); clicked() }
    id: control
    indicator: Rectangle {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 40
        implicitHeight: 22
        radius: height / 2
        opacity: control.enabled ? 1 : 0.45
        color: control.checked ? Theme.accent : Theme.strongFill
        border.color: control.checked ? Theme.accent : Theme.fieldBorder
        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: parent.height - 4
            height: width
            radius: width / 2
            color: "white"
        }
    }
}
