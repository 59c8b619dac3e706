// The switch at the trailing edge of a settings row, in the theme's colours. It shows `on` and
// reports the user's turn through `turned`; what it shows afterwards is `on` again, so a
// change the owner refuses (a login item that did not register) springs back.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

Switch {
    Accessible.onPressAction: if (enabled) { toggle(); toggled(); clicked() }
    id: control
    property bool on: false
    signal turned(bool value)
    checked: on
    padding: 0
    onToggled: {
        const value = checked;
        checked = Qt.binding(function () { return control.on; });
        control.turned(value);
    }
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
