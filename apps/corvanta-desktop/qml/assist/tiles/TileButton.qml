// A compact button of the assist tiles in the theme's colours, light and dark; `prominent`
// fills it with the accent.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

Button {
    id: button
    property bool prominent: false
    padding: 6
    leftPadding: 10
    rightPadding: 10
    font.family: Theme.fontFamily
    font.pixelSize: Theme.footnote
    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        font: button.font
        color: button.prominent ? "white" : (button.enabled ? Theme.textPrimary : Theme.labelDisabled)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 6
        color: button.prominent ? (button.down ? Theme.accentDeep : Theme.accent)
                                : (button.down ? Theme.strongFill : Theme.subtleFill)
        border.color: button.prominent ? "transparent" : Theme.border
    }
}
