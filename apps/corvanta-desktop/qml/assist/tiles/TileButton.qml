// The pill of the assist tiles' actions: a capsule in the tile's tint, filled (`prominent`,
// white text on the tint at 85 %, the full tint while hovered) or ghost (the label on nothing,
// an 18 % outline, 35 % with an 8 % fill while hovered). Disabled pills are at 55 % and keep
// their resting look; pressing shrinks the pill to 96 %. The pill's hover is its own.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

Button {
    id: button
    property bool prominent: false
    property color tint: Theme.accent
    // Set when the pointer enters an enabled pill, cleared when it leaves.
    property bool isHovering: false
    readonly property color primary: Theme.textPrimary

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

    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        font: button.font
        color: button.prominent ? "white" : button.primary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        maximumLineCount: 1
        elide: Text.ElideRight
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
