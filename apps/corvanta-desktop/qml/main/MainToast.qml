// The main window's toast: icon, text (a button to the Outbox when the toast carries that
// action) and a close button, at the top centre. Texts are shown as they stand.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Main

Item {
    id: layer
    objectName: "main.toastLayer"
    required property MainToastController controller
    z: 1

    Rectangle {
        id: toast
        objectName: "main.toast"
        visible: layer.controller.shown
        anchors.horizontalCenter: parent.horizontalCenter
        y: 60
        width: Math.min(620, layer.width - 32)
        height: row.implicitHeight + 24
        radius: 10
        color: Theme.fieldBackground
        border.width: 1
        border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.45)
        readonly property color tint: layer.controller.warning ? Theme.warning : Theme.success
        // An alert: a screen reader announces it as it shows.
        Accessible.role: Accessible.AlertMessage
        Accessible.name: message.text

        RowLayout {
            id: row
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 8
            SymbolIcon {
                objectName: "main.toast.icon"
                name: layer.controller.warning ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
                color: toast.tint
                Layout.preferredWidth: Theme.subheadline
                Layout.preferredHeight: Theme.subheadline
            }
            Text {
                id: message
                objectName: "main.toast.text"
                Layout.fillWidth: true
                text: "%1".arg(layer.controller.displayText)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                font.weight: Font.Medium
                color: Theme.textPrimary
                MouseArea {
                    objectName: "main.toast.action"
                    anchors.fill: parent
                    enabled: layer.controller.hasAction
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: layer.controller.openOutbox()
                    Accessible.role: Accessible.Button
                    Accessible.name: "Open Outbox"
                    Accessible.ignored: !enabled
                    Accessible.onPressAction: layer.controller.openOutbox()
                    ToolTip.visible: enabled && containsMouse
                    ToolTip.text: "Open Outbox"
                    hoverEnabled: true
                }
            }
            PressableButton {
                objectName: "main.toast.dismiss"
                hasBackground: false
                padding: 2
                leftPadding: 2
                rightPadding: 2
                Accessible.name: "Dismiss message"
                ToolTip.visible: hovered
                ToolTip.text: "Dismiss"
                contentItem: SymbolIcon {
                    name: "xmark"
                    color: Theme.textSecondary
                    implicitWidth: Theme.caption
                    implicitHeight: Theme.caption
                }
                onClicked: layer.controller.dismiss(layer.controller.message)
            }
        }
    }
}
