// The cards' button: a title, an optional symbol, a style (primary, secondary, destructive), two
// sizes, and a loading state that shows a spinner and takes no presses.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

Button {
    Accessible.onPressAction: if (enabled) clicked()
    id: button
    property string title: ""
    property string symbol: ""
    property string look: "secondary"
    property bool small: false
    property bool loading: false
    property bool disabled: false
    enabled: !disabled && !loading
    // The title is the button's text: what a screen reader reads.
    text: title
    padding: small ? 6 : 9
    leftPadding: small ? 10 : 14
    rightPadding: small ? 10 : 14
    readonly property color tint: look === "primary" ? "white"
                                  : look === "destructive" ? Theme.danger : Theme.textPrimary
    contentItem: Row {
        spacing: 6
        BusyIndicator {
            visible: button.loading
            running: button.loading
            width: 14
            height: 14
            anchors.verticalCenter: parent.verticalCenter
        }
        SymbolIcon {
            visible: button.symbol !== "" && !button.loading
            name: button.symbol
            color: button.tint
            width: 14
            height: 14
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            visible: button.title !== ""
            text: button.title
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: button.small ? Theme.caption : Theme.footnote
            font.weight: Font.Medium
            color: button.tint
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: 6
        opacity: button.enabled ? 1 : 0.5
        color: button.look === "primary" ? Theme.accent
               : button.look === "destructive" ? Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.12)
               : Theme.subtleFill
        border.width: button.look === "secondary" ? 1 : 0
        border.color: Theme.border
    }
}
