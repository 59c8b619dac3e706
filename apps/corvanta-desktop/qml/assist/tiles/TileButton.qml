// The pill of the assist tiles' actions: a capsule in the tile's tint, filled (`prominent`,
// white text on the tint at 85 %, the full tint while hovered) or ghost (the label on nothing,
// an 18 % outline, 35 % with an 8 % fill while hovered). Disabled pills are at 55 % and keep
// their resting look; pressing shrinks the pill to 96 %. The pill's hover is its own. A pill
// may lead its label with a symbol, or, while `busy`, with a small spinner instead.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

Button {
    Accessible.onPressAction: if (enabled) clicked()
    id: button
    property bool prominent: false
    property color tint: Theme.accent
    // Set when the pointer enters an enabled pill, cleared when it leaves.
    property bool isHovering: false
    readonly property color primary: Theme.textPrimary
    // The symbol before the label, if any.
    property string symbol: ""
    property bool busy: false
    // Between the spinner or symbol and the label.
    property real labelSpacing: 4
    readonly property color ink: button.prominent ? "white" : button.primary

    leftPadding: 12
    rightPadding: 12
    topPadding: 5
    bottomPadding: 5
    font.family: Theme.fontFamily
    font.pixelSize: Theme.caption
    font.weight: Font.DemiBold
    opacity: enabled ? 1 : 0.55
    scale: down ? 0.96 : 1
    Behavior on scale {
        enabled: !Theme.reduceMotion
        SpringAnimation { spring: 4; damping: 0.78; epsilon: 0.002 }
    }

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
        onHoveredChanged: button.isHovering = hovered && button.enabled
    }

    contentItem: Item {
        implicitWidth: label.implicitWidth
                       + (lead.visible ? lead.implicitWidth + button.labelSpacing : 0)
        implicitHeight: Math.max(label.implicitHeight, lead.visible ? lead.implicitHeight : 0)
        Row {
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: button.labelSpacing
            Item {
                id: lead
                objectName: "assist.pill.lead"
                anchors.verticalCenter: parent.verticalCenter
                visible: button.busy || button.symbol !== ""
                implicitWidth: Math.round(button.font.pixelSize * 0.95)
                implicitHeight: implicitWidth
                width: implicitWidth
                height: implicitHeight
                SymbolIcon {
                    objectName: "assist.pill.symbol"
                    anchors.fill: parent
                    visible: !button.busy
                    name: button.symbol
                    color: button.ink
                }
                BusyIndicator {
                    objectName: "assist.pill.spinner"
                    anchors.fill: parent
                    padding: 0
                    visible: button.busy
                    running: button.busy
                    palette.dark: button.ink
                }
            }
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.parent.width
                                - (lead.visible ? lead.width + button.labelSpacing : 0))
                text: button.text
                textFormat: Text.PlainText
                font: button.font
                color: button.ink
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
    }
    background: Rectangle {
        objectName: "assist.pill.background"
        radius: height / 2
        color: button.prominent
               ? Qt.rgba(button.tint.r, button.tint.g, button.tint.b, button.isHovering ? 1 : 0.85)
               : Qt.rgba(button.primary.r, button.primary.g, button.primary.b,
                         button.isHovering ? 0.08 : 0)
        border.width: button.prominent ? 0 : 1
        border.color: Qt.rgba(button.primary.r, button.primary.g, button.primary.b,
                              button.isHovering ? 0.35 : 0.18)
        Behavior on color { enabled: !Theme.reduceMotion; ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
}
