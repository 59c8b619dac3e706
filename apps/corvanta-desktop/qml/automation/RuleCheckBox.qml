// The editor's check box: the Basic look with a drawn check mark (the kit's symbol) in place of
// the style's bitmap.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

CheckBox {
    Accessible.onPressAction: if (enabled) { toggle(); toggled(); clicked() }
    id: box
    font.family: Theme.fontFamily
    font.pixelSize: Theme.footnote
    indicator: Rectangle {
        x: box.leftPadding
        y: box.topPadding + (box.availableHeight - height) / 2
        implicitWidth: 20
        implicitHeight: 20
        radius: 4
        color: box.checked ? Theme.accent : Theme.fieldBackground
        border.color: box.checked ? Theme.accent : Theme.fieldBorder
        SymbolIcon {
            anchors.centerIn: parent
            width: 14
            height: 14
            visible: box.checked
            name: "checkmark"
            color: "white"
        }
    }
    contentItem: Text {
        leftPadding: box.indicator.width + box.spacing
        text: box.text
        textFormat: Text.PlainText
        font: box.font
        color: Theme.textPrimary
        verticalAlignment: Text.AlignVCenter
    }
}
