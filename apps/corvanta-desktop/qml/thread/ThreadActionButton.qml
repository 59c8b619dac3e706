// A small button of the conversation's action row: a symbol (or an SVG logo in its place) and
// a title, drawn secondary, primary or destructive.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

PressableButton {
    id: button
    property string title: ""
    property string symbol: ""
    property string iconSVG: ""
    // "secondary", "primary" or "destructive".
    property string kind: "secondary"
    property string tip: ""
    readonly property color tint: kind === "primary" ? "white"
                                  : kind === "destructive" ? Theme.danger : Theme.textPrimary
    // The title is the button's text: what a screen reader reads, the tip its description.
    text: title
    Accessible.description: tip
    hasBackground: true
    fill: kind === "primary" ? Theme.accent
          : kind === "destructive" ? Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.12)
          : Theme.subtleFill
    cornerRadius: 6
    padding: 5
    leftPadding: 8
    rightPadding: 10
    font.pixelSize: Theme.caption
    font.weight: Font.Medium
    contentItem: Row {
        spacing: 5
        SymbolIcon {
            visible: button.iconSVG.length === 0 && button.symbol.length > 0
            anchors.verticalCenter: parent.verticalCenter
            name: button.symbol
            width: Theme.caption + 1; height: Theme.caption + 1
            color: button.tint
        }
        Image {
            visible: button.iconSVG.length > 0
            anchors.verticalCenter: parent.verticalCenter
            width: Theme.caption + 1; height: Theme.caption + 1
            sourceSize.width: width * 2; sourceSize.height: height * 2
            source: button.iconSVG.length > 0
                    ? "data:image/svg+xml;utf8," + encodeURIComponent(button.iconSVG) : ""
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.title
            textFormat: Text.PlainText
            font: button.font
            color: button.tint
        }
    }
    ToolTipArea { text: button.tip }
}
