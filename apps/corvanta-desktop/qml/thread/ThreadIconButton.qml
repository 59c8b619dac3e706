// A plain symbol button of the conversation's action row, with its tooltip.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

PressableButton {
    id: button
    property string symbol: ""
    property color tint: Theme.textTertiary
    property string tip: ""
    hasBackground: false
    padding: 4
    leftPadding: 4
    rightPadding: 4
    Accessible.name: tip
    contentItem: SymbolIcon {
        name: button.symbol
        implicitWidth: Theme.subheadline
        implicitHeight: Theme.subheadline
        color: button.tint
    }
    ToolTipArea { text: button.tip }
}
