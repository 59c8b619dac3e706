// A button that shrinks to 0.96 while pressed and, when it draws a background of its own,
// brightens while the pointer hovers (enabled only). Enabled buttons show the pointing hand.
// Reduce motion keeps the size and drops the animations; the brightening stays.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

Button {
    id: control
    property bool hasBackground: true
    // The fill behind the label when `hasBackground` is set.
    property color fill: Theme.accent
    property color foreground: hasBackground ? "white" : Theme.accent
    property real cornerRadius: 8
    // Whether the button dims itself while disabled (off where the creator dims the whole).
    property bool dimsWhenDisabled: true

    font.family: Theme.fontFamily
    font.pixelSize: Theme.footnote
    padding: 8
    leftPadding: 12
    rightPadding: 12

    scale: control.down && !Theme.reduceMotion ? 0.96 : 1.0
    Behavior on scale {
        enabled: !Theme.reduceMotion
        SpringAnimation { spring: 4.5; damping: 0.4; epsilon: 0.002 }
    }

    // A screen reader's activate (its press action) works the button as a click does: the
    // controls' own press action does nothing here.
    Accessible.onPressAction: {
        if (!control.enabled)
            return
        if (control.checkable)
            control.toggle()
        control.clicked()
    }

    readonly property bool brightened: hasBackground && enabled && hover.hovered && !down

    HoverHandler {
        id: hover
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.foreground
        opacity: control.enabled || !control.dimsWhenDisabled ? 1 : 0.5
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        visible: control.hasBackground
        radius: control.cornerRadius
        color: control.fill
        opacity: control.enabled || !control.dimsWhenDisabled ? 1 : 0.5
        border.width: control.visualFocus ? 2 : 0
        border.color: Theme.accentDeep
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "white"
            opacity: control.brightened ? 0.06 : 0
            Behavior on opacity {
                enabled: !Theme.reduceMotion
                NumberAnimation { duration: Theme.quickMs; easing.type: Easing.OutQuad }
            }
        }
    }
}
